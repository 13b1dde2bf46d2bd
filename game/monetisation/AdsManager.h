#pragma once
// The one component through which the game uses the ad SDK. It sets the SDK up once
// per run, creates and loads the banner, MREC, interstitial and rewarded formats when
// the SDK reports it is initialised, keeps them supplied (reloads, load retries with
// growing delays), delivers rewards to the caller of the latest accepted rewarded
// request, and keeps the gate that lets an app-open ad show on return to the foreground.
//
// Placed by scene data on a surviving object of the splash scene; reached through
// AdsManager::Instance (a caller that finds none skips the call). Main thread only:
// SDK events are handed to the main thread before any handler here runs.
#include <functional>
#include <string>
#include <vector>

#include "engine/scenes/Reflect.h"
#include "game/core/Services.h"
#include "services/ads/MediationSdk.h"

namespace tl {

class AdsManager : public Component, public AdManagerLink {
 public:
  AdsManager() = default;
  /// Copies the scene settings (ad-unit identifiers) only.
  AdsManager(const AdsManager& o)
      : Component(o),
        AdManagerLink(o),
        maxBannerAdsID(o.maxBannerAdsID),
        maxMRECsAdsID(o.maxMRECsAdsID),
        maxInterstitialAdsID(o.maxInterstitialAdsID),
        maxRewardedAdsID(o.maxRewardedAdsID) {}

  /// The live manager; set by every creation.
  static inline Ref<AdsManager> Instance;

  // Ad-unit identifiers; left empty in scene data, they come from the build settings.
  std::string maxBannerAdsID;
  std::string maxMRECsAdsID;

 private:
  std::string maxInterstitialAdsID;
  std::string maxRewardedAdsID;

 public:
  /// Consecutive failed interstitial / rewarded loads; never negative.
  int retryInterstitialAttempt = 0;
  int retryRewardedAttempt = 0;

  // ---- operations the game calls ----
  /// Stores callBackFn as the reward callback (replacing the old one) and shows a rewarded ad if
  /// one is ready. The callback runs only when the reward is earned. Ads off: nothing is stored.
  void ShowRewardedAds(std::function<void()> callBackFn);
  /// Shows an interstitial if ads are on and one is ready.
  void ShowInterstitialAds();
  /// Shows the banner if ads are on and banners are in use.
  void ShowBannerAds();
  /// Hides the banner if banners are in use.
  void HideBannerAds();
  /// Moves the banner to a position 0..8 if banners are in use.
  void UpdateAdsPosition(int maxBannerPos);
  /// Moves the MREC to a position 0..8 (always) and shows it if ads are on.
  void ShowMRECsAds(int MrecPosition);
  /// Hides the MREC and requests the next one, whatever the switches say.
  void HideMRECsAds();
  /// Writes an error line "Hello World".
  void Debugging();

  // ---- format set-up, when the SDK reports it is initialised ----
  void InitializeMaxBannerAds();
  void InitializeMRecAds();
  void InitializeMaxInterstitialAds();
  void InitializeMaxRewardedAds();

  // ---- SDK event handlers (main thread) ----
  void Banner_OnAdLoadedEvent(const std::string& adUnitId, const ads::AdInfo& adInfo);
  void Banner_OnAdLoadFailedEvent(const std::string& adUnitId, const ads::AdError& errorInfo);
  void Banner_OnAdClickedEvent(const std::string& adUnitId, const ads::AdInfo& adInfo);
  void Banner_OnAdRevenuePaidEvent(const std::string& adUnitId, const ads::AdInfo& adInfo);
  void Banner_OnAdExpandedEvent(const std::string& adUnitId, const ads::AdInfo& adInfo);
  void Banner_OnAdCollapsedEvent(const std::string& adUnitId, const ads::AdInfo& adInfo);

  void OnMRecAdLoadedEvent(const std::string& adUnitId, const ads::AdInfo& adInfo);
  void OnMRecAdLoadFailedEvent(const std::string& adUnitId, const ads::AdError& errorInfo);
  void OnMRecAdClickedEvent(const std::string& adUnitId, const ads::AdInfo& adInfo);
  void OnMRecAdRevenuePaidEvent(const std::string& adUnitId, const ads::AdInfo& adInfo);
  void OnMRecAdExpandedEvent(const std::string& adUnitId, const ads::AdInfo& adInfo);
  void OnMRecAdCollapsedEvent(const std::string& adUnitId, const ads::AdInfo& adInfo);

  void Interstitial_OnAdLoadedEvent(const std::string& adUnitId, const ads::AdInfo& adInfo);
  void Interstitial_OnAdLoadFailedEvent(const std::string& adUnitId, const ads::AdError& errorInfo);
  void Interstitial_OnAdDisplayedEvent(const std::string& adUnitId, const ads::AdInfo& adInfo);
  void Interstitial_OnAdClickedEvent(const std::string& adUnitId, const ads::AdInfo& adInfo);
  void Interstitial_OnAdHiddenEvent(const std::string& adUnitId, const ads::AdInfo& adInfo);
  void Interstitial_OnAdDisplayFailedEvent(const std::string& adUnitId, const ads::AdError& errorInfo,
                                           const ads::AdInfo& adInfo);
  void Interstitial_OnAdRevenuePaidEvent(const std::string& adUnitId, const ads::AdInfo& adInfo);

  void Rewarded_OnAdLoadedEvent(const std::string& adUnitId, const ads::AdInfo& adInfo);
  void Rewarded_OnAdLoadFailedEvent(const std::string& adUnitId, const ads::AdError& errorInfo);
  void Rewarded_OnAdDisplayedEvent(const std::string& adUnitId, const ads::AdInfo& adInfo);
  void Rewarded_OnAdClickedEvent(const std::string& adUnitId, const ads::AdInfo& adInfo);
  void Rewarded_OnAdRevenuePaidEvent(const std::string& adUnitId, const ads::AdInfo& adInfo);
  void Rewarded_OnAdHiddenEvent(const std::string& adUnitId, const ads::AdInfo& adInfo);
  void Rewarded_OnAdDisplayFailedEvent(const std::string& adUnitId, const ads::AdError& errorInfo,
                                       const ads::AdInfo& adInfo);
  /// Reward delivery: the "MaxAds" event, the held callback (if any), then the next rewarded load.
  void Rewarded_OnAdReceivedRewardEvent(const std::string& adUnitId, const ads::AdReward& reward,
                                        const ads::AdInfo& adInfo);

  /// The start-up code's view (Services::adManager): HideMRECsAds.
  void HideMrec() override { HideMRECsAds(); }
  /// The start-up code's view (Services::adManager): ShowRewardedAds.
  void ShowRewarded(std::function<void()> onReward) override { ShowRewardedAds(std::move(onReward)); }

  /// Sends "ad_impression" (platform, network, unit, format, revenue in US dollars, "USD").
  static void LogAdImpression(const ads::AdInfo& adInfo);

  void Awake() override;
  void Start() override;
  // Whether the formats were set up when the SDK reported it was ready: a replay's start sets them up again.
  nlohmann::json KeptState() const override;
  void RestoreKeptState(const nlohmann::json& state) override;
  void OnDestroy() override;
  /// Foreground handling: on resume with the app-open gate open, shows an app-open ad if ready.
  void OnApplicationPause(bool paused) override;

  static void Reflect(TypeBuilder<AdsManager>& t) {
    t.Field("maxBannerAdsID", &AdsManager::maxBannerAdsID)
        .Field("maxMRECsAdsID", &AdsManager::maxMRECsAdsID)
        .Field("maxInterstitialAdsID", &AdsManager::maxInterstitialAdsID)
        .Field("maxRewardedAdsID", &AdsManager::maxRewardedAdsID)
        .Field("retryInterstitialAttempt", &AdsManager::retryInterstitialAttempt)
        .Field("retryRewardedAttempt", &AdsManager::retryRewardedAttempt)
        .Op("ShowInterstitialAds", &AdsManager::ShowInterstitialAds)
        .Op("ShowBannerAds", &AdsManager::ShowBannerAds)
        .Op("HideBannerAds", &AdsManager::HideBannerAds)
        .Op("UpdateAdsPosition", &AdsManager::UpdateAdsPosition)
        .Op("ShowMRECsAds", &AdsManager::ShowMRECsAds)
        .Op("HideMRECsAds", &AdsManager::HideMRECsAds)
        .Op("Debugging", &AdsManager::Debugging)
        .Op("InitializeMaxBannerAds", &AdsManager::InitializeMaxBannerAds)
        .Op("InitializeMRecAds", &AdsManager::InitializeMRecAds)
        .Op("InitializeMaxInterstitialAds", &AdsManager::InitializeMaxInterstitialAds)
        .Op("InitializeMaxRewardedAds", &AdsManager::InitializeMaxRewardedAds)
        .Op("LoadInterstitial", &AdsManager::LoadInterstitial)
        .Op("LoadRewardedAd", &AdsManager::LoadRewardedAd)
        .Op("EnableCanShowAppOpenCheck", &AdsManager::EnableCanShowAppOpenCheck);
  }

 private:
  // Delayed calls by name.
  void LoadInterstitial();
  void LoadRewardedAd();
  void EnableCanShowAppOpenCheck();

  void SetUpSdk();
  void OnSdkInitialised();
  void ScheduleRetry(int& counter, std::string_view retryOp);
  void CloseAppOpenGate();
  void ReopenAppOpenGateLater();
  template <auto Handler>
  void Subscribe(ads::AdFormat format, ads::AdEventKind kind);

  std::function<void()> _onRewardRecived;  // the callback slot
  ads::MediationSdk* subscribedTo_ = nullptr;
  std::vector<ads::ListenerId> listeners_;
  bool formatsSetUp_ = false;
};

}  // namespace tl
