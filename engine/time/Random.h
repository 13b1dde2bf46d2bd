#pragma once
// The one seedable source of randomness of the game.
#include <array>
#include <cstdint>

namespace tl {

class Random {
 public:
  /// Restarts the sequence from a seed.
  static void Seed(uint64_t seed);
  /// An integer a <= r < b (a when b <= a).
  static int Range(int a, int b);
  /// A float a <= r <= b.
  static float Range(float a, float b);
  /// A float 0 <= r <= 1.
  static float value();
  /// Where the sequence stands, to go on from there later (a replay's start).
  using State = std::array<uint64_t, 4>;
  static State state();
  static void Restore(const State& state);
  /// 64 random bits.
  static uint64_t Next();
};

}  // namespace tl
