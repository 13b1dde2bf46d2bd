#include "game/monetisation/AdSdk.h"

#include "engine/frame/Engine.h"
#include "engine/input/Input.h"
#include "engine/platform/Platform.h"
#include "engine/replay/ReplayLog.h"
#include "engine/time/Time.h"
#include "engine/ui/UI.h"
#include "game/monetisation/AdPlacement.h"
#include "game/monetisation/ReplayableAds.h"

namespace tl {
namespace {

struct Installed {
  std::shared_ptr<ReplayableSdk> sdk;  // the network as the game sees it
  std::shared_ptr<ads::SimulatedAdNetwork> simulated;
  ads::SimulatedAdNetwork::Clock clock = ads::SimulatedAdNetwork::Clock::Manual;
  ads::AdBuildSettings settings;
  std::function<void(const ads::AdTrace&)> observer;
  bool systemInstalled = false;
};

Installed& State() {
  static Installed s;
  return s;
}

// Manual time: the network's reports fall due from the frame time and are delivered
// (and posted to the main-thread queue) before that queue runs at step 2.
void StepNetwork() {
  Installed& s = State();
  if (ReplayLog::playing()) {
    if (s.sdk) s.sdk->DeliverRecorded();  // the recorded reports, where the network's own arrive
    return;
  }
  if (!s.simulated || s.clock != ads::SimulatedAdNetwork::Clock::Manual) return;
  s.simulated->Advance(Time::unscaledDeltaTime());
  s.simulated->Flush();
}

// The banner's strip is the UI's to keep clear from the moment the banner is shown, loaded
// or not, so the game's buttons do not jump when it fills.
void KeepBannerClear() {
  Installed& s = State();
  int shown = 0;  // 0: none, else 1 + its position
  if (s.simulated && !ReplayLog::playing())
    if (const auto banner = s.simulated->View(ads::AdFormat::Banner, s.settings.maxBannerAdsID);
        banner.visible)
      shown = 1 + int(banner.position);
  shown = ReplayLog::Answer(Question::BannerShown, shown);
  ScreenInsets insets;
  if (const auto position = ads::PositionFromNumber(shown - 1); shown > 0 && position)
    insets = BannerInsets(*position, {Screen::width, Screen::height});
  if (!(UI::insets() == insets)) UI::SetInsets(insets);
}

void InstallFrameSystem() {
  Installed& s = State();
  if (s.systemInstalled) return;
  s.systemInstalled = true;
  // In the device stage: the network runs on the frame clock while the game is paused.
  Engine::AddSystem(Stage::Device, "ad network", StepNetwork, 100);
  Engine::AddSystem(Stage::Device, "ad banner strip", KeepBannerClear, 110);
}

}  // namespace

void AdSdk::Install(std::shared_ptr<ads::MediationSdk> sdk, ads::AdBuildSettings settings) {
  Installed& s = State();
  if (s.simulated) s.simulated->SetObserver({});
  s.simulated = std::dynamic_pointer_cast<ads::SimulatedAdNetwork>(sdk);
  s.sdk = sdk ? std::make_shared<ReplayableSdk>(std::move(sdk)) : nullptr;
  s.settings = std::move(settings);
  if (s.simulated && s.observer) s.simulated->SetObserver(s.observer);
}

std::shared_ptr<ads::SimulatedAdNetwork> AdSdk::InstallSimulated(ads::AdBuildSettings settings,
                                                                 ads::SimulatedNetworkSettings network,
                                                                 ads::SimulatedAdNetwork::Clock clock) {
  auto net = std::make_shared<ads::SimulatedAdNetwork>(std::move(network), clock);
  // A full-screen ad covers the app as the device would: the platform delivers the
  // pause and resume at the start of a frame (the hook runs on the network's thread).
  net->SetApplicationPauseHook([](bool paused) { Application::NotifyPause(paused); });
  Install(net, std::move(settings));
  State().clock = clock;
  InstallFrameSystem();
  return net;
}

std::shared_ptr<ads::SimulatedAdNetwork> AdSdk::InstallSimulated(const std::filesystem::path& settingsFile,
                                                                 ads::SimulatedAdNetwork::Clock clock) {
  ads::AdBuildSettings build = ads::LoadAdBuildSettings(settingsFile);
  ads::SimulatedNetworkSettings network = ads::LoadNetworkSettings(settingsFile);
  return InstallSimulated(std::move(build), std::move(network), clock);
}

void AdSdk::Clear() {
  Installed& s = State();
  UI::SetInsets({});
  if (s.simulated) s.simulated->SetObserver({});
  s.simulated.reset();
  s.sdk.reset();
  s.settings = {};
}

ads::MediationSdk* AdSdk::sdk() { return State().sdk.get(); }
ads::SimulatedAdNetwork* AdSdk::simulated() { return State().simulated.get(); }
const ads::AdBuildSettings& AdSdk::settings() { return State().settings; }

void AdSdk::SetTraceObserver(std::function<void(const ads::AdTrace&)> observer) {
  Installed& s = State();
  s.observer = std::move(observer);
  if (s.simulated) s.simulated->SetObserver(s.observer);
}

}  // namespace tl
