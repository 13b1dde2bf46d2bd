// The race the race benchmarks measure, set up one way for all of them.
#include "bench/race/RaceSetUp.h"

#include <glm/glm.hpp>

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

namespace tl {

void LoadTestTrack() {
  Log::SetEcho(false);
  Engine::Reset();
  RegisterGameTypes();
  Audio::UseSilent();
  Preferences::OpenInMemory();
  Random::Seed(2);  // a draw of five opponents
  SceneManager::LoadSceneNow("TestTrack");
  for (int i = 0; i < 200 && !GameConstants::gameInitailized; ++i) Engine::Tick(1.0 / 60);
}

void SetUpRace(int cars, int settleFrames) {
  LoadTestTrack();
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
  for (int i = 0; i < settleFrames; ++i) Engine::Tick(1.0 / 60);
}

[[gnu::noinline]] void RunOneSecond() {
  for (int i = 0; i < 60; ++i) Engine::Tick(1.0 / 60);
}

}  // namespace tl
