#pragma once
// The ad SDK the game's ad manager talks to, with the build settings it was set up
// with (SDK key, ad-unit identifiers). The front-end installs it; tests install a
// simulated network of their own. With nothing installed the game shows no ads.
//
// Threads: install, clear and read on the main thread. SDK events arrive on the SDK's
// own thread; ad components subscribe through SubscribeOnMainThread, which hands every
// event to the main-thread queue before the handler runs.
#include <filesystem>
#include <functional>
#include <memory>

#include "engine/objects/Ref.h"
#include "engine/time/MainThread.h"
#include "services/ads/MediationSdk.h"
#include "services/ads/SimulatedAdNetwork.h"

namespace tl {

class AdSdk {
 public:
  AdSdk() = delete;

  /// Installs the SDK (null: no ads) and the build settings; replaces what was there.
  static void Install(std::shared_ptr<ads::MediationSdk> sdk, ads::AdBuildSettings settings);
  /// Creates a simulated network, routes its pause hook to the platform's pause and resume
  /// (Application::NotifyPause) and installs it. In manual time the network is moved on every frame (in the
  /// device stage, before the main-thread queue runs) by the unscaled frame time, so ads keep running while
  /// game time stands still (time scale 0, or the app paused by the ad itself).
  static std::shared_ptr<ads::SimulatedAdNetwork> InstallSimulated(
      ads::AdBuildSettings settings, ads::SimulatedNetworkSettings network = {},
      ads::SimulatedAdNetwork::Clock clock = ads::SimulatedAdNetwork::Clock::Manual);
  /// The same, with both kinds of settings read from a settings file (and the TL_ADS_*
  /// environment overrides); throws ads::AdSettingsError naming what is wrong.
  static std::shared_ptr<ads::SimulatedAdNetwork> InstallSimulated(
      const std::filesystem::path& settingsFile,
      ads::SimulatedAdNetwork::Clock clock = ads::SimulatedAdNetwork::Clock::Manual);
  /// Drops the SDK and the settings.
  static void Clear();

  /// The installed SDK, or nullptr.
  static ads::MediationSdk* sdk();
  /// The installed simulated network, or nullptr when none (or another SDK) is installed.
  static ads::SimulatedAdNetwork* simulated();
  /// The build settings installed with the SDK (empty values when none).
  static const ads::AdBuildSettings& settings();

  /// Sets the observer of every call and event of the simulated network (the trace writer);
  /// kept across installs. Runs on the main thread in manual time, on the network's thread
  /// with the wall clock. Pass an empty function to stop.
  static void SetTraceObserver(std::function<void(const ads::AdTrace&)> observer);

  /// Subscribes `handler` to one event of one format; each event is posted to the main thread
  /// and the handler runs there only while `owner` still exists. Returns the listener id.
  template <typename C>
  static ads::ListenerId SubscribeOnMainThread(ads::MediationSdk& sdk, ads::AdFormat format,
                                               ads::AdEventKind kind, C& owner,
                                               void (*handler)(C&, const ads::AdEvent&)) {
    Ref<C> self(owner);  // a handle only; it is resolved on the main thread
    return sdk.AddListener(format, kind, [self, handler](const ads::AdEvent& event) {
      MainThread::Post([self, handler, event] {
        if (C* c = self.get()) handler(*c, event);
      });
    });
  }
};

}  // namespace tl
