#pragma once
// The app-open ad: shown when the game returns to the foreground with the app-open
// gate open (the ad manager's foreground handling calls ShowAdIfReady), reloaded after
// it is dismissed, its revenue reported. ShowAdIfReady works whether or not the
// component exists; the dismissal reload and the revenue report need
// InitializeAppOpenAds, which the scene data runs.
#include <string>
#include <vector>

#include "engine/scenes/Reflect.h"
#include "game/core/GenericSingletonClass.h"
#include "services/ads/MediationSdk.h"

namespace tl {

class AppOpenAdManager : public GenericSingletonClass<AppOpenAdManager> {
 public:
  AppOpenAdManager() = default;
  /// A copy starts unsubscribed.
  AppOpenAdManager(const AppOpenAdManager& o) : GenericSingletonClass<AppOpenAdManager>(o) {}

  /// Shows the app-open ad if one is ready, else requests one (shown at a later return).
  static void ShowAdIfReady();
  /// Subscribes the dismissal and revenue handlers and requests an app-open ad.
  void InitializeAppOpenAds();
  /// Dismissed: requests the next app-open ad.
  void OnAppOpenDismissedEvent(const std::string& adUnitId, const ads::AdInfo& adInfo);

  void OnDestroy() override;
  // Whether the app-open events were subscribed: a replay's start subscribes again.
  nlohmann::json KeptState() const override;
  void RestoreKeptState(const nlohmann::json& state) override;

  static void Reflect(TypeBuilder<AppOpenAdManager>& t) {
    t.Op("InitializeAppOpenAds", &AppOpenAdManager::InitializeAppOpenAds);
  }

 private:
  /// Revenue: "ad_impression" for every network.
  void OnAppOpenRevenuePaidEvent(const std::string& adUnitId, const ads::AdInfo& adInfo);
  /// The app-open ad-unit identifier, a build setting.
  static const std::string& AppOpenAdUnitId();

  ads::MediationSdk* subscribedTo_ = nullptr;
  std::vector<ads::ListenerId> listeners_;
};

}  // namespace tl
