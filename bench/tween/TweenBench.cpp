// Path tween cost per update on a long Catmull-Rom track: position and orientation.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "engine/frame/Engine.h"
#include "engine/log/Log.h"
#include "engine/objects/GameObject.h"
#include "engine/tween/Tween.h"

// Counts heap allocations, to show that an update allocates nothing.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
static std::atomic<long> g_allocs{0};
void* operator new(std::size_t n) {
  ++g_allocs;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

std::vector<glm::vec3> Track(int n) {
  std::vector<glm::vec3> pts;
  for (int i = 0; i < n; ++i) {
    const float x = float(i) * 10.0f;
    pts.push_back(
        {x, 3.0f * std::sin(x * 0.01f), 25.0f * std::sin(x * 0.013f) + 10.0f * std::cos(x * 0.031f)});
  }
  return pts;
}

// One carrier with a car body under it, as in a race, driven at 50 units per second.
void BM_PathTweenUpdate(benchmark::State& state) {
  tl::Log::SetEcho(false);
  tl::Engine::Reset();
  const std::vector<glm::vec3> pts = Track(200);
  tl::GameObject* carrier = tl::GameObject::Create("Carrier");
  tl::GameObject::Create("CarBody", &carrier->transform());
  tl::PathOptions opt;
  opt.lookAhead = 0.001f;
  tl::Tween t = tl::Tween::FollowPath(carrier->transform(), pts, 5, opt)
                    .SetSpeedBased()
                    .SetEase(tl::Ease::Linear)
                    .SetLoops(-1, tl::TweenLoop::Yoyo)
                    .SetRate(10);
  t.ForceInit();
  tl::Tween::UpdateAll(1.0f / 60);
  const long before = g_allocs;
  for (auto _ : state) {
    tl::Tween::UpdateAll(1.0f / 60);
    benchmark::DoNotOptimize(carrier->transform().localPosition());
  }
  state.counters["allocs/update"] = double(g_allocs - before) / double(state.iterations());
  t.Kill();
}
BENCHMARK(BM_PathTweenUpdate);

// The curve lookups alone: a position and a direction at an arc length.
void BM_PathEvaluate(benchmark::State& state) {
  const std::vector<glm::vec3> pts = Track(200);
  tl::Path path;
  path.Build(pts, tl::PathType::CatmullRom, false);
  float s = 0;
  int h1 = 0, h2 = 0;
  const float step = 50.0f / 60;
  for (auto _ : state) {
    s += step;
    if (s > path.length()) s = 0;
    benchmark::DoNotOptimize(path.PositionAt(s, h1));
    benchmark::DoNotOptimize(path.TangentAt(s, h2));
  }
}
BENCHMARK(BM_PathEvaluate);

}  // namespace

BENCHMARK_MAIN();
