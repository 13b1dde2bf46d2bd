// The prize box: saved progress, the fill, the boost swing and the claims.
#include "game/race/LevelPrizeManger.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/log/Log.h"
#include "engine/objects/GameObject.h"
#include "engine/prefs/Preferences.h"
#include "engine/scenes/Reflect.h"
#include "engine/scenes/SceneManager.h"
#include "engine/time/Random.h"
#include "engine/time/Time.h"
#include "engine/tween/Tween.h"
#include "engine/ui/UI.h"
#include "game/core/GameConstants.h"
#include "game/core/Saturated.h"
#include "game/monetisation/AdsManager.h"
#include "game/race/Completion.h"
#include "game/race/GameManager1.h"
#include "game/race/RewardRules.h"

namespace tl {

namespace {
void Show(const Ref<GameObject>& o, bool on) {
  if (o) o->SetActive(on);
}

constexpr float kStepSeconds = 0.02f;  // per step of one percent

// Waits for the next bar step on a fixed beat from `due`: 0.02 s is no whole number of
// frames, and waiting 0.02 s afresh each step would run the bar at the frame rate's pace.
detail::WaitAwaiter NextStep(double& due) {
  due += kStepSeconds;
  return Wait(float(due - Time::timeAsDouble()));
}

// The bar's local height of a progress in percent.
float BarHeight(int percent) { return float(percent) * 5.08f - 255.0f; }

// Credits cash to the saved balance, through the level manager when there is one.
void PayCash(int amount) {
  if (GameManager1::inst) {
    GameManager1::inst->UpdateCoins(amount, false);
    return;
  }
  const int balance = Preferences::GetInt(Prefs::Coins, Prefs::CoinsDefault);
  Preferences::SetInt(Prefs::Coins, RewardRules::SaturatedSum(balance, amount));
}
}  // namespace

void LevelPrizeManger::Awake() {
  const int stored = Preferences::GetInt(Prefs::PrizeFillPercentage, Prefs::PrizeFillPercentageDefault);
  Show(giftBox, stored == 100);
  Show(prizeFillingBox, stored != 100);
  fillPercentage = RewardRules::SaturatedSum(stored, 20);
  // The bar starts where the box stood after the last level, so it goes on from there instead
  // of climbing from empty every time; the boost's range is marked from the first frame, and a
  // box about to fill has no range to mark.
  if (prizeImage) {
    prizeImage->SetFillAmount(float(std::clamp(stored, 0, 100)) / 100);
    ShowPercent();
  }
  const bool boost = fillPercentage < 100;
  if (bottomLimitLine) {
    bottomLimitLine->transform().SetLocalPosition({0, BarHeight(fillPercentage), 0});
    bottomLimitLine->gameObject().SetActive(boost);
  }
  if (upperLimitLine) {
    upperLimitLine->transform().SetLocalPosition({0, BarHeight(fillPercentage + 20), 0});
    upperLimitLine->gameObject().SetActive(boost);
  }
}

void LevelPrizeManger::Start() { StartRoutine("UpdatePrizeValue"); }

void LevelPrizeManger::OnDestroy() {
  // A claimed cash prize is paid even when the scene goes before its delayed credit.
  if (!run_.cashDue) return;
  run_.cashDue = false;
  PayCash(curRewardAmount);
}

void LevelPrizeManger::StepBar(int percent) {
  // Whole hundredths, so a bar that swings for minutes never drifts off its steps.
  const long shown = std::lround(double(prizeImage->fillAmount()) * 100);
  prizeImage->SetFillAmount(float(shown + percent) / 100);
}

void LevelPrizeManger::ShowPercent() {
  if (prizeEarnedPercentage)
    prizeEarnedPercentage->text = std::to_string(RewardRules::PercentOf(prizeImage->fillAmount())) + " %";
}

Routine LevelPrizeManger::UpdatePrizeValue() {
  Preferences::SetInt(Prefs::PrizeFillPercentage, fillPercentage);  // this level's 20 % whatever comes next
  // 200 % or more (a full box left five times) opens like a full box instead of never.
  const float target = float(std::clamp(fillPercentage / 100, 0, 1));
  double due = Time::timeAsDouble();
  while (prizeImage->fillAmount() < target) {
    co_await NextStep(due);
    StepBar(1);
    ShowPercent();
  }
  if (prizeImage->fillAmount() < 0.9f)
    StartRoutine("PrizeRewardBoost");
  else
    OpenBox();
  onBoxUpdateComplete.Invoke();
}

void LevelPrizeManger::OpenBox() {
  tempIndex = SaturatedSum(GameConstants::unlockedCars, -1);
  if (tempIndex >= 0 && size_t(tempIndex) < rewardCars.size()) {
    Show(carsRewardObject, true);
    Show(rewardCars.at(size_t(tempIndex)), true);
  } else {
    Show(cashRewardObject, true);
  }
  Show(giftBox, true);
  Show(prizeFillingBox, false);
}

Routine LevelPrizeManger::PrizeRewardBoost() {
  bool rising = true;
  bottomLimitLine->transform().SetLocalPosition({0, BarHeight(fillPercentage), 0});
  upperLimitLine->transform().SetLocalPosition({0, BarHeight(SaturatedSum(fillPercentage, 20)), 0});
  co_await Wait(1);
  // Turning at the range's ends (not one step past them) keeps the swing within what was
  // earned and 20 % above it, never above full.
  const int bottom = fillPercentage, top = std::min(SaturatedSum(fillPercentage, 20), 100);
  double due = Time::timeAsDouble();
  while (!boostRewardClaimed) {
    co_await NextStep(due);
    if (boostRewardClaimed) break;  // the bar stays on the value the claim saved
    StepBar(rising ? 1 : -1);
    const int shown = RewardRules::PercentOf(prizeImage->fillAmount());
    if (prizeImage->fillAmount() >= 1 || shown >= top)
      rising = false;
    else if (shown <= bottom)
      rising = true;
    ShowPercent();
  }
}

void LevelPrizeManger::ClaimRewardedPrize() {
  if (!AdsManager::Instance) return;
  Ref<LevelPrizeManger> self(this);
  const bool full = fillPercentage >= 100;
  AdsManager::Instance->ShowRewardedAds([self, full] {
    if (!self) return;  // the scene went while the ad played
    if (full)
      self->ClaimRewardRecived();
    else
      self->ClaimBoostRewardRecived();
  });
}

void LevelPrizeManger::ClaimBoostRewardRecived() {
  try {
    boostRewardClaimed = true;
    int kept = RewardRules::PercentOf(prizeImage->fillAmount());
    if (kept < fillPercentage) {
      // Caught while still climbing: the ad never costs the player the progress earned.
      kept = fillPercentage;
      prizeImage->SetFillAmount(float(kept) / 100);
      ShowPercent();
    }
    Preferences::SetInt(Prefs::PrizeFillPercentage, kept);
    Show(claimButton, false);
    if (kept > 99) {
      OpenBox();  // the prize a full box would show: a car while one is left, else cash
      ClaimRewardRecived();
    }
  } catch (const std::exception& e) {
    Log::Error("LevelPrizeManger on {}: boost reward not kept: {}; set prizeImage", gameObject().path(),
               e.what());
  }
}

void LevelPrizeManger::ClaimRewardRecived() {
  try {
    // Decided first, so a broken panel fails before the progress is given up.
    const bool cash = cashRewardObject->activeInHierarchy();
    Show(claimButton, false);
    Preferences::SetInt(Prefs::PrizeFillPercentage, 0);
    if (cash) {
      Invoke("UpdateCoinsText", 1);
      run_.cashDue = true;
      Show(_2xRewardAnimatedCash, true);
    } else {
      GameConstants::unlockedCars = SaturatedSum(GameConstants::unlockedCars, 1);
      Preferences::SetInt(Prefs::UnlockedCars, GameConstants::unlockedCars);
    }
    OnRewardedRecived.Invoke();
  } catch (const std::exception& e) {
    Log::Error("LevelPrizeManger on {}: prize not given: {}; set cashRewardObject", gameObject().path(),
               e.what());
  }
}

void LevelPrizeManger::UpdateCoinsText() {
  const int shown =
      RewardRules::SaturatedSum(Preferences::GetInt(Prefs::Coins, Prefs::CoinsDefault), curRewardAmount);
  run_.cashDue = false;
  PayCash(curRewardAmount);  // paid before the text, so a broken panel never loses the prize
  completionPanel->multiplyCoinsText->text = std::to_string(shown);
}

void LevelPrizeManger::ShowClaimReward() {
  // Every entry but the last can be drawn; a single entry is drawn.
  const int k = Random::Range(0, int(rewardsAmounts.size()) - 1);
  curRewardAmount = rewardsAmounts.at(size_t(k));
  rewardAmountText->text = "$ " + std::to_string(curRewardAmount);
  rewardAmountText->gameObject().SetActive(true);
  Show(claimButton, true);
}

void LevelPrizeManger::StartNextScene(std::string sceneName) {
  Tween::KillAll();
  SceneManager::LoadSceneAsync(sceneName);
}

void LevelPrizeManger::Reflect(TypeBuilder<LevelPrizeManger>& t) {
  t.Field("completionPanel", &LevelPrizeManger::completionPanel)
      .Field("prizeFillingBox", &LevelPrizeManger::prizeFillingBox)
      .Field("claimButton", &LevelPrizeManger::claimButton)
      .Field("giftBox", &LevelPrizeManger::giftBox)
      .Field("bottomLimitLine", &LevelPrizeManger::bottomLimitLine)
      .Field("upperLimitLine", &LevelPrizeManger::upperLimitLine)
      .Field("prizeImage", &LevelPrizeManger::prizeImage)
      .Field("prizeEarnedPercentage", &LevelPrizeManger::prizeEarnedPercentage)
      .Field("rewardAmountText", &LevelPrizeManger::rewardAmountText)
      .Field("rewardsAmounts", &LevelPrizeManger::rewardsAmounts)
      .Field("rewardCars", &LevelPrizeManger::rewardCars)
      .Field("carsRewardObject", &LevelPrizeManger::carsRewardObject)
      .Field("cashRewardObject", &LevelPrizeManger::cashRewardObject)
      .Field("_2xRewardAnimatedCash", &LevelPrizeManger::_2xRewardAnimatedCash)
      .Field("onBoxUpdateComplete", &LevelPrizeManger::onBoxUpdateComplete)
      .Field("tempIndex", &LevelPrizeManger::tempIndex)
      .Field("fillPercentage", &LevelPrizeManger::fillPercentage)
      .Field("curRewardAmount", &LevelPrizeManger::curRewardAmount)
      .Field("boostRewardClaimed", &LevelPrizeManger::boostRewardClaimed)
      .Field("OnRewardedRecived", &LevelPrizeManger::OnRewardedRecived)
      .Op("ClaimRewardedPrize", &LevelPrizeManger::ClaimRewardedPrize)
      .Op("ClaimBoostRewardRecived", &LevelPrizeManger::ClaimBoostRewardRecived)
      .Op("ClaimRewardRecived", &LevelPrizeManger::ClaimRewardRecived)
      .Op("UpdateCoinsText", &LevelPrizeManger::UpdateCoinsText)
      .Op("ShowClaimReward", &LevelPrizeManger::ShowClaimReward)
      .Op("StartNextScene", &LevelPrizeManger::StartNextScene)
      .Routine("UpdatePrizeValue", &LevelPrizeManger::UpdatePrizeValue)
      .Routine("PrizeRewardBoost", &LevelPrizeManger::PrizeRewardBoost);
}

}  // namespace tl
