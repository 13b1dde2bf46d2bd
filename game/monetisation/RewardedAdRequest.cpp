/*
 * Passes the ad manager a reward callback that holds a Ref and counts only if the component still
 * exists; without a manager nothing happens.
 */
#include "game/monetisation/RewardedAdRequest.h"

#include "engine/log/Log.h"
#include "game/monetisation/AdsManager.h"

namespace tl {

void RewardedAdRequest::Request() {
  AdsManager* ads = AdsManager::Instance.get();
  if (!ads) return;
  Ref<RewardedAdRequest> self(this);
  ads->ShowRewardedAds([self] {
    if (RewardedAdRequest* r = self.get()) {
      ++r->rewardsGranted;
      Log::Info("Scripted reward granted ({})", r->rewardsGranted);
    }
  });
}

}  // namespace tl
