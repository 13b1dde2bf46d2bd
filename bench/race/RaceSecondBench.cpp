// One simulated second of a race on the test track, headless: physics, path movers,
// the player's speed controller, the opponents and the HUD ranking, for 6, 12 and 24
// cars. The opponents' own driver comes later; a stand-in here holds each one at a
// steady speed in its lane so their bodies ride the road as they will.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/audio/AudioSource.h"
#include "engine/input/Input.h"
#include "engine/log/Log.h"
#include "engine/objects/GameObject.h"
#include "engine/prefs/Preferences.h"
#include "engine/scenes/SceneManager.h"
#include "engine/time/Engine.h"
#include "engine/time/Random.h"
#include "game/GameTypes.h"
#include "game/core/GameConstants.h"
#include "game/race/CarsController1.h"
#include "game/race/GameManager1.h"
#include "game/race/RaceOpponent.h"
#include "game/vehicles/splineMove.h"

namespace tl {
namespace {

// Steady speed in the lane posX: the per-step work an opponent's driver does at least.
class SteadyOpponent : public Component {
 public:
  float speed = 20;
  void FixedUpdate() override {
    splineMove& m = *car->follower;
    m.UpdateTravelledDistance();
    m.ChangeSpeed(speed);
    Transform& body = m.transform().GetChild(0);
    glm::vec3 p = body.localPosition();
    p.x += (car->posX - p.x) * 0.2f;  // steer toward the lane, adding to the written-back x
    body.SetLocalPosition(p);
  }
  RaceOpponent* car = nullptr;
};

// Loads the test track, places the roster's opponents and adds more up to `cars`, starts
// the race with the screen held and runs a second so the field has spread out.
void SetUpRace(int cars) {
  Log::SetEcho(false);
  Engine::Reset();
  RegisterGameTypes();
  Audio::UseSilent();
  Preferences::OpenInMemory();
  Random::Seed(2);  // a draw of five opponents
  SceneManager::LoadSceneNow("GamePlaySea");
  for (int i = 0; i < 200 && !GameConstants::gameInitailized; ++i) Engine::Tick(1.0 / 60);
  GameManager1& gm = *GameManager1::inst;
  CarsController1& roster = *gm.CarsController;
  float lane = 2;
  while (int(roster.FollowersList.size()) < cars) {
    GameObject& carrier = *Instantiate(*roster.AICarPref, glm::vec3(0), gm.Player->transform().rotation());
    auto& car = *carrier.transform().GetChild(0).gameObject().GetComponent<RaceOpponent>();
    auto& mover = *carrier.GetComponent<splineMove>();
    mover.SetPath(gm.GetPath());
    car.posX = lane = -lane;
    car.follower = &mover;
    roster.FollowersList.push_back(&mover);
    roster.AICars.push_back(&car);
  }
  for (size_t k = 0; k < roster.AICars.size(); ++k) {
    RaceOpponent& car = *roster.AICars[k];
    auto* drive = car.follower->gameObject().AddComponent<SteadyOpponent>();
    drive->car = &car;
    drive->speed = 14 + 0.7f * float(k);
  }
  gm.StartGame();
  Input::scripted()->state.pointerDown = true;
  for (int i = 0; i < 60; ++i) Engine::Tick(1.0 / 60);
}

void BM_RaceSecond(benchmark::State& state) {
  const int cars = int(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    SetUpRace(cars);
    state.ResumeTiming();
    for (int i = 0; i < 60; ++i) Engine::Tick(1.0 / 60);
    benchmark::DoNotOptimize(GameManager1::inst->playerPos);
  }
  state.counters["cars"] = double(GameManager1::inst->CarsController->FollowersList.size());
  Input::scripted()->state.pointerDown = false;
  Engine::Reset();
}
BENCHMARK(BM_RaceSecond)->Arg(6)->Arg(12)->Arg(24)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tl

BENCHMARK_MAIN();
