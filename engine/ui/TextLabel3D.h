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
  // Its text height on screen, as fractions of the screen's height: a label that would draw
  // smaller (but still readable, 4 pixels or more) draws at the least, a nearer one at the most.
  float minScreenHeight = 0.018f, maxScreenHeight = 0.045f;
  // World units in front of the camera where it starts to fade, and where it is gone: a label
  // right at the lens would only cover the view.
  float fadeFrom = 8, fadeTo = 3;
  float fade = 1;  // opacity over the colour's, set at run time (a label on something faded)

  /// How the label draws for a camera: text height in pixels and opacity.
  struct Look {
    float size = 0;   // pixels; 0 when not drawn (behind, past the far plane, too small, faded out)
    float alpha = 0;  // 0…1, times the label's colour
  };
  /// Its look at `depth` world units in front of a camera whose screen is `screenHeight`
  /// pixels tall with a vertical field of view of `fovDegrees`.
  Look LookAt(float depth, float fovDegrees, int screenHeight) const;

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
