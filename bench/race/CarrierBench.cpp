// What a carrier costs per physics step (one rate assignment and one distance update)
// and what a race of six carriers costs per frame, with the allocations each makes.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/frame/Engine.h"
#include "engine/log/Log.h"
#include "engine/objects/GameObject.h"
#include "game/vehicles/PathManager.h"
#include "game/vehicles/VehicleTypes.h"
#include "game/vehicles/splineMove.h"

#include "bench/race/AllocationCounter.h"

namespace tl {
namespace {

// A winding track of 200 waypoints, 10 units apart.
PathManager* MakeTrack() {
  GameObject* root = GameObject::Create("Track");
  auto* path = root->AddComponent<PathManager>();
  for (int i = 0; i < 200; ++i) {
    GameObject* w = GameObject::Create("Waypoint " + std::to_string(i), &root->transform());
    w->transform().SetLocalPosition({20 * std::sin(i * 0.15f), 0, 10.0f * float(i)});
    path->waypoints.emplace_back(w->transform());
  }
  return path;
}

splineMove* MakeCarrier(PathManager* path, float speed) {
  GameObject* carrier = GameObject::Create("Carrier");
  GameObject::Create("CarBody", &carrier->transform())->transform().SetLocalPosition({0.5f, 0, 1.5f});
  auto* mover = carrier->AddComponent<splineMove>();
  mover->pathContainer = Ref<PathManager>(path);
  mover->speed = speed;
  mover->StartMove();
  return mover;
}

void Setup() {
  Log::SetEcho(false);
  Engine::Reset();
  RegisterVehicleTypes();
}

void BM_CarrierPhysicsStep(benchmark::State& state) {
  Setup();
  splineMove* mover = MakeCarrier(MakeTrack(), 20);
  Engine::Tick(1.0 / 60);
  float v = 20;
  const long long before = AllocationCount();
  for (auto _ : state) {
    mover->UpdateTravelledDistance();
    mover->ChangeSpeed(v);
    v = v < 60 ? v + 0.2f : 20;
    benchmark::DoNotOptimize(mover->distTravelled);
  }
  state.counters["allocs/step"] =
      benchmark::Counter(double(AllocationCount() - before) / double(state.iterations()));
  Engine::Reset();
}
BENCHMARK(BM_CarrierPhysicsStep);

// Six carriers: per frame the fixed step's rate and distance updates and the tweens' advance.
void BM_RaceFrameSixCarriers(benchmark::State& state) {
  Setup();
  PathManager* path = MakeTrack();
  std::vector<splineMove*> movers;
  for (int i = 0; i < 6; ++i) movers.push_back(MakeCarrier(path, 30 + 2.0f * float(i)));
  Engine::Tick(1.0 / 60);
  long long frames = 0;
  const long long before = AllocationCount();
  for (auto _ : state) {
    for (splineMove* m : movers) {
      m->UpdateTravelledDistance();
      m->ChangeSpeed(m->speed);
    }
    Engine::Tick(0.02);
    if (++frames % 2000 == 0)  // near the track's end: put everyone back on it
      for (splineMove* m : movers) m->StartMove();
  }
  state.counters["allocs/frame"] =
      benchmark::Counter(double(AllocationCount() - before) / double(state.iterations()));
  Engine::Reset();
}
BENCHMARK(BM_RaceFrameSixCarriers);

void BM_StartMove(benchmark::State& state) {
  Setup();
  splineMove* mover = MakeCarrier(MakeTrack(), 20);
  for (auto _ : state) {
    mover->StartMove();
    mover->tween.ForceInit();  // the curve is built here, not at the next frame
  }
  Engine::Reset();
}
BENCHMARK(BM_StartMove);

}  // namespace
}  // namespace tl

BENCHMARK_MAIN();
