#pragma once
// Gives its camera a drawing distance per render layer, so small scenery disappears
// earlier than the track.
#include <array>
#include <vector>

#include "engine/objects/Component.h"

namespace tl {

template <typename T>
class TypeBuilder;

class CameraDistanceCulling : public Component {
 public:
  /// One layer's own drawing distance.
  struct cullDef {
    int _layer = 0;      // render layer, 0 … 31
    float distance = 0;  // world units; 0: the camera's far plane
  };

  std::vector<cullDef> cullDefi;       // the layers with their own distance
  std::array<float, 32> _distances{};  // per-layer distances handed to the camera

  /// Writes the distances into the camera on this object; a layer outside 0 … 31 is an error.
  void Start() override;

  static void Reflect(TypeBuilder<CameraDistanceCulling>& t);
};

}  // namespace tl
