// Frame dispatch cost: components with an empty Update and FixedUpdate, one fixed
// step per frame. Reported per component call (two calls per component per frame).
#include <benchmark/benchmark.h>

#include "engine/frame/Engine.h"
#include "engine/log/Log.h"
#include "engine/objects/GameObject.h"
#include "engine/time/Time.h"

namespace {

struct Empty : tl::Component {
  void FixedUpdate() override {}
  void Update() override {}
};

void FrameDispatch(benchmark::State& state) {
  tl::Log::SetEcho(false);
  tl::Engine::Reset();
  const int n = int(state.range(0));
  for (int i = 0; i < n; ++i) tl::GameObject::Create("c")->AddComponent<Empty>();
  tl::Engine::Tick(0.02);  // runs every Start
  for (auto _ : state) tl::Engine::Tick(0.02);
  // Per call: seconds per item (kInvert of a rate); Google Benchmark prints it with a unit prefix ("2.3n"
  // = 2.3 ns).
  state.counters["per_call"] = benchmark::Counter(double(state.iterations()) * 2.0 * n,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  tl::Engine::Reset();
}
BENCHMARK(FrameDispatch)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
