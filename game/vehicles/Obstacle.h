#pragma once
// An obstacle that can be knocked away: kinematic until something hits it, then
// dynamic so the hit can push it over and it can fall.
#include "engine/objects/Component.h"

namespace tl {

class Obstacle : public Component {
 public:
  void OnCollisionEnter(const Collision& collision) override;
};

}  // namespace tl
