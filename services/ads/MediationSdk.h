// The ad-mediation layer the game talks to: formats, events, the SDK interface and
// the build settings (SDK key, ad-unit identifiers) it is configured with.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tl::ads {

enum class AdFormat { Banner, MRec, Interstitial, Rewarded, AppOpen };
inline constexpr int kAdFormatCount = 5;

/// Format name as the ad-information record carries it: "banner", "mrec", "interstitial", "rewarded",
/// "appOpen".
std::string_view FormatName(AdFormat format);

// Screen placement of a banner or MREC view; the numbers are what scene data stores.
enum class AdPosition {
  TopLeft = 0,
  TopCentre = 1,
  TopRight = 2,
  Centred = 3,
  CentreLeft = 4,
  CentreRight = 5,
  BottomLeft = 6,
  BottomCentre = 7,
  BottomRight = 8,
};

/// Position for a stored number 0..8; none for anything else.
std::optional<AdPosition> PositionFromNumber(int number);

enum class AdEventKind {
  Loaded,
  LoadFailed,
  Displayed,
  DisplayFailed,
  Clicked,
  Hidden,
  RevenuePaid,
  ReceivedReward,  // rewarded only
  Expanded,
  Collapsed,  // banner and MREC; the simulated network never reports them
};

/// Event name as traces write it: "Loaded", "LoadFailed", ..., "Collapsed".
std::string_view EventName(AdEventKind kind);

// Ad-information record carried by every event.
struct AdInfo {
  std::string networkName;  // empty when nothing was loaded
  std::string adUnitIdentifier;
  std::string format;    // FormatName()
  double revenue = 0.0;  // US dollars
};

// Error record of LoadFailed and DisplayFailed.
struct AdError {
  static constexpr int kNoFill = 204;
  static constexpr int kNotReady = 1001;        // show asked with no ad loaded
  static constexpr int kFullScreenBusy = 1002;  // another full-screen ad is on screen
  int code = 0;
  std::string message;
};

// Reward record of ReceivedReward; the game does not read it.
struct AdReward {
  std::string label;
  int amount = 0;
};

struct AdEvent {
  AdFormat format = AdFormat::Banner;
  AdEventKind kind = AdEventKind::Loaded;
  std::string adUnitId;
  AdInfo info;
  AdError error;    // LoadFailed, DisplayFailed
  AdReward reward;  // ReceivedReward
};

using AdListener = std::function<void(const AdEvent&)>;
using ListenerId = std::uint64_t;

/// Masked form of a secret for logs and traces: "****" and its length, none of its characters.
std::string MaskSecret(std::string_view secret);

// A secret string (the SDK key). It has no stream or fmt output on purpose, so it
// cannot be logged by accident; use Masked() for logs and Reveal() only to hand it over.
class Secret {
 public:
  Secret() = default;
  /// Wraps a secret value.
  explicit Secret(std::string value) : value_(std::move(value)) {}
  /// The clear value; pass it to the SDK and nowhere else.
  const std::string& Reveal() const { return value_; }
  /// The masked form, safe for logs and traces.
  std::string Masked() const { return MaskSecret(value_); }
  /// True when no value is set.
  bool Empty() const { return value_.empty(); }

 private:
  std::string value_;
};

// The mediation SDK as the game's ad manager uses it. Every operation is called on the
// game's main thread and returns at once; results arrive as events.
//
// Threads: listeners run on the SDK's own thread (for the simulated network, its worker
// thread), never on the caller's. A listener that touches game state must post the work
// to the main-thread queue. Listeners may call the SDK's operations.
class MediationSdk {
 public:
  virtual ~MediationSdk() = default;

  /// Gives the SDK the account key; call before InitializeSdk.
  virtual void SetSdkKey(const Secret& sdkKey) = 0;
  /// Starts initialisation (no list of ad units); one "initialised" event follows when ready.
  virtual void InitializeSdk() = 0;

  /// Creates a hidden banner view at a position; the SDK loads it without a further request.
  virtual void CreateBanner(const std::string& adUnitId, AdPosition position) = 0;
  /// Makes the banner view visible.
  virtual void ShowBanner(const std::string& adUnitId) = 0;
  /// Makes the banner view invisible.
  virtual void HideBanner(const std::string& adUnitId) = 0;
  /// Moves the banner view.
  virtual void UpdateBannerPosition(const std::string& adUnitId, AdPosition position) = 0;

  /// Creates a hidden MREC view at a position; nothing is loaded until LoadMRec.
  virtual void CreateMRec(const std::string& adUnitId, AdPosition position) = 0;
  /// Fetches an ad into the MREC view.
  virtual void LoadMRec(const std::string& adUnitId) = 0;
  /// Makes the MREC view visible.
  virtual void ShowMRec(const std::string& adUnitId) = 0;
  /// Makes the MREC view invisible.
  virtual void HideMRec(const std::string& adUnitId) = 0;
  /// Moves the MREC view.
  virtual void UpdateMRecPosition(const std::string& adUnitId, AdPosition position) = 0;

  /// Fetches one interstitial; Loaded or LoadFailed follows.
  virtual void LoadInterstitial(const std::string& adUnitId) = 0;
  /// True when a loaded interstitial can be shown now.
  virtual bool IsInterstitialReady(const std::string& adUnitId) = 0;
  /// Shows the interstitial (no placement, no custom data); Displayed...Hidden or DisplayFailed follows.
  virtual void ShowInterstitial(const std::string& adUnitId) = 0;

  /// Fetches one rewarded ad; Loaded or LoadFailed follows.
  virtual void LoadRewardedAd(const std::string& adUnitId) = 0;
  /// True when a loaded rewarded ad can be shown now.
  virtual bool IsRewardedAdReady(const std::string& adUnitId) = 0;
  /// Shows the rewarded ad (no placement, no custom data); Displayed, ReceivedReward when earned, Hidden, or
  /// DisplayFailed.
  virtual void ShowRewardedAd(const std::string& adUnitId) = 0;

  /// Fetches one app-open ad; Loaded or LoadFailed follows.
  virtual void LoadAppOpenAd(const std::string& adUnitId) = 0;
  /// True when a loaded app-open ad can be shown now.
  virtual bool IsAppOpenAdReady(const std::string& adUnitId) = 0;
  /// Shows the app-open ad (no placement, no custom data); Displayed...Hidden or DisplayFailed follows.
  virtual void ShowAppOpenAd(const std::string& adUnitId) = 0;

  /// Adds a listener for the "initialised" event; runs on the SDK's thread.
  virtual ListenerId AddInitialisedListener(std::function<void()> listener) = 0;
  /// Adds a listener for one event of one format; listeners run in the order added, on the SDK's thread.
  virtual ListenerId AddListener(AdFormat format, AdEventKind kind, AdListener listener) = 0;
  /// Removes a listener; an event already being delivered may still reach it.
  virtual void RemoveListener(ListenerId id) = 0;
};

// A settings file or value that cannot be used; the message names the field and the fix.
struct AdSettingsError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Build settings of the ad layer. Field names are the ad manager's own.
struct AdBuildSettings {
  Secret sdkKey;
  std::string maxBannerAdsID;
  std::string maxMRECsAdsID;
  std::string maxInterstitialAdsID;
  std::string maxRewardedAdsID;
  std::string AppOpenAdUnitId;
};

// Reads an environment variable; none when unset or empty.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

/// The process environment (std::getenv); empty values count as unset.
std::optional<std::string> ProcessEnvironment(const char* name);

/// Reads the "adMediation" object of a settings file (sdkKey, maxBannerAdsID, maxMRECsAdsID,
/// maxInterstitialAdsID, maxRewardedAdsID, AppOpenAdUnitId); each value is overridden by
/// TL_ADS_SDK_KEY, TL_ADS_BANNER_ID, TL_ADS_MREC_ID, TL_ADS_INTERSTITIAL_ID,
/// TL_ADS_REWARDED_ID, TL_ADS_APP_OPEN_ID when set. A missing file is fine if the environment
/// supplies every value. Throws AdSettingsError naming what is missing or malformed; its
/// messages never contain the key or the file's text.
AdBuildSettings LoadAdBuildSettings(const std::filesystem::path& file,
                                    const EnvLookup& env = ProcessEnvironment);

}  // namespace tl::ads
