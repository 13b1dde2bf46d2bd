#include "game/race/RewardRules.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tl::RewardRules {

int RewardForPlace(int place) { return Clamp32(110 - 10LL * place); }

int MultiplierAt(float x) {
  // A marker sent far out (or to NaN) must not overflow the truncation: cap the distance.
  const double d = std::isnan(x) ? 0.0 : std::min(double(std::fabs(x)), 1e9);
  const double cell = d > 99 ? 100 : 62;
  return 5 - int(d / cell);
}

int PercentOf(float fill) {
  // 0.53f × 100 is 52.99999…; a small margin keeps the shown step from reading one lower.
  return int(std::floor(double(fill) * 100.0 + 1e-3));
}

}  // namespace tl::RewardRules
