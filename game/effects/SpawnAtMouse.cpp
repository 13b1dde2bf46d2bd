/*
 * On a frame with a pointer press, logs the position in pixels and then, if there is a main
 * camera, in viewport coordinates; nothing is spawned.
 */
#include "game/effects/SpawnAtMouse.h"

#include "engine/camera/Camera.h"
#include "engine/input/Input.h"
#include "engine/log/Log.h"

namespace tl {

void SpawnAtMouse::Update() {
  if (!Input::PointerPressed()) return;
  const glm::vec3 screen(Input::pointerPosition(), 0);
  Log::Error("({:.1f}, {:.1f}, {:.1f})", screen.x, screen.y, screen.z);
  if (Camera* cam = Camera::main()) {
    const glm::vec3 v = cam->ScreenToViewportPoint(screen);
    Log::Error("\n({:.2f}, {:.2f}, {:.2f})", v.x, v.y, v.z);
  }
}

}  // namespace tl
