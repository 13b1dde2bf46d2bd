#include "game/monetisation/AdPlacement.h"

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

float AdScale(glm::ivec2 screen) { return float(screen.x) / 1080.0f; }

ScreenBox BannerBox(ads::AdPosition position, glm::ivec2 screen) {
  return Place(position, {float(screen.x), 150 * AdScale(screen)}, screen);
}

ScreenBox MrecBox(ads::AdPosition position, glm::ivec2 screen) {
  return Place(position, glm::vec2(900, 750) * AdScale(screen), screen);
}

}  // namespace tl
