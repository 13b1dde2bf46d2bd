/*
 * Binds each ad component class to the name it is registered under, inside a run-once guard so
 * that a repeated call does not register the same names again.
 */
#include "game/monetisation/MonetisationTypes.h"

#include "engine/scenes/Reflect.h"
#include "game/monetisation/AdPanels.h"
#include "game/monetisation/AdsManager.h"
#include "game/monetisation/AppOpenAdManager.h"
#include "game/monetisation/RewardedAdRequest.h"

namespace tl {

void RegisterMonetisationTypes() {
  RegisterOnce([] {
    Register<AdsManager>("AdsManager");
    Register<AppOpenAdManager>("AppOpenAdManager");
    Register<MRECs_AdsPanel>("MRECs_AdsPanel");
    Register<OnEnable_OnDisable>("OnEnable_OnDisable");
    Register<AdmobAdsManager>("AdmobAdsManager");
    Register<RewardedAdRequest>("RewardedAdRequest");
  });
}

}  // namespace tl
