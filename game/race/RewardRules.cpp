#include "game/race/RewardRules.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tl::RewardRules {

namespace {
int Clamp32(long long v) {
  return int(std::clamp<long long>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}
}  // namespace

int RewardForPlace(int place) { return Clamp32(110 - 10LL * place); }

int MultiplierAt(float x) {
  // A marker sent far out (or to NaN) must not overflow the truncation: cap the distance.
  const double d = std::isnan(x) ? 0.0 : std::min(double(std::fabs(x)), 1e9);
  const double cell = d > 99 ? 100 : 62;
  return 5 - int(d / cell);
}

int SaturatedProduct(int a, int b) { return Clamp32((long long)a * b); }

int SaturatedSum(int a, int b) { return Clamp32((long long)a + b); }

int PercentOf(float fill) {
  // 0.53f × 100 is 52.99999…; a small margin keeps the shown step from reading one lower.
  return int(std::floor(double(fill) * 100.0 + 1e-3));
}

}  // namespace tl::RewardRules
