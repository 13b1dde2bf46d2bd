#pragma once
// Whole-number arithmetic for the counters the game saves (level, coins, cars unlocked, prize
// progress) and the ones scripts may set: held within the 32-bit range the preference store
// keeps, so a counter at the top of the range stays there instead of wrapping to a negative
// number and sending the player back.
#include <algorithm>
#include <cstdint>
#include <limits>

namespace tl {

/// v held within the 32-bit range.
constexpr int Clamp32(long long v) {
  return int(std::clamp<long long>(v, std::numeric_limits<std::int32_t>::min(),
                                   std::numeric_limits<std::int32_t>::max()));
}
/// a + b held within the 32-bit range.
constexpr int SaturatedSum(int a, int b) { return Clamp32((long long)a + b); }
/// a × b held within the 32-bit range.
constexpr int SaturatedProduct(int a, int b) { return Clamp32((long long)a * b); }

}  // namespace tl
