/*
 * Runs the store panel: it opens the buttons of unlocked cars, switches the showcase car and shows
 * the chosen car's values. SelectCar checks the number, stores the choice in preferences and
 * GameConstants, then lets UpdateUI fill the texts and bars from the catalogue record. A watched
 * ad raises the stored unlock count and InitCarButtons reads it back. Callers pass car numbers
 * from 1, while the lists, the saved value and selectedCarIndex count from 0.
 */
#include "game/garage/StoreManager.h"

#include "engine/log/Log.h"
#include "engine/objects/GameObject.h"
#include "engine/prefs/Preferences.h"
#include "engine/scenes/Reflect.h"
#include "engine/tween/Tween.h"
#include "engine/ui/UI.h"
#include "game/core/AnalyticsEvents.h"
#include "game/core/GameConstants.h"
#include "game/core/ScriptableCar.h"
#include "game/garage/UpgradeRules.h"
#include "game/monetisation/AdsManager.h"

namespace tl {

namespace {
// Time a bar takes to reach its new fill.
constexpr float kBarSeconds = 1;

GameObject& Child(const Ref<GameObject>& parent, size_t i) {
  return parent->transform().GetChild(i).gameObject();
}
}  // namespace

// The store opens on the first car, which also saves index 0 as the selection.
void StoreManager::Awake() { SelectCar(1); }

void StoreManager::Start() {
  AnalyticsEvents::LogGated("StoreStarted", "LevelNumber", GameConstants::levelNumber);
  AnalyticsEvents::Progression(analytics::ProgressionStatus::Start, "StoreStarted ");
  InitCarButtons();
}

void StoreManager::InitCarButtons() {
  try {
    // Every car won (the prize box gives up to five) can be driven, and the prize box goes on
    // from the count stored: a lower count here would offer a car already won again.
    GameConstants::unlockedCars = Preferences::GetInt(Prefs::UnlockedCars, Prefs::UnlockedCarsDefault);
    // Only opens buttons and never locks one, so it can run again after each unlock. A child
    // without a Button ends the loop: the cars before it stay open, the rest keep their lock.
    for (int i = 0; i < GameConstants::unlockedCars; ++i) {
      GameObject& button = Child(carButtonsContent, size_t(i));
      Button* b = button.GetComponent<Button>();
      if (!b) throw MissingReference("missing reference: car button \"" + button.path() + "\" has no Button");
      b->interactable = true;
      button.transform().GetChild(1).gameObject().SetActive(false);
    }
  } catch (const std::exception& e) {
    Log::Error(
        "StoreManager on {}: car buttons left locked: {}; carButtonsContent needs a child per unlocked car, "
        "each with a Button and its lock as child 1",
        gameObject().path(), e.what());
  }
}

void StoreManager::SelectCar(int c_index) {
  // Lets 0 and negative numbers through; the range test below refuses those.
  if (GameConstants::unlockedCars < c_index) return;
  // A number with no showcase car or record would be saved under "car" and break every
  // later scene: refuse it before anything changes.
  const size_t cars = carSettings ? std::min(playerCars.size(), carSettings->car.size()) : playerCars.size();
  // The shorter of the two lists decides: with 3 showcase cars and 5 records, number 4 is refused
  // even if it is unlocked.
  if (c_index < 1 || size_t(c_index) > cars) {
    Log::Error("SelectCar: no car number {} (the store has {} cars)", c_index, cars);
    return;
  }
  try {
    // The old car is hidden while selectedCarIndex still names it; after the assignment below its
    // index would be lost. Number 3 is saved as index 2. Choosing the current car again just
    // switches it off and on.
    playerCars.at(size_t(GameConstants::selectedCarIndex))->SetActive(false);
    Preferences::SetInt(Prefs::Car, c_index - 1);
    GameConstants::selectedCarIndex = c_index - 1;
    playerCars.at(size_t(c_index - 1))->SetActive(true);
    UpdateUI(c_index - 1);
  } catch (const std::exception& e) {
    Log::Error(
        "StoreManager on {}: car number {} not shown: {}; playerCars needs a showcase car for each car",
        gameObject().path(), c_index, e.what());
  }
}

void StoreManager::UpdateUI(int carIndex) {
  try {
    if (!carSettings)
      throw MissingReference("missing reference: StoreManager has no car catalogue (carSettings)");
    // Points into the shared catalogue, not at a copy, so upgrades made by UpgradeCar show up at
    // the next call.
    curCar = &carSettings->car.at(size_t(carIndex));
    // The fill is current ÷ maximum: 30 of 120 gives 0.25. The last upgrade step may pass the
    // maximum, so the ratio can exceed 1.
    Tween::Fill(*handlingBar, curCar->carCurHandling / curCar->carMaxHandling, kBarSeconds);
    Tween::Fill(*speedBar, curCar->carCurSpeed / curCar->carMaxSpeed, kBarSeconds);
    Tween::Fill(*acclBar, curCar->carCurAcc / curCar->carMaxAcc, kBarSeconds);
    carSpeedText->text = std::to_string(UpgradeRules::Displayed(curCar->carCurSpeed, kSpeedDisplayScale));
    carHandlingText->text =
        std::to_string(UpgradeRules::Displayed(curCar->carCurHandling, kHandlingDisplayScale));
    carAcclText->text = std::to_string(UpgradeRules::Displayed(curCar->carCurAcc, kAccDisplayScale));
  } catch (const std::exception& e) {
    Log::Error(
        "StoreManager on {}: numbers of car number {} not shown: {}; set carSettings, the three bars and the "
        "three number texts",
        gameObject().path(), carIndex + 1, e.what());
  }
}

// Does nothing without an ad manager. The unlock happens in the reward callback, not when the ad
// is requested.
void StoreManager::UnlockCarRewardedAd() {
  if (!AdsManager::Instance) return;
  Ref<StoreManager> self(this);
  AdsManager::Instance->ShowRewardedAds([self] {
    if (!self || !self->carButtonsContent) return;
    // The number of buttons caps the count: with 5 buttons, a count of 4 becomes 5 and then stays
    // there.
    if (GameConstants::unlockedCars < int(self->carButtonsContent->transform().childCount())) {
      GameConstants::unlockedCars += 1;
      // Must be saved before InitCarButtons, which replaces the count in memory with the stored
      // one.
      Preferences::SetInt(Prefs::UnlockedCars, GameConstants::unlockedCars);
      self->InitCarButtons();
    }
  });
}

void StoreManager::StartLevel() { GameConstants::LoadGamePlay(); }

// curCar is left out because UpdateUI derives it from the catalogue.
void StoreManager::Reflect(TypeBuilder<StoreManager>& t) {
  t.Field("playerCars", &StoreManager::playerCars)
      .Field("carButtonsContent", &StoreManager::carButtonsContent)
      .Field("carSpeedText", &StoreManager::carSpeedText)
      .Field("carHandlingText", &StoreManager::carHandlingText)
      .Field("carAcclText", &StoreManager::carAcclText)
      .Field("handlingBar", &StoreManager::handlingBar)
      .Field("speedBar", &StoreManager::speedBar)
      .Field("acclBar", &StoreManager::acclBar)
      .Field("carSettings", &StoreManager::carSettings)
      .Op("SelectCar", &StoreManager::SelectCar)
      .Op("StartLevel", &StoreManager::StartLevel)
      .Op("UnlockCarRewardedAd", &StoreManager::UnlockCarRewardedAd);
}

}  // namespace tl
