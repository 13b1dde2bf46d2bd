// CPU time of each 60 Hz frame of a 6-car race on the test track, headless (game and physics,
// no drawing): the whole race from the tap to the player's finish. A phone's budget is per
// frame, so this prints the median, the 99th percentile and the longest frame of the race.
// One race per repetition; run pinned with repetitions and read the medians:
//   taskset -c 3 build/release/bench/race/tl_bench_race_frame --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <vector>

#include "engine/frame/Engine.h"
#include "engine/input/Input.h"
#include "game/core/GameConstants.h"
#include "game/race/CarsController1.h"
#include "game/race/GameManager1.h"

#include "bench/race/AllocationCounter.h"
#include "bench/race/RaceSetUp.h"

namespace tl {
namespace {

constexpr int kMaxFrames = 60 * 120;  // a race that has not finished by then still ends

double ThreadCpuMicroseconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

void BM_RaceFrame(benchmark::State& state) {
  const int cars = int(state.range(0));
  std::vector<double> frameUs;
  long long allocations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    SetUpRace(cars, 0);
    frameUs.clear();
    frameUs.reserve(kMaxFrames);
    state.ResumeTiming();
    const long long before = AllocationCount();
    while (!GameConstants::gameFinished && int(frameUs.size()) < kMaxFrames) {
      const double t0 = ThreadCpuMicroseconds();
      Engine::Tick(1.0 / 60);
      frameUs.push_back(ThreadCpuMicroseconds() - t0);
    }
    allocations += AllocationCount() - before;
  }
  state.counters["cars"] = double(GameManager1::inst->CarsController->FollowersList.size());
  state.counters["frames"] = double(frameUs.size());
  state.counters["median_us"] = Percentile(frameUs, 0.5);
  state.counters["p99_us"] = Percentile(frameUs, 0.99);
  state.counters["max_us"] = Percentile(frameUs, 1.0);
  state.counters["allocs/frame"] = double(allocations) / double(frameUs.size());
  Input::scripted()->state.pointerDown = false;
  Engine::Reset();
}
BENCHMARK(BM_RaceFrame)->Arg(6)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tl

BENCHMARK_MAIN();
