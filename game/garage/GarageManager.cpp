// The garage hub, its panel chooser, the drag-to-turn showcase and the test-scene buttons.
#include "game/garage/GarageManager.h"

#include "engine/camera/VirtualCamera.h"
#include "engine/input/Input.h"
#include "engine/log/Log.h"
#include "engine/objects/GameObject.h"
#include "engine/prefs/Preferences.h"
#include "engine/scenes/Reflect.h"
#include "engine/scenes/SceneManager.h"
#include "engine/time/Time.h"
#include "engine/tween/Tween.h"
#include "engine/ui/UI.h"
#include "game/core/AnalyticsEvents.h"
#include "game/core/GameConstants.h"
#include "game/core/Saturated.h"
#include "game/monetisation/AdsManager.h"
#include "services/haptics/Haptics.h"

namespace tl {

using analytics::ProgressionStatus;

// Instance and coins are set in Awake because UpgradeCar and CarProperties reach UpdateCash from
// their Start: a balance still at 0 would then be saved over the player's coins.
void GarageManager::Awake() {
  Instance = this;
  coins = Preferences::GetInt(Prefs::Coins, Prefs::CoinsDefault);
  totalCashText->text = std::to_string(coins);
}

// The selected car is shown before the wired events run. If it is missing, SelectedCar throws and
// onEnable is not invoked.
void GarageManager::OnEnable() {
  SelectedCar().SetActive(true);
  onEnable.Invoke();
}

void GarageManager::Start() {
  if (AdsManager::Instance) AdsManager::Instance->ShowBannerAds();
  GameConstants::gameInitailized = false;
  AnalyticsEvents::LogGated("GarageStarted", "LevelNumber", GameConstants::levelNumber);
  AnalyticsEvents::Progression(ProgressionStatus::Start, "GarageStarted ");
}

// Clears Instance only while it still points here, so a manager that has already taken over in
// Awake is not unregistered by the old one's end.
void GarageManager::OnDestroy() {
  if (Instance.get() == this) Instance.Reset();
}

// Throws in both failure cases: at() refuses an index outside PlayerCars (a negative one becomes a
// huge size_t), and an empty slot raises MissingReference with the index in its text.
GameObject& GarageManager::SelectedCar() const {
  const Ref<GameObject>& car = PlayerCars.at(size_t(GameConstants::selectedCarIndex));
  if (!car)
    throw MissingReference("missing reference: GarageManager has no showcase car " +
                           std::to_string(GameConstants::selectedCarIndex) + " (PlayerCars)");
  return *car;
}

// Aims at the car selected at the moment of the call.
void GarageManager::VirtualCamLookAtPlayer() { VirtualCam->lookAt = &SelectedCar().transform(); }

// Also called by UpgradeCar::UpdateUI when a customization stage completes. A car without an
// animation is only logged, so the events wired to onGetInGarage still run.
void GarageManager::GetInGarage() {
  GameObject& car = SelectedCar();
  if (auto* anim = car.GetComponent<TweenAnimation>())
    anim->PlayForward();
  else
    Log::Error("GetInGarage: the showcase car \"{}\" has no TweenAnimation", car.path());
  onGetInGarage.Invoke();
}

void GarageManager::GotExitFromGarage() { onGotExitFromGarage.Invoke(); }

void GarageManager::StartLevel() { GameConstants::LoadGamePlay(); }

void GarageManager::CashReward() {
  if (!AdsManager::Instance) return;
  // The reward callback may run after this component is gone, so it holds a Ref it can test
  // instead of a bare this.
  Ref<GarageManager> self(this);
  AdsManager::Instance->ShowRewardedAds([self] {
    Haptics::Play(HapticType::Selection);
    if (!self) {
      // The garage closed before the reward arrived: the coins are still earned.
      Preferences::SetInt(Prefs::Coins, SaturatedSum(Preferences::GetInt(Prefs::Coins, Prefs::CoinsDefault),
                                                     kCashRewardCoins));
      // Nothing in memory needs updating here; the next Awake reads the new sum from preferences.
      return;
    }
    // While the garage is open, coins is the working balance, so the reward goes there and
    // UpdateCash stores it. Adding it to the preference alone would be undone by the next
    // UpdateCash. For example, 150 coins become 350.
    self->coins = SaturatedSum(self->coins, kCashRewardCoins);
    self->UpdateCash();
  });
}

// Overwrites the stored balance with coins, without merging, so every change must reach coins
// first. UpgradeCar calls this on each refresh of its panel.
void GarageManager::UpdateCash() {
  Preferences::SetInt(Prefs::Coins, coins);
  totalCashText->text = std::to_string(coins);
}

// Called by UpgradeCar::UpdateUI after the stage counter has advanced. The reports go out even
// without an ad manager; only the interstitial depends on it.
void GarageManager::OnCustomizeComplete() {
  AnalyticsEvents::Design("Customization:CarIndex", float(GameConstants::selectedCarIndex));
  AnalyticsEvents::LogGated("Customization", "CarIndex", GameConstants::selectedCarIndex);
  if (AdsManager::Instance) AdsManager::Instance->ShowInterstitialAds();
}

// The strings are separate from the C++ identifiers, so renaming a member leaves its registered
// name alone. Field exposes a value, Op a method that can be called by name.
void GarageManager::Reflect(TypeBuilder<GarageManager>& t) {
  t.Field("PlayerCars", &GarageManager::PlayerCars)
      .Field("VirtualCam", &GarageManager::VirtualCam)
      .Field("totalCashText", &GarageManager::totalCashText)
      .Field("onEnable", &GarageManager::onEnable)
      .Field("onGetInGarage", &GarageManager::onGetInGarage)
      .Field("onGotExitFromGarage", &GarageManager::onGotExitFromGarage)
      .Field("onCarHandlingUpgrade", &GarageManager::onCarHandlingUpgrade)
      .Field("onCarSpeedUpgrade", &GarageManager::onCarSpeedUpgrade)
      .Field("onCarAccUpgrade", &GarageManager::onCarAccUpgrade)
      .Field("coins", &GarageManager::coins)
      .Op("VirtualCamLookAtPlayer", &GarageManager::VirtualCamLookAtPlayer)
      .Op("GetInGarage", &GarageManager::GetInGarage)
      .Op("GotExitFromGarage", &GarageManager::GotExitFromGarage)
      .Op("StartLevel", &GarageManager::StartLevel)
      .Op("CashReward", &GarageManager::CashReward)
      .Op("UpdateCash", &GarageManager::UpdateCash)
      .Op("OnCustomizeComplete", &GarageManager::OnCustomizeComplete);
}

// ---- GarageMainManager ----

void GarageMainManager::Start() {
  // An index outside GaragePanels, negative ones included, makes at() throw; an empty slot is
  // reported below with its number.
  const size_t panel = size_t(GameConstants::garageSelectedPanel);
  const Ref<GameObject>& p = GaragePanels.at(panel);
  if (!p)
    throw MissingReference("missing reference: GarageMainManager has no panel " + std::to_string(panel));
  p->SetActive(true);
}

void GarageMainManager::Reflect(TypeBuilder<GarageMainManager>& t) {
  t.Field("GaragePanels", &GarageMainManager::GaragePanels);
}

// ---- ObjectDrag_Rotate ----

void ObjectDrag_Rotate::OnMouseDrag() {
  // "Mouse X" is the drag's speed; this frame's share of it turns the object by what was dragged.
  const float share = Time::unscaledDeltaTime() / Input::kAxisFrameSeconds;
  // With a share of 0.5, an axis value of 2 and a speed of 10, the object turns by -10 degrees.
  // Unscaled time keeps the turn independent of the game's time scale.
  transform().Rotate({0, -(Input::Axis("Mouse X") * share * rotationSpeed), 0});
}

void ObjectDrag_Rotate::Reflect(TypeBuilder<ObjectDrag_Rotate>& t) {
  t.Field("rotationSpeed", &ObjectDrag_Rotate::rotationSpeed);
}

// ---- ButtonScript ----

void ButtonScript::LoadStage(int n) { SceneManager::LoadScene("Testscene" + std::to_string(n)); }
// LoadStage itself is not registered; these six wrappers each fix its number, so LoadStage3 loads
// "Testscene3".
void ButtonScript::LoadStage1() { LoadStage(1); }
void ButtonScript::LoadStage2() { LoadStage(2); }
void ButtonScript::LoadStage3() { LoadStage(3); }
void ButtonScript::LoadStage4() { LoadStage(4); }
void ButtonScript::LoadStage5() { LoadStage(5); }
void ButtonScript::LoadStage6() { LoadStage(6); }

void ButtonScript::Reflect(TypeBuilder<ButtonScript>& t) {
  t.Op("LoadStage1", &ButtonScript::LoadStage1)
      .Op("LoadStage2", &ButtonScript::LoadStage2)
      .Op("LoadStage3", &ButtonScript::LoadStage3)
      .Op("LoadStage4", &ButtonScript::LoadStage4)
      .Op("LoadStage5", &ButtonScript::LoadStage5)
      .Op("LoadStage6", &ButtonScript::LoadStage6);
}

}  // namespace tl
