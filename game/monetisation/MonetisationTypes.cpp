#include "game/monetisation/MonetisationTypes.h"

#include "engine/scenes/Reflect.h"
#include "game/core/Services.h"
#include "game/monetisation/AdPanels.h"
#include "game/monetisation/AdsManager.h"
#include "game/monetisation/AppOpenAdManager.h"
#include "game/monetisation/RewardedAdRequest.h"

namespace tl {

void RegisterMonetisationTypes() {
  static bool done = false;
  if (done) return;
  done = true;
  Register<AdsManager>("AdsManager");
  Register<AppOpenAdManager>("AppOpenAdManager");
  Register<MRECs_AdsPanel>("MRECs_AdsPanel");
  Register<OnEnable_OnDisable>("OnEnable_OnDisable");
  Register<AdmobAdsManager>("AdmobAdsManager");
  Register<RewardedAdRequest>("RewardedAdRequest");

  // The start-up code asks through this link; each call looks the manager up afresh.
  Links::adManager.exists = [] { return bool(AdsManager::Instance); };
  Links::adManager.hideMrec = [] {
    if (AdsManager* ads = AdsManager::Instance.get()) ads->HideMRECsAds();
  };
  Links::adManager.showRewarded = [](std::function<void()> onReward) {
    if (AdsManager* ads = AdsManager::Instance.get()) ads->ShowRewardedAds(std::move(onReward));
  };
}

}  // namespace tl
