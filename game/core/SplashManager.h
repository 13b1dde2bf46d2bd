#pragma once
// Start-up of the splash scene, then for the whole run: the event-analytics readiness
// flag and the back key with its exit panel, in every scene.
//
// Start: saved car and unlocked-car count into GameConstants, screen kept awake,
// progression analytics initialised, the event analytics dependency check started,
// and LoadGamePlay after waitSec seconds of game time.
#include <atomic>
#include <memory>

#include "engine/objects/FreshOnCopy.h"
#include "engine/scenes/Reflect.h"
#include "game/core/GenericSingletonClass.h"
#include "services/analytics/EventAnalytics.h"

namespace tl {

class SplashManager : public GenericSingletonClass<SplashManager> {
 public:
  /// Seconds of game time from scene start to loading the gameplay scene.
  float waitSec = 3;
  /// The exit confirmation panel (yes and no buttons bound to ExitGame).
  Ref<GameObject> exitPanel;

  /// True once the event analytics service reported its dependencies available;
  /// read before sending any gated event. Safe from any thread.
  bool analyticsLoaded() const { return rt_.ready->loaded.load(std::memory_order_acquire); }
  void SetAnalyticsLoaded(bool loaded) { rt_.ready->loaded.store(loaded, std::memory_order_release); }
  /// The service's default app object once the check succeeded, else null.
  analytics::AppHandle app() const;

  /// Yes (true): quit, through a rewarded ad when there is an ad manager. No (false): resume.
  void ExitGame(bool exit);
  /// The end of the splash wait (a delayed call).
  void LoadGamePlay();

  void Start() override;
  void Update() override;

  // Whether the analytics were ready: a replay's start has them ready again.
  nlohmann::json KeptState() const override;
  void RestoreKeptState(const nlohmann::json& state) override;

  static void Reflect(TypeBuilder<SplashManager>& t) {
    t.Field("waitSec", &SplashManager::waitSec)
        .Field("exitPanel", &SplashManager::exitPanel)
        .Op("ExitGame", &SplashManager::ExitGame)
        .Op("LoadGamePlay", &SplashManager::LoadGamePlay);
  }

 private:
  // What the dependency check's continuation touches. Shared with the worker thread,
  // so it outlives this component if the object goes while the check is still out.
  struct Readiness {
    std::atomic<bool> loaded{false};
    analytics::AppHandle app;  // written before loaded is set, read after
  };

  void InitGameData();
  void Init();
  void InitAnalytics();
  static void OnDependencyCheck(const std::shared_ptr<Readiness>& ready, analytics::DependencyStatus status);

  struct Runtime {
    std::shared_ptr<Readiness> ready = std::make_shared<Readiness>();
  };
  FreshOnCopy<Runtime> rt_;  // a copy starts with its own, unset readiness
};

}  // namespace tl
