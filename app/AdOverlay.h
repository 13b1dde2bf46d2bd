#pragma once
// The simulated ad network drawn over the game, as a phone shows ads: the banner
// strip, the MREC box and full-screen interstitial, rewarded and app-open screens with
// a countdown and a close button. Presses that start on a full-screen ad never reach the
// game. The pointer handling runs in both front-ends (it changes the game: it closes
// ads), so a headless replay of a windowed session does the same.
#include <glm/glm.hpp>

#include <string>
#include <vector>

#include "engine/ui/UI.h"

namespace tl {

class Painter;

/// One thing the overlay draws, pixels with the origin bottom-left: a box, a text set in its
/// box, or a button's box (the full-screen ads' close button).
struct OverlayItem {
  enum class Kind { Box, Text, Button };
  Kind kind = Kind::Box;
  glm::vec2 min{0.0f}, max{0.0f};
  glm::vec4 color{1.0f};
  float radius = 0;  // box corners, pixels
  std::string text;  // Text
  float size = 0;    // Text: font size, pixels
  TextAlign align = TextAlign::MiddleCenter;
};

/// Draws overlay items, back to front.
void DrawItems(Painter& painter, const std::vector<OverlayItem>& items);

class AdOverlay {
 public:
  /// Adds the close-button handling to frame step 1 (the device stage, which runs while the
  /// ad pauses the game), before the UI sees the pointer.
  void Install();
  void Uninstall();
  /// What the network shows now in a frame of `size` pixels, back to front.
  std::vector<OverlayItem> Items(glm::ivec2 size) const;
  /// Draws Items(size).
  void Draw(Painter& painter, glm::ivec2 size) const;

 private:
  void HandlePointer();
  int system_ = 0;
  bool showing_ = false;
  bool pressOnAd_ = false;  // the pointer went down on the ad (a hold from before is the game's)
  double shownAt_ = 0;      // unscaled game seconds
};

}  // namespace tl
