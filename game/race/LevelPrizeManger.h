#pragma once
// The prize box of the level-complete screen. Every completed level adds 20 % to its
// saved progress. A box that is not full offers a boost: the bar swings between the new
// progress and 20 % above it, and a rewarded ad keeps the value it shows. A full box
// opens as a gift (the next car to unlock, or cash once the prize cars are given out),
// claimed for a rewarded ad; then the progress starts again from 0.
//
// Choices of ours: showing a car prize does not raise GameConstants::unlockedCars (only
// the claim does, and stores it, so one claimed car adds exactly one); a progress of 200
// or more opens the box like a full one; a boost never keeps less than the progress
// already earned, and a boost that reaches the top opens the box before granting it.
#include <string>
#include <vector>

#include "engine/objects/Component.h"
#include "engine/objects/EventList.h"
#include "engine/objects/Ref.h"
#include "engine/time/Routine.h"

namespace tl {

class Completion;
class GameObject;
class Image;
class Text;
template <typename T>
class TypeBuilder;

class LevelPrizeManger : public Component {
 public:
  Ref<Completion> completionPanel;          // its balance text shows the cash prize
  Ref<GameObject> prizeFillingBox;          // the bar group, shown while the box is not full
  Ref<GameObject> claimButton;              // asks for the rewarded ad
  Ref<GameObject> giftBox;                  // the opened box
  Ref<Image> bottomLimitLine;               // lower end of the boost range
  Ref<Image> upperLimitLine;                // upper end of the boost range
  Ref<Image> prizeImage;                    // the bar; its fill 0…1 is the shown progress
  Ref<Text> prizeEarnedPercentage;          // "<whole percent> %"
  Ref<Text> rewardAmountText;               // "$ <amount>"
  std::vector<int> rewardsAmounts;          // cash prizes to draw from (the last is never drawn), coins
  std::vector<Ref<GameObject>> rewardCars;  // entry k shown when unlockedCars is k + 1
  Ref<GameObject> carsRewardObject;         // the car-prize group
  Ref<GameObject> cashRewardObject;         // the cash-prize group
  Ref<GameObject> _2xRewardAnimatedCash;    // shown when a cash prize is claimed
  EventList onBoxUpdateComplete;            // the progress update has finished
  int tempIndex = 1;                        // rewardCars index of the car prize
  int fillPercentage = 0;                   // the box's progress after this level, percent
  int curRewardAmount = 0;                  // the drawn cash prize, coins
  bool boostRewardClaimed = false;          // stops the swing
  EventList OnRewardedRecived;              // a full box's prize has been granted

  /// Routine: saves this level's progress, fills a full box and opens it, else starts the boost.
  Routine UpdatePrizeValue();
  /// Routine: the boost swing, 1 % per 0.02 s, until the boost is claimed.
  Routine PrizeRewardBoost();
  /// Asks for a rewarded ad: the prize when the box is full, else the boost.
  void ClaimRewardedPrize();
  /// Ad reward of the boost: keeps the bar's value; at the top the prize too.
  void ClaimBoostRewardRecived();
  /// Ad reward of a full box: the car is unlocked, or the cash paid 1 s later; progress 0.
  void ClaimRewardRecived();
  /// Pays the cash prize and shows the new balance on the reward panel.
  void UpdateCoinsText();
  /// Draws the cash prize and shows it with the claim button.
  void ShowClaimReward();
  /// Stops every tween (no completion) and loads the named scene in the background.
  void StartNextScene(std::string sceneName);

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

  static void Reflect(TypeBuilder<LevelPrizeManger>& t);

 private:
  void OpenBox();
  void StepBar(int percent);
  void ShowPercent();
  // Runtime state; a copy of the panel starts without it.
  struct Runtime {
    bool cashDue = false;  // a claimed cash prize waits for its delayed credit
    Runtime() = default;
    Runtime(const Runtime&) {}
    Runtime& operator=(const Runtime&) { return *this; }
  } run_;
};

}  // namespace tl
