#pragma once
// The simulated ad network drawn over the game, as a phone shows ads: the banner
// strip, the MREC box and full-screen interstitial, rewarded and app-open screens with
// a countdown and a close button. Presses that start on a full-screen ad never reach the
// game. The pointer handling runs in both front-ends (it changes the game: it closes
// ads), so a headless replay of a windowed session does the same.
#include <glm/glm.hpp>

namespace tl {

class Painter;

class AdOverlay {
 public:
  /// Adds the close-button handling to frame step 1 (the device stage, which runs while the
  /// ad pauses the game), before the UI sees the pointer.
  void Install();
  void Uninstall();
  /// Draws what the network shows now into a frame of `size` pixels.
  void Draw(Painter& painter, glm::ivec2 size) const;

 private:
  void HandlePointer();
  int system_ = 0;
  bool showing_ = false;
  bool pressOnAd_ = false;  // the pointer went down on the ad (a hold from before is the game's)
  double shownAt_ = 0;      // unscaled game seconds
};

}  // namespace tl
