// One simulated second of a race on the test track, headless: physics, path movers,
// the player's car and speed controller, the opponents' drivers and the HUD ranking,
// for 6 to 48 cars, with the allocations a steady race frame makes; and one second of
// the start screen, where the parked cars wait for the first tap.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/frame/Engine.h"
#include "engine/input/Input.h"
#include "game/race/CarsController1.h"
#include "game/race/GameManager1.h"

#include "bench/race/AllocationCounter.h"
#include "bench/race/RaceSetUp.h"

namespace tl {
namespace {

void BM_RaceSecond(benchmark::State& state) {
  const int cars = int(state.range(0));
  long long allocations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    SetUpRace(cars);
    state.ResumeTiming();
    const long long before = AllocationCount();
    RunOneSecond();
    allocations += AllocationCount() - before;
    benchmark::DoNotOptimize(GameManager1::inst->playerPos);
  }
  state.counters["cars"] = double(GameManager1::inst->CarsController->FollowersList.size());
  state.counters["allocs/frame"] = double(allocations) / double(60 * state.iterations());
  Input::scripted()->state.pointerDown = false;
  Engine::Reset();
}
BENCHMARK(BM_RaceSecond)->Arg(6)->Arg(12)->Arg(24)->Arg(48)->Unit(benchmark::kMillisecond);

// One simulated second of the start screen: the cars parked on the grid, no race.
void BM_StartScreenSecond(benchmark::State& state) {
  long long allocations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    LoadTestTrack();
    for (int i = 0; i < 120; ++i) Engine::Tick(1.0 / 60);  // the cars settle on the grid
    state.ResumeTiming();
    const long long before = AllocationCount();
    RunOneSecond();
    allocations += AllocationCount() - before;
  }
  state.counters["allocs/frame"] = double(allocations) / double(60 * state.iterations());
  Engine::Reset();
}
BENCHMARK(BM_StartScreenSecond)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tl

BENCHMARK_MAIN();
