// The ad manager's handlers of SDK events: reloads and load retries, banners off after
// a banner load failure, the app-open gate around full-screen ads, clicks and revenue.
#include <algorithm>
#include <climits>

#include "engine/log/Log.h"
#include "game/core/GameConstants.h"
#include "game/core/Services.h"
#include "game/monetisation/AdSdk.h"
#include "game/monetisation/AdsManager.h"

namespace tl {
namespace {

void LogEvent(std::string_view name, std::string_view parameter, const std::string& value) {
  if (const auto& events = Services::events()) events->LogEvent(name, parameter, std::string_view(value));
}

// Impressions from networks whose name holds "AdMob" (case-sensitive) are left out of the revenue report.
bool ReportedElsewhere(const ads::AdInfo& adInfo) {
  return adInfo.networkName.find("AdMob") != std::string::npos;
}

}  // namespace

void AdsManager::LogAdImpression(const ads::AdInfo& adInfo) {
  const auto& events = Services::events();
  if (!events) return;
  events->LogEvent("ad_impression", {
                                        {"ad_platform", std::string("AppLovin")},
                                        {"ad_source", adInfo.networkName},
                                        {"ad_unit_name", adInfo.adUnitIdentifier},
                                        {"ad_format", adInfo.format},
                                        {"value", adInfo.revenue},
                                        {"currency", std::string("USD")},
                                    });
}

void AdsManager::ScheduleRetry(int& counter, std::string_view retryOp) {
  if (counter < INT_MAX) ++counter;
  const float delay = float(1 << std::min(6, counter));  // 2, 4, ... 64 s, then 64 s for good
  Invoke(retryOp, delay);
}

void AdsManager::CloseAppOpenGate() {
  GameConstants::canShowAppOpenAd = false;
  // A reopening still pending from an earlier ad would open the gate while this one is
  // on screen, and an app-open ad would follow it at once; the gate now reopens 5 s
  // after this ad is hidden.
  CancelInvoke("EnableCanShowAppOpenCheck");
}

void AdsManager::ReopenAppOpenGateLater() { Invoke("EnableCanShowAppOpenCheck", 5); }

// ---- banner ----

void AdsManager::Banner_OnAdLoadedEvent(const std::string&, const ads::AdInfo&) {}

void AdsManager::Banner_OnAdLoadFailedEvent(const std::string&, const ads::AdError&) {
  GameConstants::isMaxBanner = false;
}

void AdsManager::Banner_OnAdClickedEvent(const std::string&, const ads::AdInfo&) {
  LogEvent("MaxAds", "Banner_AdsID", maxBannerAdsID);
}

void AdsManager::Banner_OnAdRevenuePaidEvent(const std::string&, const ads::AdInfo& adInfo) {
  if (ReportedElsewhere(adInfo)) return;
  LogAdImpression(adInfo);
}

void AdsManager::Banner_OnAdExpandedEvent(const std::string&, const ads::AdInfo&) {}
void AdsManager::Banner_OnAdCollapsedEvent(const std::string&, const ads::AdInfo&) {}

// ---- MREC ----

void AdsManager::OnMRecAdLoadedEvent(const std::string&, const ads::AdInfo&) { Log::Info("MRECs Loaded"); }

// Not retried: the next MREC is requested when the panel hides this one.
void AdsManager::OnMRecAdLoadFailedEvent(const std::string&, const ads::AdError&) {}

void AdsManager::OnMRecAdClickedEvent(const std::string&, const ads::AdInfo&) {
  LogEvent("MaxAds", "MRECs_AdsID", maxMRECsAdsID);
}

void AdsManager::OnMRecAdRevenuePaidEvent(const std::string&, const ads::AdInfo& adInfo) {
  if (ReportedElsewhere(adInfo)) return;
  LogAdImpression(adInfo);
}

void AdsManager::OnMRecAdExpandedEvent(const std::string&, const ads::AdInfo&) {}
void AdsManager::OnMRecAdCollapsedEvent(const std::string&, const ads::AdInfo&) {}

// ---- interstitial ----

void AdsManager::Interstitial_OnAdLoadedEvent(const std::string&, const ads::AdInfo&) {
  retryInterstitialAttempt = 0;
}

void AdsManager::Interstitial_OnAdLoadFailedEvent(const std::string&, const ads::AdError&) {
  ScheduleRetry(retryInterstitialAttempt, "LoadInterstitial");
}

void AdsManager::Interstitial_OnAdDisplayedEvent(const std::string&, const ads::AdInfo&) {
  CloseAppOpenGate();
  LogEvent("MaxAds", "Interstitial_AdsID", maxInterstitialAdsID);
}

void AdsManager::Interstitial_OnAdClickedEvent(const std::string&, const ads::AdInfo&) {}

void AdsManager::Interstitial_OnAdHiddenEvent(const std::string&, const ads::AdInfo&) {
  ReopenAppOpenGateLater();
  if (ads::MediationSdk* sdk = AdSdk::sdk()) sdk->LoadInterstitial(maxInterstitialAdsID);
}

// No reload: the format waits for its next request (as the game always has).
void AdsManager::Interstitial_OnAdDisplayFailedEvent(const std::string&, const ads::AdError&,
                                                     const ads::AdInfo&) {}

void AdsManager::Interstitial_OnAdRevenuePaidEvent(const std::string&, const ads::AdInfo& adInfo) {
  if (ReportedElsewhere(adInfo)) return;
  LogAdImpression(adInfo);
}

// ---- rewarded ----

void AdsManager::Rewarded_OnAdLoadedEvent(const std::string&, const ads::AdInfo&) {
  retryRewardedAttempt = 0;
}

void AdsManager::Rewarded_OnAdLoadFailedEvent(const std::string&, const ads::AdError&) {
  ScheduleRetry(retryRewardedAttempt, "LoadRewardedAd");
}

void AdsManager::Rewarded_OnAdDisplayedEvent(const std::string&, const ads::AdInfo&) { CloseAppOpenGate(); }

void AdsManager::Rewarded_OnAdClickedEvent(const std::string&, const ads::AdInfo&) {
  LogEvent("RewardedClick", "RewardedUnitId", maxRewardedAdsID);
}

void AdsManager::Rewarded_OnAdRevenuePaidEvent(const std::string&, const ads::AdInfo& adInfo) {
  if (ReportedElsewhere(adInfo)) return;
  LogAdImpression(adInfo);
  LogEvent("RewardedRevenue", "RewardedUnitId", maxRewardedAdsID);
}

void AdsManager::Rewarded_OnAdHiddenEvent(const std::string&, const ads::AdInfo&) {
  ReopenAppOpenGateLater();
  if (ads::MediationSdk* sdk = AdSdk::sdk()) sdk->LoadRewardedAd(maxRewardedAdsID);
}

void AdsManager::Rewarded_OnAdDisplayFailedEvent(const std::string&, const ads::AdError&,
                                                 const ads::AdInfo&) {}

}  // namespace tl
