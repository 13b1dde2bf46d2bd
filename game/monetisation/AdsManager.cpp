/*
 * Runs the game's side of the ad network, from set-up to showing ads and paying out rewards.
 * Waking registers the manager, fills in the ad-unit identifiers and initialises the SDK; its
 * report, posted to the main thread, then creates, subscribes and loads the formats. From there
 * the game calls the show and hide operations, while SDK events return through Subscribe and
 * Deliver to the handlers. The switches in GameConstants decide whether a call reaches the SDK.
 * The SDK pointer taken at set-up is compared with the installed one before listeners are added or
 * removed, so a replaced SDK is left alone.
 */
#include "game/monetisation/AdsManager.h"

#include <nlohmann/json.hpp>

#include <exception>
#include <type_traits>

#include "engine/log/Log.h"
#include "game/core/GameConstants.h"
#include "game/core/Services.h"
#include "game/monetisation/AdSdk.h"
#include "game/monetisation/AppOpenAdManager.h"

namespace tl {
namespace {

using ads::AdEventKind;
using ads::AdFormat;

// Calls a handler with the parts of the event its signature asks for.
template <auto Handler>
void Deliver(AdsManager& m, const ads::AdEvent& e) {
  using H = decltype(Handler);
  using InfoHandler = void (AdsManager::*)(const std::string&, const ads::AdInfo&);
  using LoadFailHandler = void (AdsManager::*)(const std::string&, const ads::AdError&);
  using DisplayFailHandler =
      void (AdsManager::*)(const std::string&, const ads::AdError&, const ads::AdInfo&);
  // Only the branch matching the handler's signature is compiled, so each handler must have one of
  // four shapes. The last branch takes the reward shape: unit, reward, info.
  if constexpr (std::is_same_v<H, InfoHandler>) {
    (m.*Handler)(e.adUnitId, e.info);
  } else if constexpr (std::is_same_v<H, LoadFailHandler>) {
    (m.*Handler)(e.adUnitId, e.error);
  } else if constexpr (std::is_same_v<H, DisplayFailHandler>) {
    (m.*Handler)(e.adUnitId, e.error, e.info);
  } else {
    (m.*Handler)(e.adUnitId, e.reward, e.info);
  }
}

// Sends nothing when no event service is registered.
void LogMaxAds(std::string_view parameter, const std::string& value) {
  if (const auto& events = Services::events()) events->LogEvent("MaxAds", parameter, std::string_view(value));
}

}  // namespace

// Needs subscribedTo_ to be set, since it is dereferenced here. The id is kept so that OnDestroy
// can remove the listener.
template <auto Handler>
void AdsManager::Subscribe(AdFormat format, AdEventKind kind) {
  listeners_.push_back(AdSdk::SubscribeOnMainThread(*subscribedTo_, format, kind, *this, &Deliver<Handler>));
}

// ---- creation and SDK set-up ----

void AdsManager::Awake() {
  Instance = Ref<AdsManager>(this);
  Services::SetAdManager(this, this);
  SetUpSdk();
  KeepAcrossScenes(gameObject());
}

void AdsManager::SetUpSdk() {
  ads::MediationSdk* sdk = AdSdk::sdk();
  if (!sdk) {
    Log::Info("AdsManager: no ad SDK installed, no ads this run");
    return;
  }
  // Identifiers are build settings; scene data may name others for a test build.
  const ads::AdBuildSettings& settings = AdSdk::settings();
  // A value from scene data wins; the build setting fills only an empty field. This has to happen
  // before the formats are created, because they are requested by these identifiers.
  if (maxBannerAdsID.empty()) maxBannerAdsID = settings.maxBannerAdsID;
  if (maxMRECsAdsID.empty()) maxMRECsAdsID = settings.maxMRECsAdsID;
  if (maxInterstitialAdsID.empty()) maxInterstitialAdsID = settings.maxInterstitialAdsID;
  if (maxRewardedAdsID.empty()) maxRewardedAdsID = settings.maxRewardedAdsID;

  subscribedTo_ = sdk;
  Ref<AdsManager> self(this);
  // The listener is added before InitializeSdk, so even an immediate report is heard. It holds a
  // Ref instead of a bare pointer because the manager may be destroyed before the posted call
  // runs.
  listeners_.push_back(sdk->AddInitialisedListener([self] {
    MainThread::Post([self] {
      if (AdsManager* m = self.get()) m->OnSdkInitialised();
    });
  }));
  sdk->SetSdkKey(settings.sdkKey);
  sdk->InitializeSdk();
}

void AdsManager::OnSdkInitialised() {
  // The SDK may report more than once (a second manager initialises again); set up once.
  if (formatsSetUp_ || subscribedTo_ != AdSdk::sdk()) return;
  // Set before the formats are, so a repeated report stops at the check above. A second pass would
  // add every listener twice, and one earned reward would then run its callback twice.
  formatsSetUp_ = true;
  InitializeMaxBannerAds();
  InitializeMRecAds();
  InitializeMaxInterstitialAds();
  InitializeMaxRewardedAds();
}

// The operation is found by its name in Reflect, so renaming it there means changing this string
// too.
void AdsManager::Start() { Invoke("EnableCanShowAppOpenCheck", 2); }

nlohmann::json AdsManager::KeptState() const { return {{"formatsSetUp", formatsSetUp_}}; }

// A missing key counts as false. When the formats had been set up, they are set up again here
// without waiting for the SDK, and a later report then finds formatsSetUp_ already true.
void AdsManager::RestoreKeptState(const nlohmann::json& state) {
  if (state.value("formatsSetUp", false)) OnSdkInitialised();
}

void AdsManager::OnDestroy() {
  // The pointer does not own the SDK, which may be gone once another is installed. It is therefore
  // used only if it still equals the installed one.
  if (subscribedTo_ && subscribedTo_ == AdSdk::sdk())
    for (ads::ListenerId id : listeners_) subscribedTo_->RemoveListener(id);
  listeners_.clear();
  subscribedTo_ = nullptr;
  // A newer manager may already have taken Instance over; that one must stay reachable.
  if (Instance.get() == this) Instance.Reset();
}

// ---- format set-up ----

void AdsManager::InitializeMaxBannerAds() {
  ads::MediationSdk* sdk = AdSdk::sdk();
  // Also refuses a call made before set-up, when subscribedTo_ is still null.
  if (!sdk || sdk != subscribedTo_) return;
  sdk->CreateBanner(maxBannerAdsID, ads::AdPosition::BottomCentre);
  Subscribe<&AdsManager::Banner_OnAdLoadedEvent>(AdFormat::Banner, AdEventKind::Loaded);
  Subscribe<&AdsManager::Banner_OnAdLoadFailedEvent>(AdFormat::Banner, AdEventKind::LoadFailed);
  Subscribe<&AdsManager::Banner_OnAdClickedEvent>(AdFormat::Banner, AdEventKind::Clicked);
  Subscribe<&AdsManager::Banner_OnAdRevenuePaidEvent>(AdFormat::Banner, AdEventKind::RevenuePaid);
  Subscribe<&AdsManager::Banner_OnAdExpandedEvent>(AdFormat::Banner, AdEventKind::Expanded);
  Subscribe<&AdsManager::Banner_OnAdCollapsedEvent>(AdFormat::Banner, AdEventKind::Collapsed);
}

void AdsManager::InitializeMRecAds() {
  ads::MediationSdk* sdk = AdSdk::sdk();
  if (!sdk || sdk != subscribedTo_) return;
  sdk->CreateMRec(maxMRECsAdsID, ads::AdPosition::TopCentre);
  Subscribe<&AdsManager::OnMRecAdLoadedEvent>(AdFormat::MRec, AdEventKind::Loaded);
  Subscribe<&AdsManager::OnMRecAdLoadFailedEvent>(AdFormat::MRec, AdEventKind::LoadFailed);
  Subscribe<&AdsManager::OnMRecAdClickedEvent>(AdFormat::MRec, AdEventKind::Clicked);
  Subscribe<&AdsManager::OnMRecAdRevenuePaidEvent>(AdFormat::MRec, AdEventKind::RevenuePaid);
  Subscribe<&AdsManager::OnMRecAdExpandedEvent>(AdFormat::MRec, AdEventKind::Expanded);
  Subscribe<&AdsManager::OnMRecAdCollapsedEvent>(AdFormat::MRec, AdEventKind::Collapsed);
  // Requested after the subscriptions, so that the outcome of this first load reaches the
  // handlers.
  sdk->LoadMRec(maxMRECsAdsID);
}

void AdsManager::InitializeMaxInterstitialAds() {
  if (!AdSdk::sdk() || AdSdk::sdk() != subscribedTo_) return;
  Subscribe<&AdsManager::Interstitial_OnAdLoadedEvent>(AdFormat::Interstitial, AdEventKind::Loaded);
  Subscribe<&AdsManager::Interstitial_OnAdLoadFailedEvent>(AdFormat::Interstitial, AdEventKind::LoadFailed);
  Subscribe<&AdsManager::Interstitial_OnAdDisplayedEvent>(AdFormat::Interstitial, AdEventKind::Displayed);
  Subscribe<&AdsManager::Interstitial_OnAdClickedEvent>(AdFormat::Interstitial, AdEventKind::Clicked);
  Subscribe<&AdsManager::Interstitial_OnAdHiddenEvent>(AdFormat::Interstitial, AdEventKind::Hidden);
  Subscribe<&AdsManager::Interstitial_OnAdDisplayFailedEvent>(AdFormat::Interstitial,
                                                              AdEventKind::DisplayFailed);
  Subscribe<&AdsManager::Interstitial_OnAdRevenuePaidEvent>(AdFormat::Interstitial, AdEventKind::RevenuePaid);
  LoadInterstitial();
}

void AdsManager::InitializeMaxRewardedAds() {
  if (!AdSdk::sdk() || AdSdk::sdk() != subscribedTo_) return;
  Subscribe<&AdsManager::Rewarded_OnAdLoadedEvent>(AdFormat::Rewarded, AdEventKind::Loaded);
  Subscribe<&AdsManager::Rewarded_OnAdLoadFailedEvent>(AdFormat::Rewarded, AdEventKind::LoadFailed);
  Subscribe<&AdsManager::Rewarded_OnAdDisplayedEvent>(AdFormat::Rewarded, AdEventKind::Displayed);
  Subscribe<&AdsManager::Rewarded_OnAdClickedEvent>(AdFormat::Rewarded, AdEventKind::Clicked);
  Subscribe<&AdsManager::Rewarded_OnAdRevenuePaidEvent>(AdFormat::Rewarded, AdEventKind::RevenuePaid);
  Subscribe<&AdsManager::Rewarded_OnAdHiddenEvent>(AdFormat::Rewarded, AdEventKind::Hidden);
  Subscribe<&AdsManager::Rewarded_OnAdDisplayFailedEvent>(AdFormat::Rewarded, AdEventKind::DisplayFailed);
  Subscribe<&AdsManager::Rewarded_OnAdReceivedRewardEvent>(AdFormat::Rewarded, AdEventKind::ReceivedReward);
  LoadRewardedAd();
}

// Looks the SDK up at each call, so a delayed call that fires after the SDK was cleared does
// nothing.
void AdsManager::LoadInterstitial() {
  if (ads::MediationSdk* sdk = AdSdk::sdk()) sdk->LoadInterstitial(maxInterstitialAdsID);
}

void AdsManager::LoadRewardedAd() {
  if (ads::MediationSdk* sdk = AdSdk::sdk()) sdk->LoadRewardedAd(maxRewardedAdsID);
}

// ---- operations ----

void AdsManager::ShowRewardedAds(std::function<void()> callBackFn) {
  if (!GameConstants::canShowAds) return;
  // Stored before readiness is checked, so it replaces the earlier callback even if no ad can be
  // shown. If B asks while A's ad is still running, the reward goes to B.
  _onRewardRecived = std::move(callBackFn);
  ads::MediationSdk* sdk = AdSdk::sdk();
  if (sdk && sdk->IsRewardedAdReady(maxRewardedAdsID)) sdk->ShowRewardedAd(maxRewardedAdsID);
}

void AdsManager::Rewarded_OnAdReceivedRewardEvent(const std::string&, const ads::AdReward&,
                                                  const ads::AdInfo&) {
  LogMaxAds("RewardedAdsID", maxRewardedAdsID);
  if (_onRewardRecived) {
    // A copy: the callback may ask for the next rewarded ad, which replaces the slot.
    std::function<void()> reward = _onRewardRecived;
    // A throwing callback is logged and goes no further, so the next rewarded ad is still
    // requested below.
    try {
      reward();
    } catch (const std::exception& e) {
      Log::Error("Reward callback failed: {}", e.what());
    }
  }
  LoadRewardedAd();
}

void AdsManager::ShowInterstitialAds() {
  if (!GameConstants::canShowAds) return;
  ads::MediationSdk* sdk = AdSdk::sdk();
  if (sdk && sdk->IsInterstitialReady(maxInterstitialAdsID)) sdk->ShowInterstitial(maxInterstitialAdsID);
}

void AdsManager::ShowBannerAds() {
  if (!GameConstants::canShowAds || !GameConstants::isMaxBanner) return;
  if (ads::MediationSdk* sdk = AdSdk::sdk()) sdk->ShowBanner(maxBannerAdsID);
}

void AdsManager::HideBannerAds() {
  // canShowAds is not consulted, so a banner already on screen can still be hidden after ads are
  // switched off.
  if (!GameConstants::isMaxBanner) return;
  if (ads::MediationSdk* sdk = AdSdk::sdk()) sdk->HideBanner(maxBannerAdsID);
}

void AdsManager::UpdateAdsPosition(int maxBannerPos) {
  if (!GameConstants::isMaxBanner) return;
  // Positions count row by row from the top left: 7 is row 7 / 3 = 2, column 7 % 3 = 1, the bottom
  // centre. A 9 gives no position and ends in the error below.
  const auto position = ads::PositionFromNumber(maxBannerPos);
  if (!position) {
    Log::Error("UpdateAdsPosition: banner position {} is not one of 0..8; the banner stays where it is",
               maxBannerPos);
    return;
  }
  if (ads::MediationSdk* sdk = AdSdk::sdk()) sdk->UpdateBannerPosition(maxBannerAdsID, *position);
}

void AdsManager::ShowMRECsAds(int MrecPosition) {
  ads::MediationSdk* sdk = AdSdk::sdk();
  const auto position = ads::PositionFromNumber(MrecPosition);
  // Unlike in UpdateAdsPosition, a bad number does not end the call: 12 is logged and the MREC is
  // still shown, at its old position.
  if (!position)
    Log::Error("ShowMRECsAds: MREC position {} is not one of 0..8; the MREC stays where it is", MrecPosition);
  else if (sdk)
    sdk->UpdateMRecPosition(maxMRECsAdsID, *position);
  if (!GameConstants::canShowAds) return;
  Log::Info("MRECs Show");
  if (sdk) sdk->ShowMRec(maxMRECsAdsID);
}

void AdsManager::HideMRECsAds() {
  Log::Info("MRECs Hide");
  ads::MediationSdk* sdk = AdSdk::sdk();
  if (!sdk) return;
  sdk->HideMRec(maxMRECsAdsID);
  // Requested at hiding time, so the next showing can have a new ad.
  sdk->LoadMRec(maxMRECsAdsID);
}

void AdsManager::Debugging() { Log::Error("Hello World"); }

// Opens the gate that OnApplicationPause reads; Start schedules it with a delay of 2, so an
// earlier resume brings up no app-open ad.
void AdsManager::EnableCanShowAppOpenCheck() {
  Log::Info("Enabling AppOpen Ads");
  GameConstants::canShowAppOpenAd = true;
}

// ---- foreground handling ----

void AdsManager::OnApplicationPause(bool paused) {
  Log::Info("Application Pause ={}", paused ? "True" : "False");
  // A full-screen ad can itself pause and resume the app, so a resume alone does not prove that
  // the player had left; the gate decides.
  if (!paused && GameConstants::canShowAppOpenAd) AppOpenAdManager::ShowAdIfReady();
}

}  // namespace tl
