#pragma once
// Where the ad network's boxes sit on the screen, shared by the overlay that draws them
// and the game's layout that keeps its controls clear of the banner.
#include <glm/glm.hpp>

#include "engine/ui/UI.h"
#include "services/ads/MediationSdk.h"

namespace tl {

/// A box on the screen, pixels, origin bottom-left.
struct ScreenBox {
  glm::vec2 min{0.0f}, max{0.0f};
  /// Whether two boxes share area (touching edges do not count).
  bool Overlaps(const ScreenBox& o) const {
    return min.x < o.max.x && o.min.x < max.x && min.y < o.max.y && o.min.y < max.y;
  }
};

/// Screen pixels per reference pixel of an ad's artwork (designed for a 1080 × 1920 portrait screen).
float AdScale(glm::ivec2 screen);
/// Where the 1080 × 1920 artwork of a full-screen ad starts (its lower-left corner, pixels), centred.
glm::vec2 AdArtworkOrigin(glm::ivec2 screen);
/// The banner's box at a position on a screen of `screen` pixels.
ScreenBox BannerBox(ads::AdPosition position, glm::ivec2 screen);
/// The MREC's box at a position.
ScreenBox MrecBox(ads::AdPosition position, glm::ivec2 screen);
/// The strip a banner at a position holds, as the UI's insets (none for a banner mid-screen).
ScreenInsets BannerInsets(ads::AdPosition position, glm::ivec2 screen);

}  // namespace tl
