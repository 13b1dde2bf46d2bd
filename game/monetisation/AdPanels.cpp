/*
 * Connects the scenes' ad panels to the ads manager, the level manager and the network state. The
 * level manager registers itself through a shared link, which the MREC panel uses to start the
 * first race and the NOS check uses to find the car catalogue. Without an ads manager the MREC
 * calls are skipped.
 */
#include "game/monetisation/AdPanels.h"

#include "engine/log/Log.h"
#include "engine/platform/Platform.h"
#include "engine/prefs/Preferences.h"
#include "engine/scenes/SceneManager.h"
#include "engine/tween/Tween.h"
#include "game/core/ComponentLink.h"
#include "game/core/GameConstants.h"
#include "game/core/ScriptableCar.h"
#include "game/core/Services.h"
#include "game/monetisation/AdsManager.h"

namespace tl {
namespace {

// One link for the whole program, created on first use, so it exists whenever a level manager
// registers.
ComponentLink<AdPanelsLevel>& Level() {
  static ComponentLink<AdPanelsLevel> link;
  return link;
}

bool Online() { return Application::reachability() != Reachability::Offline; }

int RemainingNosOfSelectedCar() {
  // The level's own catalogue wins; with no level registered, or none supplied by it, the shared
  // one is used.
  std::shared_ptr<ScriptableCar> cars = Level() ? Level().get()->Cars() : nullptr;
  if (!cars) cars = ScriptableCar::Catalogue();
  return cars->car.at(size_t(GameConstants::selectedCarIndex)).remainingNosCount;
}

}  // namespace

// ---- MRECs_AdsPanel ----

void MRECs_AdsPanel::SetLevel(Component* owner, AdPanelsLevel* level) { Level().Set(owner, level); }
AdPanelsLevel* MRECs_AdsPanel::level() { return Level().get(); }

void MRECs_AdsPanel::OnEnable() {
  onEnableEvent.Invoke();
  if (Preferences::GetInt(Prefs::Level, Prefs::LevelDefault) <= 1) {
    // The first level starts at once, with no MREC in front of it.
    if (AdPanelsLevel* level = Level().get())
      level->StartRace();
    else
      Log::Error("MRECs_AdsPanel: no level manager in this scene to start the race");
    // The panel closes even if no level manager was found to start the race.
    gameObject().SetActive(false);
    return;
  }
  if (AdsManager* ads = AdsManager::Instance.get()) ads->ShowMRECsAds(MRECs_Position);
}

void MRECs_AdsPanel::OnDisable() {
  if (AdsManager* ads = AdsManager::Instance.get()) ads->HideMRECsAds();
  onDisableEvent.Invoke();
}

void MRECs_AdsPanel::LoadNextScene(std::string sceneName) {
  // Tweens are stopped first so that none goes on changing objects of the scene being left.
  Tween::KillAll();
  SceneManager::LoadSceneAsync(sceneName);
}

// ---- OnEnable_OnDisable ----

void OnEnable_OnDisable::OnEnable() { onEnable.Invoke(); }
void OnEnable_OnDisable::OnDisable() { onDisable.Invoke(); }

void OnEnable_OnDisable::SetNosButton(GameObject* NosButton) {
  if (!NosButton) {
    Log::Error("SetNosButton: no NOS button given");
    return;
  }
  const bool adsReachable = Online() && GameConstants::canShowAds;
  // With no NOS left the button still appears while online with ads on; offline it is hidden.
  NosButton->SetActive(RemainingNosOfSelectedCar() >= 1 || adsReachable);
}

void OnEnable_OnDisable::SetAdsButton(GameObject* adsButton) {
  if (!adsButton) {
    Log::Error("SetAdsButton: no ad button given");
    return;
  }
  adsButton->SetActive(Online() && GameConstants::canShowAds);
}

}  // namespace tl
