// One simulated second of a race on the test track, headless: physics, path movers,
// the player's car and speed controller, the opponents' drivers and the HUD ranking,
// for 6 to 48 cars, with the allocations a steady race frame makes; and one second of
// the start screen, where the parked cars wait for the first tap.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/audio/AudioSource.h"
#include "engine/frame/Engine.h"
#include "engine/input/Input.h"
#include "engine/log/Log.h"
#include "engine/objects/GameObject.h"
#include "engine/prefs/Preferences.h"
#include "engine/scenes/SceneManager.h"
#include "engine/time/Random.h"
#include "game/GameTypes.h"
#include "game/core/GameConstants.h"
#include "game/race/CarsController1.h"
#include "game/race/GameManager1.h"
#include "game/race/RaceOpponent.h"
#include "game/vehicles/splineMove.h"

#include "bench/race/AllocationCounter.h"

namespace tl {
namespace {

// Loads the test track and waits until the game has set the start screen up.
void LoadTrack() {
  Log::SetEcho(false);
  Engine::Reset();
  RegisterGameTypes();
  Audio::UseSilent();
  Preferences::OpenInMemory();
  Random::Seed(2);  // a draw of five opponents
  SceneManager::LoadSceneNow("TestTrack");
  for (int i = 0; i < 200 && !GameConstants::gameInitailized; ++i) Engine::Tick(1.0 / 60);
}

// Loads the test track, places the roster's opponents and adds more up to `cars`, starts
// the race with the screen held and runs a second so the field has spread out.
void SetUpRace(int cars) {
  LoadTrack();
  GameManager1& gm = *GameManager1::inst;
  CarsController1& roster = *gm.CarsController;
  float lane = 2;
  for (int k = 0; int(roster.FollowersList.size()) < cars; ++k) {
    // Extra opponents set up the way the roster sets up its own, a little slower each.
    GameObject& carrier = *Instantiate(*roster.AICarPref, glm::vec3(0), gm.Player->transform().rotation());
    auto& car = *carrier.transform().GetChild(0).gameObject().GetComponent<RaceOpponent>();
    auto& mover = *carrier.GetComponent<splineMove>();
    mover.SetPath(gm.GetPath());
    car.posX = lane = -lane;
    car.acclSpeed = 14;
    car.carMaxSpeed = 18 - 0.2f * float(k);
    car.brakeSpeed = 15;
    car.startSpeed = 0;
    car.follower = &mover;
    roster.FollowersList.push_back(&mover);
    roster.AICars.push_back(&car);
  }
  gm.StartGame();
  Input::scripted()->state.pointerDown = true;
  for (int i = 0; i < 60; ++i) Engine::Tick(1.0 / 60);
}

// The measured second, out of line so a profiler can collect it alone
// (valgrind --tool=callgrind --toggle-collect='*RunOneSecond*').
[[gnu::noinline]] void RunOneSecond() {
  for (int i = 0; i < 60; ++i) Engine::Tick(1.0 / 60);
}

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
    LoadTrack();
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
