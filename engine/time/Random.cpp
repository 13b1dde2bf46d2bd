/*
 * Holds one shared state that all draws advance through Next, so the order of calls decides what
 * each caller gets. A static object seeds it with 1 before first use by the game loop, and state
 * with Restore resumes a sequence exactly.
 */
#include "engine/time/Random.h"

namespace tl {
namespace {
// xoshiro256** seeded by splitmix64: fast, and the same sequence on every platform.
uint64_t g_state[4];

uint64_t SplitMix(uint64_t& x) {
  uint64_t z = (x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}
uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

struct Seeder {
  Seeder() { Random::Seed(1); }
} g_seeder;
}  // namespace

void Random::Seed(uint64_t seed) {
  for (auto& s : g_state) s = SplitMix(seed);
}

Random::State Random::state() { return {g_state[0], g_state[1], g_state[2], g_state[3]}; }
void Random::Restore(const State& state) {
  for (size_t i = 0; i < 4; ++i) g_state[i] = state[i];
}

uint64_t Random::Next() {
  uint64_t* s = g_state;
  const uint64_t result = Rotl(s[1] * 5, 7) * 9;
  const uint64_t t = s[1] << 17;
  s[2] ^= s[0];
  s[3] ^= s[1];
  s[1] ^= s[2];
  s[0] ^= s[3];
  s[2] ^= t;
  s[3] = Rotl(s[3], 45);
  return result;
}

int Random::Range(int a, int b) {
  // An empty range returns without drawing, so it leaves the sequence where it was.
  if (b <= a) return a;
  // Widened to 64 bits because b - a can exceed int, as from -2000000000 to 2000000000.
  const uint64_t span = uint64_t(int64_t(b) - int64_t(a));
  return int(int64_t(a) + int64_t(Next() % span));
}

float Random::value() { return float(double(Next() >> 11) / double((1ull << 53) - 1)); }

float Random::Range(float a, float b) { return a + (b - a) * value(); }

}  // namespace tl
