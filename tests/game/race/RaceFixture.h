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

namespace tl::test {

inline nlohmann::json RaceScene(int tracks) {
  using nlohmann::json;
  json levels = json::array(), paths = json::array(), pathRefs = json::array();
  for (int k = 0; k < tracks; ++k) {
    const std::string n = std::to_string(k + 1);
    json spots = json::array();
    for (int s = 0; s < 6; ++s)
      spots.push_back({{"name", "Spot" + std::to_string(s + 1)}, {"position", {s, 0, 0}}});
    spots.push_back({{"name", "FinishParticles"}});
    levels.push_back({{"name", "Track" + n},
                      {"active", false},
                      {"children",
                       {{{"name", "EndPoints"},
                         {"tag", "EndPoints"},
                         {"position", {100 * k, 0, 500}},
                         {"children", spots}}}}});
    json w = json::array(), refs = json::array();
    for (int i = 0; i < 3; ++i) {
      w.push_back({{"name", "W" + std::to_string(i)}, {"position", {100 * k, 0, 250 * i}}});
      refs.push_back("Paths/Path" + n + "/W" + std::to_string(i));
    }
    paths.push_back({{"name", "Path" + n},
                     {"components", {{{"type", "PathManager"}, {"waypoints", refs}}}},
                     {"children", w}});
    pathRefs.push_back("Paths/Path" + n);
  }
  json label = [] { return json{{"components", {{{"type", "Text"}}}}}; }();
  auto text = [&](const char* name) {
    json t = label;
    t["name"] = name;
    return t;
  };
  json playerCars = json::array();
  for (int i = 0; i < 6; ++i) playerCars.push_back("Templates/PlayerCar");
  return json::array({
      {{"name", "GameManager"},
       {"components",
        {{{"type", "GameManager1"},
          {"Player", "FollowerTarget"},
          {"carSettings", "cars.json"},
          {"camera", "CameraRig"},
          {"camVirtual", "CamVirtual"},
          {"CarsController", "GameManager"},
          {"pathToFollow", pathRefs},
          {"nosBlurEffect", "NosBlur"},
          {"ui_SwipeUI", "UI/SwipeUI"},
          {"ui_GameUI", "UI/GameUI"},
          {"ui_LevelComplete", "UI/LevelComplete"},
          {"ui_CarUpdate", "UI/CarUpdate"},
          {"levelText", "UI/SwipeUI/LevelText"},
          {"gameLevelText", "UI/GameUI/GameLevelText"},
          {"Levels", "Levels"},
          {"coinsMainText", "UI/Coins"},
          {"fpsMeter", "UI/GameUI/Fps"},
          {"playerSpeedText", "UI/GameUI/Speed"},
          {"playerPosition", "UI/GameUI/Position"},
          {"posText", "UI/LevelComplete/PosText"},
          {"posLableText", "UI/LevelComplete/PosLable"},
          {"slider", "UI/GameUI/Progress"},
          {"nosButton", "UI/GameUI/NosButton"},
          {"nosAdsIcon", "UI/GameUI/NosButton/AdsIcon"},
          {"nosCountText", "UI/GameUI/NosButton/Count"}},
         {{"type", "CarsController1"},
          {"carSettingsData", {"cars.json"}},
          {"AICarPref", "Templates/Opponent"},
          {"PlayerCarPref", playerCars}}}}},
      {{"name", "Levels"}, {"children", levels}},
      {{"name", "Templates"},
       {"active", false},
       {"children",
        {{{"name", "PlayerCar"}},
         {{"name", "Opponent"},
          {"components", {{{"type", "splineMove"}, {"speed", 5}, {"pathType", "Linear"}}}},
          {"children",
           {{{"name", "Body"},
             {"components", {{{"type", "RaceOpponent"}, {"carBody", "Templates/Opponent/Body"}}}}}}}}}}},
      {{"name", "Paths"}, {"children", paths}},
      {{"name", "FollowerTarget"},
       {"components",
        {{{"type", "splineMove"}, {"speed", 5}, {"pathType", "Linear"}}, {{"type", "FollowerController"}}}}},
      {{"name", "CameraRig"}, {"children", {{{"name", "Wind"}}}}},
      {{"name", "CamVirtual"}, {"components", {{{"type", "VirtualCamera"}}}}},
      {{"name", "NosBlur"}},
      {{"name", "UI"},
       {"children",
        {text("Coins"),
         {{"name", "SwipeUI"}, {"children", {text("LevelText")}}},
         {{"name", "GameUI"},
          {"children",
           {text("GameLevelText"),
            text("Fps"),
            text("Speed"),
            text("Position"),
            {{"name", "Progress"}, {"components", {{{"type", "Slider"}}}}},
            {{"name", "NosButton"}, {"children", {text("Count"), {{"name", "AdsIcon"}}}}}}}},
         {{"name", "LevelComplete"}, {"children", {text("PosText"), text("PosLable")}}},
         {{"name", "CarUpdate"}}}}},
  });
}

struct RaceFixture : ::testing::Test {
  std::shared_ptr<analytics::MemoryEventRecorder> events = std::make_shared<analytics::MemoryEventRecorder>();
  std::shared_ptr<analytics::MemoryProgressionRecorder> progression =
      std::make_shared<analytics::MemoryProgressionRecorder>();
  GameManager1* level = nullptr;
  CarsController1* roster = nullptr;

  void SetUp() override {
    Log::SetEcho(false);
    Engine::Reset();
    Log::ClearRecent();
    RegisterGameTypes();
    Audio::UseSilent();
    Preferences::OpenInMemory();
    auto prog = std::make_shared<analytics::ProgressionAnalytics>(progression);
    prog->Initialize();
    Services::Install(std::make_shared<analytics::EventAnalytics>(events), prog, nullptr);
    Random::Seed(7);
  }

  void TearDown() override {
    Engine::Reset();
    AdSdk::SetTraceObserver({});
    AdSdk::Clear();
    Services::Clear();
  }

  /// Builds the scene with `tracks` tracks for track number `selectedLevel` and runs its first frame.
  GameManager1& Race(int tracks = 1, int selectedLevel = 1, int levelNumber = 1) {
    GameConstants::selectedLevel = selectedLevel;
    GameConstants::levelNumber = levelNumber;
    SceneLoader::Spawn(RaceScene(tracks), "race test");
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
