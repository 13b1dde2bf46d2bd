#pragma once
// A game world with the ad manager on a simulated network in manual time, in-memory
// analytics and preferences, and a record of every SDK call and event.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/frame/Engine.h"
#include "engine/log/Log.h"
#include "engine/objects/GameObject.h"
#include "engine/prefs/Preferences.h"
#include "engine/time/Time.h"
#include "game/GameTypes.h"
#include "game/core/GameConstants.h"
#include "game/core/Services.h"
#include "game/monetisation/AdPanels.h"
#include "game/monetisation/AdSdk.h"
#include "game/monetisation/AdsManager.h"
#include "services/analytics/EventAnalytics.h"

namespace tl::test {

inline ads::AdBuildSettings TestAdSettings() {
  ads::AdBuildSettings s;
  s.sdkKey = ads::Secret(std::string(86, 'K'));
  s.maxBannerAdsID = "banner-unit";
  s.maxMRECsAdsID = "mrec-unit";
  s.maxInterstitialAdsID = "inter-unit";
  s.maxRewardedAdsID = "rewarded-unit";
  s.AppOpenAdUnitId = "appopen-unit";
  return s;
}

// Every format fills after 1 s; the viewer watches 5 s to the end; one network name.
inline ads::SimulatedNetworkSettings FastNetwork() {
  ads::SimulatedNetworkSettings s;
  s.initLatency = 0.5;
  s.networkNames = {"Brightcast"};
  for (auto& f : s.formats) f = {1.0, 1.0, 0.01};
  return s;
}

struct AdsFixture : ::testing::Test {
  static constexpr double kFrame = 1.0 / 60;

  std::shared_ptr<analytics::MemoryEventRecorder> recorder =
      std::make_shared<analytics::MemoryEventRecorder>();
  std::shared_ptr<ads::SimulatedAdNetwork> net;
  std::vector<ads::AdTrace> trace;

  void SetUp() override {
    Log::SetEcho(false);
    Engine::Reset();
    Log::ClearRecent();
    trace.clear();
    recorder->Clear();
    RegisterGameTypes();
    Preferences::OpenInMemory();
    Services::Install(std::make_shared<analytics::EventAnalytics>(recorder), nullptr, nullptr);
    MRECs_AdsPanel::SetLevel(nullptr, nullptr);
  }

  void TearDown() override {
    Engine::Reset();
    AdSdk::SetTraceObserver({});
    AdSdk::Clear();
    net.reset();
    Services::Clear();
    MRECs_AdsPanel::SetLevel(nullptr, nullptr);
  }

  /// Installs the network and places the ad manager, as the splash scene does.
  AdsManager& StartAds(ads::SimulatedNetworkSettings network = FastNetwork()) {
    net = AdSdk::InstallSimulated(TestAdSettings(), std::move(network));
    AdSdk::SetTraceObserver([this](const ads::AdTrace& t) { trace.push_back(t); });
    GameObject* host = GameObject::Create("AdsManager");
    return *host->AddComponent<AdsManager>();
  }

  /// Starts ads and runs until every format has loaded once (3 s).
  AdsManager& StartAdsLoaded(ads::SimulatedNetworkSettings network = FastNetwork()) {
    AdsManager& m = StartAds(std::move(network));
    Run(3.0);
    return m;
  }

  /// Runs frames for seconds of game time.
  void Run(double seconds) {
    const int frames = int(seconds / kFrame + 0.5);
    for (int i = 0; i < frames; ++i) Engine::Tick(kFrame);
  }

  /// Runs frames until pred holds (at most limit seconds); returns whether it held.
  template <typename P>
  bool RunUntil(P pred, double limit = 30) {
    for (double t = 0; t < limit; t += kFrame) {
      if (pred()) return true;
      Engine::Tick(kFrame);
    }
    return pred();
  }

  /// Trace entries of one kind and name, optionally of one format.
  std::vector<ads::AdTrace> Traced(const std::string& kind, const std::string& name,
                                   std::optional<ads::AdFormat> format = std::nullopt) const {
    std::vector<ads::AdTrace> out;
    for (const auto& t : trace)
      if (t.kind == kind && t.name == name && (!format || t.format == format)) out.push_back(t);
    return out;
  }
  size_t Calls(const std::string& name) const { return Traced("call", name).size(); }

  /// Names of the analytics events sent so far.
  std::vector<std::string> EventNames() const {
    std::vector<std::string> names;
    for (const auto& e : recorder->Events()) names.push_back(e.name);
    return names;
  }
  size_t CountEvents(const std::string& name) const {
    size_t n = 0;
    for (const auto& e : recorder->Events()) n += e.name == name;
    return n;
  }

  bool LogHas(std::string_view text) const {
    for (const auto& l : Log::Recent())
      if (l.text == text) return true;
    return false;
  }
};

}  // namespace tl::test
