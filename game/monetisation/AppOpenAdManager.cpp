/*
 * Shows an app-open ad when one is ready and otherwise requests one. The static show path needs
 * only the current SDK, while initialising adds a hidden listener that requests the following ad
 * and a revenue listener that passes each payment to the ad manager's impression logger. The
 * listener ids are kept together with the SDK they came from, and teardown relies on that pairing.
 */
#include "game/monetisation/AppOpenAdManager.h"

#include <nlohmann/json.hpp>

#include "game/monetisation/AdSdk.h"
#include "game/monetisation/AdsManager.h"

namespace tl {

const std::string& AppOpenAdManager::AppOpenAdUnitId() { return AdSdk::settings().AppOpenAdUnitId; }

void AppOpenAdManager::ShowAdIfReady() {
  ads::MediationSdk* sdk = AdSdk::sdk();
  if (!sdk) return;
  if (sdk->IsAppOpenAdReady(AppOpenAdUnitId()))
    sdk->ShowAppOpenAd(AppOpenAdUnitId());
  else
    sdk->LoadAppOpenAd(AppOpenAdUnitId());
}

void AppOpenAdManager::InitializeAppOpenAds() {
  if (!isInstance()) return;
  ads::MediationSdk* sdk = AdSdk::sdk();
  if (!sdk) return;
  if (subscribedTo_ != sdk) {
    // Subscribed once per SDK, however often the scene data runs this.
    subscribedTo_ = sdk;
    // Ids handed out by an earlier SDK object mean nothing to the new one, so they are dropped,
    // not removed.
    listeners_.clear();
    listeners_.push_back(AdSdk::SubscribeOnMainThread(
        *sdk, ads::AdFormat::AppOpen, ads::AdEventKind::Hidden, *this,
        +[](AppOpenAdManager& m, const ads::AdEvent& e) { m.OnAppOpenDismissedEvent(e.adUnitId, e.info); }));
    listeners_.push_back(AdSdk::SubscribeOnMainThread(
        *sdk, ads::AdFormat::AppOpen, ads::AdEventKind::RevenuePaid, *this,
        +[](AppOpenAdManager& m, const ads::AdEvent& e) {
          m.OnAppOpenRevenuePaidEvent(e.adUnitId, e.info);
        }));
  }
  sdk->LoadAppOpenAd(AppOpenAdUnitId());
}

nlohmann::json AppOpenAdManager::KeptState() const { return {{"subscribed", !listeners_.empty()}}; }

void AppOpenAdManager::RestoreKeptState(const nlohmann::json& state) {
  // With listeners already in place a restore does nothing, so it neither subscribes twice nor
  // requests another ad.
  if (state.value("subscribed", false) && listeners_.empty()) InitializeAppOpenAds();
}

void AppOpenAdManager::OnAppOpenDismissedEvent(const std::string&, const ads::AdInfo&) {
  if (ads::MediationSdk* sdk = AdSdk::sdk()) sdk->LoadAppOpenAd(AppOpenAdUnitId());
}

void AppOpenAdManager::OnAppOpenRevenuePaidEvent(const std::string&, const ads::AdInfo& adInfo) {
  AdsManager::LogAdImpression(adInfo);
}

void AppOpenAdManager::OnDestroy() {
  // The stored pointer is only compared until it proves to be the current SDK, so a replaced SDK
  // is not called through it.
  if (subscribedTo_ && subscribedTo_ == AdSdk::sdk())
    for (ads::ListenerId id : listeners_) subscribedTo_->RemoveListener(id);
  listeners_.clear();
  subscribedTo_ = nullptr;
}

}  // namespace tl
