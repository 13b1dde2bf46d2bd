#pragma once
// The game's own "Garage" scene spawned on its own (a test may trim or add objects
// first), with the ad manager on a simulated network, in-memory analytics and
// preferences, and helpers to press the pointer where an object is on screen.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "../monetisation/AdsFixture.h"
#include "engine/camera/Camera.h"
#include "engine/camera/VirtualCamera.h"
#include "engine/input/Input.h"
#include "engine/scenes/Assets.h"
#include "engine/scenes/SceneLoader.h"
#include "engine/ui/UI.h"
#include "game/core/ScriptableCar.h"
#include "game/core/SplashManager.h"
#include "game/garage/GarageManager.h"
#include "game/garage/StoreManager.h"
#include "game/garage/UpgradeCar.h"
#include "services/analytics/ProgressionAnalytics.h"

namespace tl::test {

struct GarageFixture : AdsFixture {
  std::shared_ptr<analytics::MemoryProgressionRecorder> progression =
      std::make_shared<analytics::MemoryProgressionRecorder>();

  void SetUp() override {
    AdsFixture::SetUp();
    auto prog = std::make_shared<analytics::ProgressionAnalytics>(progression);
    prog->Initialize();
    Services::Install(std::make_shared<analytics::EventAnalytics>(recorder), prog, nullptr);
  }

  /// The event analytics service reports ready (a SplashManager that does not start up).
  static void AnalyticsReady() {
    SplashManager* splash = GameObject::Create("Splash")->AddComponent<SplashManager>();
    splash->SetEnabled(false);  // its start-up would load a level
    splash->SetAnalyticsLoaded(true);
  }
  /// The integer parameter of the last event sent with this name, or nullopt.
  std::optional<std::int32_t> EventValue(const std::string& name) const {
    std::optional<std::int32_t> v;
    for (const auto& e : recorder->Events())
      if (e.name == name && e.parameters.size() == 1) v = std::get<std::int32_t>(e.parameters[0].value);
    return v;
  }

  /// The objects of content/scenes/Garage.json.
  static nlohmann::json GarageObjects() {
    std::ifstream in(Assets::Root() / "scenes" / "Garage.json");
    return nlohmann::json::parse(in)["objects"];
  }
  /// An object of a scene description by path ("Canvas/StorePanel/CarButtons").
  static nlohmann::json& Desc(nlohmann::json& objects, const std::string& path) {
    nlohmann::json* list = &objects;
    size_t from = 0;
    for (;;) {
      const size_t slash = path.find('/', from);
      const std::string name =
          path.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
      nlohmann::json* found = nullptr;
      for (auto& o : *list)
        if (o["name"] == name) found = &o;
      if (!found) throw std::runtime_error("no object " + path + " in the garage scene");
      if (slash == std::string::npos) return *found;
      list = &(*found)["children"];
      from = slash + 1;
    }
  }

  /// Spawns the garage with the given panel and runs its first frame (every Start).
  GarageManager& Open(
      GameConstants::GarageSelectedPanel panel = GameConstants::GarageSelectedPanel::carUpgrade,
      const nlohmann::json& objects = GarageObjects()) {
    GameConstants::garageSelectedPanel = panel;
    SceneLoader::Spawn(objects, "garage test");
    Engine::Tick(kFrame);
    return *GarageManager::Instance;
  }

  /// Any scene object by path, shown or hidden.
  static GameObject& Obj(const std::string& path) {
    for (GameObject* o : GameObject::All())
      if (o->path() == path) return *o;
    throw std::runtime_error("no object " + path);
  }
  static std::string TextOf(const std::string& path) { return Obj(path).GetComponent<Text>()->text; }
  static Button& ButtonOf(const std::string& path) { return *Obj(path).GetComponent<Button>(); }
  static CarAttributes& Car(int index) { return ScriptableCar::Catalogue()->car.at(size_t(index)); }

  /// The centre of a UI object on screen, in pixels.
  static glm::vec2 CentreOf(const std::string& path) {
    glm::vec2 lo, hi;
    if (!UI::ScreenRect(Obj(path), lo, hi)) throw std::runtime_error(path + " is not laid out");
    return (lo + hi) * 0.5f;
  }
  /// Presses and releases the pointer at a screen pixel, one frame each.
  void Tap(glm::vec2 at) {
    Input::scripted()->state.pointerPosition = at;
    Input::scripted()->state.pointerDown = true;
    Engine::Tick(kFrame);
    Input::scripted()->state.pointerDown = false;
    Engine::Tick(kFrame);
  }
  static size_t ErrorLines() {
    size_t n = 0;
    for (const auto& l : Log::Recent()) n += l.level == LogLevel::Error;
    return n;
  }
  static std::string LastErrorLine() {
    for (auto l = Log::Recent().rbegin(); l != Log::Recent().rend(); ++l)
      if (l->level == LogLevel::Error) return l->text;
    return "";
  }
  /// Watches a rewarded ad that was just requested to its reward.
  void WatchAd() { Run(6); }
};

}  // namespace tl::test
