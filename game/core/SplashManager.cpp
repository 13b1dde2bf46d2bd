#include "game/core/SplashManager.h"

#include <nlohmann/json.hpp>

#include <string>

#include "engine/frame/Engine.h"
#include "engine/input/Input.h"
#include "engine/log/Log.h"
#include "engine/prefs/Preferences.h"
#include "engine/scenes/SceneManager.h"
#include "engine/time/MainThread.h"
#include "engine/time/Time.h"
#include "game/core/AnalyticsEvents.h"
#include "game/core/GameConstants.h"
#include "game/core/SavedUpgrades.h"
#include "game/core/ScriptableCar.h"
#include "game/core/Services.h"

namespace tl {

analytics::AppHandle SplashManager::app() const { return analyticsLoaded() ? rt_.ready->app : nullptr; }

void SplashManager::Start() {
  if (!isInstance()) return;  // a later copy, destroyed at the end of this frame
  InitGameData();
  Init();
  // The race the splash leads to reads its templates during the splash, not in the frame
  // that hands over to it (about half of that frame's 6 ms). Read without LoadGamePlay's
  // repair of a damaged level, which reports it when the splash ends.
  SceneManager::Preload(
      GameConstants::ChooseGamePlay(Preferences::GetInt(Prefs::Level, Prefs::LevelDefault)).scene);
  Invoke("LoadGamePlay", waitSec);
}

nlohmann::json SplashManager::KeptState() const { return {{"analyticsLoaded", analyticsLoaded()}}; }

void SplashManager::RestoreKeptState(const nlohmann::json& state) {
  if (!state.value("analyticsLoaded", false)) return;
  if (const auto& events = Services::events()) rt_.ready->app = events->DefaultApp();
  SetAnalyticsLoaded(true);
}

void SplashManager::InitGameData() {
  std::size_t carCount = 0;
  try {
    ScriptableCar& cars = *ScriptableCar::Catalogue();
    carCount = cars.car.size();
    SavedUpgrades::Load(cars);  // what the player paid for in earlier games
  } catch (const std::exception& e) {
    Log::Error("Car catalogue not loaded: {}", e.what());
  }
  GameConstants::selectedCarIndex = carCount > 0 ? GameConstants::SavedCarIndex(carCount) : Prefs::CarDefault;
  GameConstants::unlockedCars = Preferences::GetInt(Prefs::UnlockedCars, Prefs::UnlockedCarsDefault);
}

void SplashManager::Init() {
  Screen::sleepTimeout = Screen::NeverSleep;
  if (auto& progression = Services::progression()) progression->Initialize();
  InitAnalytics();
}

void SplashManager::InitAnalytics() {
  const auto& events = Services::events();
  if (!events) return;
  // The continuation runs on the service's worker thread; the service joins it
  // before it goes, so the raw pointer outlives every run.
  analytics::EventAnalytics* service = events.get();
  std::shared_ptr<Readiness> ready = rt_.ready;
  events->CheckDependenciesAsync([service, ready](analytics::DependencyStatus status) {
    if (status != analytics::DependencyStatus::Available) {
      Log::Error("Could not resolve all analytics dependencies: {}", analytics::ToString(status));
    } else {
      ready->app = service->DefaultApp();
      ready->loaded.store(true, std::memory_order_release);
      service->LogEvent(analytics::EventAnalytics::kAppOpenEvent);
    }
    service->SetAnalyticsCollectionEnabled(true);
    // The crash reporter belongs to the main thread (its signal stack is per thread).
    MainThread::Post([] {
      const auto& crashes = Services::crashes();
      if (!crashes) return;
      try {
        crashes->SetCrashCollectionEnabled(true);
      } catch (const std::exception& e) {
        Log::Error("Crash reporting not switched on: {}", e.what());
      }
    });
  });
}

void SplashManager::LoadGamePlay() {
  const int level = GameConstants::SavedLevel();
  AnalyticsEvents::Progression(analytics::ProgressionStatus::Start, "SplashScene" + std::to_string(level));
  if (analyticsLoaded())
    if (const auto& events = Services::events())
      events->LogEvent("SplashScene", "Splash", std::int32_t(level));
  GameConstants::LoadGamePlay();
}

void SplashManager::Update() {
  if (!isInstance()) return;
  // Once per press: a held key (or a device's key repeat) would hide and reload the MREC every frame.
  if (!Input::KeyPressed(Key::Escape)) return;
  if (AdManagerLink* ads = Services::adManager()) ads->HideMrec();
  exitPanel->SetActive(true);
  Time::SetTimeScale(0);
}

void SplashManager::ExitGame(bool exit) {
  if (!exit) {
    Time::SetTimeScale(1);
    exitPanel->SetActive(false);
    return;
  }
  // Made once and reused for the whole run.
  static const std::function<void()> quitOnReward = [] { Engine::Quit(); };
  if (AdManagerLink* ads = Services::adManager()) {
    ads->ShowRewarded(quitOnReward);
  } else {
    Engine::Quit();
  }
  exitPanel->SetActive(true);
}

}  // namespace tl
