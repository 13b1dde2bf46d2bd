#include "game/monetisation/AdPlacement.h"

#include <algorithm>

namespace tl {
namespace {

// A box of `size` pixels placed at one of the nine positions.
ScreenBox Place(ads::AdPosition p, glm::vec2 size, glm::ivec2 screen) {
  const int i = static_cast<int>(p);
  const int col = i == 3 ? 1 : i < 3 || i > 5 ? i % 3 : (i == 4 ? 0 : 2);
  const int row = i < 3 ? 0 : i < 6 ? 1 : 2;  // 0 top
  const float x = col == 0 ? 0 : col == 1 ? (float(screen.x) - size.x) / 2 : float(screen.x) - size.x;
  const float y = row == 0 ? float(screen.y) - size.y : row == 1 ? (float(screen.y) - size.y) / 2 : 0;
  return {{x, y}, glm::vec2(x, y) + size};
}

}  // namespace

// As the game's canvases scale (Canvas::ScaleMode::Expand): the portrait artwork fits whole
// on every shape, and a banner is as tall beside the game's buttons on a phone as in a
// desktop window lying on its side.
float AdScale(glm::ivec2 screen) {
  return std::min(float(std::max(screen.x, 1)) / 1080.0f, float(std::max(screen.y, 1)) / 1920.0f);
}

glm::vec2 AdArtworkOrigin(glm::ivec2 screen) {
  return (glm::vec2(screen) - glm::vec2(1080, 1920) * AdScale(screen)) * 0.5f;
}

ScreenInsets BannerInsets(ads::AdPosition position, glm::ivec2 screen) {
  const ScreenBox b = BannerBox(position, screen);
  ScreenInsets in;
  const int row = static_cast<int>(position) / 3;  // 0 top, 1 middle, 2 bottom
  if (row == 0) in.top = float(screen.y) - b.min.y;
  if (row == 2) in.bottom = b.max.y;
  return in;
}

ScreenBox BannerBox(ads::AdPosition position, glm::ivec2 screen) {
  return Place(position, {float(screen.x), 150 * AdScale(screen)}, screen);
}

ScreenBox MrecBox(ads::AdPosition position, glm::ivec2 screen) {
  return Place(position, glm::vec2(900, 750) * AdScale(screen), screen);
}

}  // namespace tl
