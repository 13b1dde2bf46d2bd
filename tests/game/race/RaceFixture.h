#pragma once
// A small gameplay scene for the race tests: the level manager and roster, a chosen
// number of tracks (each with its straight path and finish spots), the player's
// carrier, the race camera, the HUD labels, and car templates without physics kept
// under a hidden holder, so that places depend only on the distances a test sets.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/audio/AudioSource.h"
#include "engine/frame/Engine.h"
#include "engine/log/Log.h"
#include "engine/objects/GameObject.h"
#include "engine/prefs/Preferences.h"
#include "engine/scenes/SceneLoader.h"
#include "engine/frame/Engine.h"
#include "engine/time/Random.h"
#include "engine/time/Time.h"
#include "engine/ui/UI.h"
#include "game/GameTypes.h"
#include "game/core/GameConstants.h"
#include "game/core/Services.h"
#include "game/monetisation/AdPanels.h"
#include "game/monetisation/AdSdk.h"
#include "game/race/CarsController1.h"
#include "game/race/GameManager1.h"
#include "game/race/RaceOpponent.h"
#include "game/vehicles/splineMove.h"
#include "services/analytics/EventAnalytics.h"
#include "services/analytics/ProgressionAnalytics.h"
#include "tests/game/support/SceneBuilders.h"

namespace tl::test {

struct RaceFixture : ::testing::Test {
  std::shared_ptr<analytics::MemoryEventRecorder> events = std::make_shared<analytics::MemoryEventRecorder>();
  std::shared_ptr<analytics::MemoryProgressionRecorder> progression =
      std::make_shared<analytics::MemoryProgressionRecorder>();
  GameManager1* level = nullptr;
  CarsController1* roster = nullptr;

  void SetUp() override { FreshWorld(); }

  /// An empty engine, store and services, as at set-up; for tests that compare several fresh races.
  void FreshWorld() {
    ClearWorld();
    Log::SetEcho(false);
    Log::ClearRecent();
    RegisterGameTypes();
    Audio::UseSilent();
    Preferences::OpenInMemory();
    auto prog = std::make_shared<analytics::ProgressionAnalytics>(progression);
    prog->Initialize();
    Services::Install(std::make_shared<analytics::EventAnalytics>(events), prog, nullptr);
    Random::Seed(7);
  }

  void TearDown() override { ClearWorld(); }

  static void ClearWorld() {
    Engine::Reset();
    AdSdk::SetTraceObserver({});
    AdSdk::Clear();
    Services::Clear();
  }

  /// Builds the scene with `tracks` tracks for track number `selectedLevel` and runs its first frame.
  GameManager1& Race(int tracks = 1, int selectedLevel = 1, int levelNumber = 1) {
    GameConstants::selectedLevel = selectedLevel;
    GameConstants::levelNumber = levelNumber;
    SpawnRaceScene(tracks);
    level = GameObject::Find("GameManager")->GetComponent<GameManager1>();
    roster = GameObject::Find("GameManager")->GetComponent<CarsController1>();
    Frame();  // scene start
    return *level;
  }

  static void Frame() { Engine::Tick(1.0 / 60); }
  static void Run(float seconds) {
    for (int i = 0, n = int(seconds * 60 + 0.5f); i < n; ++i) Frame();
  }
  /// Runs until the roster has placed every opponent.
  static void UntilPlaced() {
    for (int i = 0; i < 200 && !GameConstants::gameInitailized; ++i) Frame();
  }

  /// Any scene object by path, shown or hidden.
  static GameObject& Obj(const std::string& path) {
    for (GameObject* o : GameObject::All())
      if (o->path() == path) return *o;
    throw std::runtime_error("no object " + path);
  }
  static std::string TextOf(const std::string& path) { return Obj(path).GetComponent<Text>()->text; }
  static bool Shown(const std::string& path) { return Obj(path).activeSelf(); }

  std::vector<analytics::ProgressionEvent> Progressions() const { return progression->Events(); }
  bool HasProgression(analytics::ProgressionStatus s, const std::string& name) const {
    for (auto& e : progression->Events())
      if (e.kind == analytics::ProgressionEvent::Kind::Progression && e.status == s && e.name == name)
        return true;
    return false;
  }
};

}  // namespace tl::test
