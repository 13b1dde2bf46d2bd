#pragma once
// The coin reward of the level-complete panel. Each time the panel opens it fixes the
// reward by the player's place, counts the balance text up from 1.05 s and credits the
// reward at 2.9 s after ten haptic pulses. Two offers paid by a rewarded ad credit again:
// the same reward, or the reward times the multiplier under the marker that sweeps across
// the multiplier bar. Each credit pays the value `coins` holds when its routine ends.
//
// Leaving the panel before a credit's routine has ended (NEXT during the count-up) pays
// that credit as the panel goes: what the panel showed as earned is never lost, and each
// credit is paid once.
#include <string>
#include <vector>

#include "engine/log/Log.h"
#include "engine/objects/Component.h"
#include "engine/objects/EventList.h"
#include "engine/objects/FreshOnCopy.h"
#include "engine/objects/Ref.h"
#include "engine/time/Routine.h"

namespace tl {

class GameObject;
class Text;
template <typename T>
class TypeBuilder;

class Completion : public Component {
 public:
  std::vector<Ref<GameObject>> cashParticles;  // flying-cash effects, gone once the reward is credited
  Ref<GameObject> _2xRewardAnimatedCash;       // shown when an ad's reward is granted
  Ref<GameObject> _2xRewardButton;             // the second-credit offer
  Ref<Text> multiedCashText;                   // "+" and the multiplied reward
  Ref<Text> currentCoinsText;                  // the base reward
  Ref<Text> multiplyCoinsText;  // the balance, counting up; its parent's first child is the coin icon
  Ref<Text> MutltipliedCashClaimBtn_txt;  // label of the multiplied-reward button
  Ref<GameObject> multiplyierNode;        // the sweeping marker; its local x picks the multiplier
  Ref<GameObject> replayButton;           // shown while the race just played can be watched again
  int coins = 0;                          // this level's reward, coins
  EventList onMultiplyerReward;           // after the multiplied reward is granted
  int multiplexer = 0;                    // the multiplier under the marker
  float xPosCounter = 0;                  // the marker's distance from the bar's centre, reference pixels
  bool multiplexerRewardClaimed = false;  // the multiplied offer is taken: the multiplier is frozen

  /// Second credit of the same reward, paid by a rewarded ad (nothing without an ad manager).
  void DoubleReward();
  /// Freezes the multiplier, then offers the reward times the multiplier for a rewarded ad.
  void MultiPlyReward();
  /// Watches the race just played again, then comes back to this panel as it was.
  void ReplayRace();
  /// Starts the balance count-up again.
  void CashAnimation();
  /// Routine: ten pulses from 1.1 s, the coin icon shakes and the reward is credited at 2.9 s.
  Routine RewardedCoins();
  /// Routine: the balance text climbs by 10 every 0.05 s from 1.05 s, up to the reward.
  Routine AnimateCash();

  void OnEnable() override;
  void Start() override;
  void Update() override;
  void OnDisable() override;

  static void Reflect(TypeBuilder<Completion>& t);

 private:
  void Granted();
  void ShowStartValues();  // the start step: balance text and the second-credit offer
  void ShowMultiplier();   // the frame step: the multiplier under the marker and its labels
  LogOnce lastError_;      // a frame failure (a missing marker) is logged once
  // Runtime state; a copy of the panel starts without it.
  struct Runtime {
    int pendingCredits = 0;  // RewardedCoins runs started and not yet paid
    int payout = 0;          // counts the times the panel was left: older runs are paid already
    bool started = false;    // the start step has run
  };
  FreshOnCopy<Runtime> run_;
};

}  // namespace tl
