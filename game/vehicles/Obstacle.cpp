/*
 * Clears isKinematic on a collision; an object without a Rigidbody stays as it is.
 */
#include "game/vehicles/Obstacle.h"

#include "engine/physics/Physics.h"

namespace tl {

void Obstacle::OnCollisionEnter(const Collision&) {
  if (Rigidbody* rb = GetComponent<Rigidbody>()) rb->isKinematic = false;
}

}  // namespace tl
