// A simulated ad network behind the mediation interface: loads fill or fail after a
// latency, full-screen ads pause the app while shown, and a scripted viewer watches,
// closes and clicks. Deterministic for a given seed and call order in manual time.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/ads/MediationSdk.h"

namespace tl::ads {

struct FormatSettings {
  double loadLatency = 1.0;  // seconds from load request to Loaded / LoadFailed
  double fillRate = 1.0;     // 0..1, chance that a load fills
  double revenue = 0.001;    // US dollars per impression
};

// What the simulated viewer does with a full-screen ad.
struct ViewerSettings {
  bool watchToEnd = true;     // false: closes early, so a rewarded ad grants no reward
  double watchSeconds = 5.0;  // seconds from Displayed to Hidden
  bool clicks = false;        // clicks every ad it sees (full-screen: halfway through)
};

// Settings of the simulated network; JSON keys are the field names, formats by FormatName().
struct SimulatedNetworkSettings {
  std::uint64_t seed = 1;
  double initLatency = 0.5;  // seconds from InitializeSdk to the "initialised" event
  std::vector<std::string> networkNames = {"AdMob",          "AdMob Exchange", "admob-bidding",
                                           "Lumen Exchange", "Pixelharbor",    "Brightcast"};
  ViewerSettings viewer;
  std::array<FormatSettings, kAdFormatCount> formats = {{
      {1.0, 1.0, 0.0004},  // banner
      {1.0, 0.9, 0.001},   // mrec
      {2.0, 0.9, 0.008},   // interstitial
      {2.0, 0.9, 0.012},   // rewarded
      {1.5, 0.9, 0.005},   // appOpen
  }};

  /// Settings of one format.
  FormatSettings& Format(AdFormat f) { return formats[static_cast<int>(f)]; }
  /// Settings of one format.
  const FormatSettings& Format(AdFormat f) const { return formats[static_cast<int>(f)]; }
};

/// Changes any subset of fields from a JSON object such as {"viewer": {"watchToEnd": false}};
/// throws AdSettingsError naming the first unknown, mistyped or out-of-range field and changes nothing.
void ApplyNetworkSettings(SimulatedNetworkSettings& settings, const nlohmann::json& changes);

/// Defaults overlaid with the "ads" object of a settings file (defaults if it has none); throws
/// AdSettingsError.
SimulatedNetworkSettings LoadNetworkSettings(const std::filesystem::path& file);

// One SDK call or reported event, for the headless trace. Never holds the raw SDK key.
struct AdTrace {
  double time = 0.0;  // network seconds
  std::string kind;   // "call" or "event"
  std::string
      name;  // operation name ("LoadInterstitial") or EventName() / "Initialised" / "ApplicationPause"
  std::optional<AdFormat> format;
  std::string adUnitId;
  nlohmann::json details = nlohmann::json::object();
};

/// The trace as one JSON object: {"time", "kind", "name", "format"?, "adUnitId"?, "details"}.
nlohmann::json ToJson(const AdTrace& trace);

// State of a banner or MREC view, for an overlay to draw.
struct AdViewState {
  bool exists = false;
  bool visible = false;
  bool loaded = false;
  AdPosition position = AdPosition::BottomCentre;
  std::string networkName;
};

// The simulated network. It owns a worker thread that delivers every event, the
// "initialised" event and the application pause hook, in the order they were reported.
//
// Manual time (headless): time moves only by Advance(); reports that fall due are applied
// inside Advance() or Flush() on the caller's thread (so IsReady and the trace depend only on
// the call sequence) and then delivered on the worker thread; Flush() waits for delivery.
// Wall-clock time (windowed): the worker thread applies and delivers reports when they fall due.
//
// Full-screen show of a ready ad reports, in order: pause hook (true), Displayed, RevenuePaid,
// Clicked (if the viewer clicks, halfway), ReceivedReward (rewarded, watched to the end),
// Hidden, pause hook (false). Banner and MREC report Loaded / LoadFailed and, each time a
// loaded view becomes visible (or a visible view loads), RevenuePaid and Clicked if the viewer clicks.
// Loads before initialisation, and loads while one is in flight or an ad is ready, are ignored (traced).
class SimulatedAdNetwork final : public MediationSdk {
 public:
  enum class Clock { Manual, WallClock };

  /// Starts the worker thread; manual time starts at 0 s.
  explicit SimulatedAdNetwork(SimulatedNetworkSettings settings = {}, Clock clock = Clock::Manual);
  /// Stops the worker thread; undelivered reports are dropped. Do not destroy from a listener.
  ~SimulatedAdNetwork() override;
  SimulatedAdNetwork(const SimulatedAdNetwork&) = delete;
  SimulatedAdNetwork& operator=(const SimulatedAdNetwork&) = delete;

  void SetSdkKey(const Secret& sdkKey) override;
  void InitializeSdk() override;
  void CreateBanner(const std::string& adUnitId, AdPosition position) override;
  void ShowBanner(const std::string& adUnitId) override;
  void HideBanner(const std::string& adUnitId) override;
  void UpdateBannerPosition(const std::string& adUnitId, AdPosition position) override;
  void CreateMRec(const std::string& adUnitId, AdPosition position) override;
  void LoadMRec(const std::string& adUnitId) override;
  void ShowMRec(const std::string& adUnitId) override;
  void HideMRec(const std::string& adUnitId) override;
  void UpdateMRecPosition(const std::string& adUnitId, AdPosition position) override;
  void LoadInterstitial(const std::string& adUnitId) override;
  bool IsInterstitialReady(const std::string& adUnitId) override;
  void ShowInterstitial(const std::string& adUnitId) override;
  void LoadRewardedAd(const std::string& adUnitId) override;
  bool IsRewardedAdReady(const std::string& adUnitId) override;
  void ShowRewardedAd(const std::string& adUnitId) override;
  void LoadAppOpenAd(const std::string& adUnitId) override;
  bool IsAppOpenAdReady(const std::string& adUnitId) override;
  void ShowAppOpenAd(const std::string& adUnitId) override;
  ListenerId AddInitialisedListener(std::function<void()> listener) override;
  ListenerId AddListener(AdFormat format, AdEventKind kind, AdListener listener) override;
  void RemoveListener(ListenerId id) override;

  /// Changes any subset of settings (the object a script sends under "ads"); a "seed" reseeds; throws
  /// AdSettingsError, changing nothing.
  void ApplySettings(const nlohmann::json& changes);
  /// A copy of the current settings.
  SimulatedNetworkSettings Settings() const;

  /// Sets the application pause hook: true when a full-screen ad covers the app, false when it closes; runs
  /// on the worker thread.
  void SetApplicationPauseHook(std::function<void(bool paused)> hook);
  /// Sets the observer of every call and report; calls are serialised, reports are seen when applied (before
  /// delivery).
  void SetObserver(std::function<void(const AdTrace&)> observer);

  /// Manual time only: moves network time on by seconds (>= 0) and applies the reports now due.
  void Advance(double seconds);
  /// Blocks until every report due by now has been delivered to listeners; returns at once on the worker
  /// thread.
  void Flush();
  /// Network time in seconds (manual: the sum of Advance calls; wall clock: since construction).
  double Now() const;

  /// State of a banner or MREC view.
  AdViewState View(AdFormat format, const std::string& adUnitId) const;
  /// The viewer closes the full-screen ad on screen now: Hidden (a rewarded ad closed before its end
  /// earns nothing), then the pause hook (false). False when none shows.
  bool CloseFullScreen();
  /// The full-screen format on screen, if any.
  std::optional<AdFormat> ShowingFullScreen() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tl::ads
