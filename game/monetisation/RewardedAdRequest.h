#pragma once
// Asks for a rewarded ad from a scripted run (headless --script) and counts the rewards
// it was granted, so a script can check the reward path end to end. Nothing in the game
// calls it.
#include "engine/scenes/Reflect.h"

namespace tl {

class RewardedAdRequest : public Component {
 public:
  /// Rewards granted to this component's requests so far.
  int rewardsGranted = 0;

  /// Asks the ad manager for a rewarded ad; the reward adds one to rewardsGranted.
  void Request();

  static void Reflect(TypeBuilder<RewardedAdRequest>& t) {
    t.Field("rewardsGranted", &RewardedAdRequest::rewardsGranted).Op("Request", &RewardedAdRequest::Request);
  }
};

}  // namespace tl
