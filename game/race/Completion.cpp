// The level-complete coin reward: count-up, credit, and the two ad-paid offers.
#include "game/race/Completion.h"
#include "game/core/Services.h"

#include <cmath>
#include <string>
#include <utility>

#include "engine/log/Log.h"
#include "engine/objects/GameObject.h"
#include "engine/prefs/Preferences.h"
#include "engine/scenes/Reflect.h"
#include "engine/tween/Tween.h"
#include "engine/ui/UI.h"
#include "game/core/GameConstants.h"
#include "game/monetisation/AdsManager.h"
#include "game/race/GameManager1.h"
#include "game/race/RewardRules.h"
#include "services/haptics/Haptics.h"

namespace tl {

namespace {
void Show(const Ref<GameObject>& o, bool on) {
  if (o) o->SetActive(on);
}
int SavedBalance() { return Preferences::GetInt(Prefs::Coins, Prefs::CoinsDefault); }

// Credits a level's reward, through the level manager while there is one (HUD text, score).
void Credit(int amount) {
  if (GameManager1::inst) {
    GameManager1::inst->UpdateCoins(amount, true);
    return;
  }
  Preferences::SetInt(Prefs::Coins, RewardRules::SaturatedSum(SavedBalance(), amount));
}
}  // namespace

void Completion::OnEnable() {
  coins = RewardRules::RewardForPlace(GameManager1::inst->playerPos);
  if (currentCoinsText) currentCoinsText->text = std::to_string(coins);
  // The panel is drawn in this frame and starts in the next: without these its first frame
  // would show the template's balance, "+0" and no second-credit offer.
  if (!run_.started) ShowStartValues();
  ShowMultiplier();
  if (replayButton) replayButton->SetActive(Services::raceReplayAvailable());
  StartRoutine("RewardedCoins");
  StartRoutine("AnimateCash");
}

void Completion::ReplayRace() { Services::PlayRaceReplay(); }

void Completion::Start() {
  run_.started = true;
  ShowStartValues();
}

void Completion::ShowStartValues() {
  if (multiplyCoinsText) multiplyCoinsText->text = std::to_string(SavedBalance());
  Show(_2xRewardButton, GameConstants::canShowAds);
}

void Completion::Update() { ShowMultiplier(); }

void Completion::ShowMultiplier() {
  if (multiplexerRewardClaimed) return;
  try {
    xPosCounter = std::fabs(multiplyierNode->transform().localPosition().x);
    multiplexer = RewardRules::MultiplierAt(xPosCounter);
    multiedCashText->text = "+" + std::to_string(RewardRules::SaturatedProduct(multiplexer, coins));
    if (MutltipliedCashClaimBtn_txt) MutltipliedCashClaimBtn_txt->text = multiedCashText->text;
    lastError_.Clear();
  } catch (const std::exception& e) {
    lastError_.Error("Completion on {}: {}", gameObject().path(), e.what());
  }
}

void Completion::OnDisable() {
  // Left before the credits ended (their routines stop here): pay them now, each once.
  const int due = std::exchange(run_.pendingCredits, 0);
  ++run_.payout;
  for (int i = 0; i < due; ++i) Credit(coins);
}

Routine Completion::RewardedCoins() {
  const int payout = run_.payout;
  ++run_.pendingCredits;
  co_await Wait(1);
  co_await Wait(0.1f);
  for (int i = 0; i < 10; ++i) {
    Haptics::Play(HapticType::MediumImpact);
    co_await Wait(i < 9 ? 0.1f : 0.9f);
  }
  if (multiplyCoinsText) {
    if (Transform* holder = multiplyCoinsText->transform().parent(); holder && holder->childCount() > 0)
      Tween::ShakePosition(holder->GetChild(0), 0.25f, 1, 10, 90, false, true);
  }
  for (const Ref<GameObject>& p : cashParticles)
    if (p) Destroy(p.get());
  cashParticles.clear();
  if (payout != run_.payout) co_return;  // paid when the panel was left (the component alone disabled)
  --run_.pendingCredits;
  // The value coins holds now: a multiplied reward granted meanwhile is credited here too.
  Credit(coins);
}

Routine Completion::AnimateCash() {
  // Read before the first wait, so the count-up starts from the balance without this run's credit.
  // With coins = 50 it takes five steps, from start + 10 to start + 50.
  const int start = SavedBalance();
  co_await Wait(1);
  for (int i = 0; i < coins / 10; ++i) {  // the bound is read again before every step
    co_await Wait(0.05f);
    if (multiplyCoinsText)
      multiplyCoinsText->text = std::to_string(RewardRules::SaturatedSum(start, 10 * i + 10));
  }
}

void Completion::CashAnimation() { StartRoutine("AnimateCash"); }

// Common end of both ad offers: running RewardedCoins again is what pays, and hiding the button
// withdraws the second-credit offer.
void Completion::Granted() {
  StartRoutine("RewardedCoins");
  StartRoutine("AnimateCash");
  Show(_2xRewardAnimatedCash, true);
  Show(_2xRewardButton, false);
}

void Completion::DoubleReward() {
  if (!AdsManager::Instance) return;
  Ref<Completion> self(this);
  AdsManager::Instance->ShowRewardedAds([self] {
    if (self) self->Granted();  // the panel's scene may be gone by the time the ad pays
  });
}

void Completion::MultiPlyReward() {
  // Set before the ad is requested, so Update cannot move the multiplier while the ad plays.
  multiplexerRewardClaimed = true;
  if (!AdsManager::Instance) return;
  Ref<Completion> self(this);
  AdsManager::Instance->ShowRewardedAds([self] {
    if (!self) return;
    // coins must change before Granted, because both routines take their amount from it: 50 coins
    // at multiplier 3 become 150. Listeners run last, when the routines have been started.
    self->coins = RewardRules::SaturatedProduct(self->coins, self->multiplexer);
    self->Granted();
    self->onMultiplyerReward.Invoke();
  });
}

void Completion::Reflect(TypeBuilder<Completion>& t) {
  t.Field("cashParticles", &Completion::cashParticles)
      .Field("_2xRewardAnimatedCash", &Completion::_2xRewardAnimatedCash)
      .Field("_2xRewardButton", &Completion::_2xRewardButton)
      .Field("multiedCashText", &Completion::multiedCashText)
      .Field("currentCoinsText", &Completion::currentCoinsText)
      .Field("multiplyCoinsText", &Completion::multiplyCoinsText)
      .Field("MutltipliedCashClaimBtn_txt", &Completion::MutltipliedCashClaimBtn_txt)
      .Field("multiplyierNode", &Completion::multiplyierNode)
      .Field("replayButton", &Completion::replayButton)
      .Field("coins", &Completion::coins)
      .Field("onMultiplyerReward", &Completion::onMultiplyerReward)
      .Field("multiplexer", &Completion::multiplexer)
      .Field("xPosCounter", &Completion::xPosCounter)
      .Field("multiplexerRewardClaimed", &Completion::multiplexerRewardClaimed)
      .Op("DoubleReward", &Completion::DoubleReward)
      .Op("ReplayRace", &Completion::ReplayRace)
      .Op("MultiPlyReward", &Completion::MultiPlyReward)
      .Op("CashAnimation", &Completion::CashAnimation)
      .Routine("RewardedCoins", &Completion::RewardedCoins)
      .Routine("AnimateCash", &Completion::AnimateCash);
}

}  // namespace tl
