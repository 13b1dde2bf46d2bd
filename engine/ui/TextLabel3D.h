#pragma once
// A text label placed in the world (a car's race place above it), drawn at its
// transform facing the camera.
#include <glm/glm.hpp>

#include <string>
#include <vector>

#include "engine/ui/UI.h"

namespace tl {

class Camera;

class TextLabel3D : public Component {
 public:
  std::string text;
  float characterSize = 1;  // world units per line
  Color color{1, 1, 1, 1};
  TextAlign alignment = TextAlign::MiddleCenter;
  bool faceCamera = true;  // turn towards the camera when drawn, else keep the transform's rotation
  std::string font;        // content path of a font; "" is the default font

  /// Where the label is on screen for a camera (main camera by default): pixels, z = depth
  /// in front of the camera. False when there is no camera or the label is behind it.
  bool ScreenPosition(glm::vec3& screen, const Camera* camera = nullptr) const;

  /// Every active and enabled label (what the window draws).
  static std::vector<TextLabel3D*> all();
  void OnEnable() override;

  static void Reflect(TypeBuilder<TextLabel3D>& t);
};

/// A label's box on screen, pixels (y up), for laying out labels that would overlap.
struct LabelSpot {
  glm::vec2 centre{0.0f}, half{0.0f};  // pixels
  float depth = 0;                     // world units in front of the camera
  bool shown = true;
};

/// Lifts labels clear of nearer ones (the nearest keeps its place); one that would have to
/// rise more than twice its height is hidden. Deterministic for a given input.
void SpreadLabels(std::vector<LabelSpot>& spots);

}  // namespace tl
