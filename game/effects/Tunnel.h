#pragma once
// Scrolls a texture of a tunnel's surface so the walls seem to rush past.
#include "engine/objects/Component.h"
#include "engine/objects/Ref.h"
#include "engine/time/Routine.h"

namespace tl {

class MeshRenderer;
template <typename T>
class TypeBuilder;

class Tunnel : public Component {
 public:
  int materialIndex = 0;   // which of the renderer's materials scrolls
  float xOffset = 3;       // scroll speed, texture widths per second of game time
  Ref<MeshRenderer> rend;  // this object's renderer, taken when enabled

  void OnEnable() override;
  /// Sets the texture offset from the game time ten times a second while enabled.
  Routine TextureAniamtion();

  static void Reflect(TypeBuilder<Tunnel>& t);
};

}  // namespace tl
