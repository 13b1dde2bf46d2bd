#pragma once
// A diagnostic aid: logs where the screen is touched, in pixels and in the main camera's
// viewport coordinates.
#include "engine/objects/Component.h"

namespace tl {

template <typename T>
class TypeBuilder;

class SpawnAtMouse : public Component {
 public:
  void Update() override;
  static void Reflect(TypeBuilder<SpawnAtMouse>&) {}
};

}  // namespace tl
