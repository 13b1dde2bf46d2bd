/*
 * Drives a simulated ad network through loads, shows, views and early closes, and compares what it
 * delivers with exact ordered logs. The fixture routes listeners and the pause hook into a shared
 * Recorder, then initialises the network. From there a test requests something, moves manual time
 * with Step, and reads only what arrived in that step. Free-standing tests build their own network
 * to check repeatable traces, wall-clock loading and masking of the SDK key.
 */
#include "services/ads/SimulatedAdNetwork.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include "tests/support/Json.h"

namespace tl::test {
using namespace tl::ads;  // the layer under test, unqualified
namespace {

const std::string kUnit = "unit-under-test";

// Everything the network hands back, in delivery order, with the thread it came on.
struct Recorder {
  // Callbacks may run on the network's thread while the test thread reads, so Add and Take lock.
  // Tests that read events or threads directly do so after a Flush.
  std::mutex mu;
  std::vector<std::string> log;
  // Take leaves this list alone, so after a Step back() is still the latest ad event, with its
  // error and info.
  std::vector<AdEvent> events;
  std::set<std::thread::id> threads;

  // The event is null for entries that are not ad events, such as pauses and initialisation.
  // Otherwise it is copied, so it can be read after the callback has returned.
  void Add(std::string entry, const AdEvent* event = nullptr) {
    std::lock_guard lk(mu);
    log.push_back(std::move(entry));
    if (event) events.push_back(*event);
    threads.insert(std::this_thread::get_id());
  }
  std::vector<std::string> Take() {
    std::lock_guard lk(mu);
    // The log is handed over and left empty under one lock, so an entry is returned once and none
    // is lost between reading and clearing.
    return std::exchange(log, {});
  }
};

// Timings the tests below count on: 0.5 s to initialise, 2.0 s for a load, and an ad watched to
// its end at 5.0 s without a click. Loads always fill, and an ad earns 0.25. These times are exact
// in binary, so steps such as 1.75 + 0.25 land exactly on 2.0.
SimulatedNetworkSettings TestSettings() {
  SimulatedNetworkSettings s;
  s.seed = 7;
  s.initLatency = 0.5;
  for (auto& f : s.formats) f = FormatSettings{2.0, 1.0, 0.25};
  s.viewer = ViewerSettings{true, 5.0, false};
  return s;
}

class AdsNetwork : public ::testing::Test {
 protected:
  void Start(SimulatedNetworkSettings settings = TestSettings()) {
    net = std::make_unique<SimulatedAdNetwork>(std::move(settings));
    for (int f = 0; f < kAdFormatCount; ++f) {
      // The cast loop relies on the kinds being numbered from 0 up to Collapsed; a kind numbered
      // after it would go unrecorded.
      for (int k = 0; k <= static_cast<int>(AdEventKind::Collapsed); ++k) {
        net->AddListener(static_cast<AdFormat>(f), static_cast<AdEventKind>(k), [this](const AdEvent& e) {
          rec.Add(std::string(FormatName(e.format)) + " " + std::string(EventName(e.kind)), &e);
        });
      }
    }
    net->AddInitialisedListener([this] { rec.Add("initialised"); });
    net->SetApplicationPauseHook([this](bool paused) { rec.Add(paused ? "pause true" : "pause false"); });
    net->SetSdkKey(Secret("test-key-0123456789"));
    // Listeners are registered before this call so that the initialised notice is not missed. The
    // Advance that follows equals initLatency in TestSettings; settings with a longer one would
    // fail the assertion below. That assertion also needs an empty log on entry.
    net->InitializeSdk();
    net->Advance(0.5);
    net->Flush();
    ASSERT_EQ(rec.Take(), std::vector<std::string>{"initialised"});
  }

  // Advances manual time and returns what was delivered meanwhile.
  std::vector<std::string> Step(double seconds) {
    // Advance moves the clock and Flush waits until the resulting callbacks have run. Without the
    // Flush, Take could return before they had logged anything. Step(0.0) passes no time and just
    // collects what is already due.
    net->Advance(seconds);
    net->Flush();
    return rec.Take();
  }

  void LoadRewarded() {
    net->LoadRewardedAd(kUnit);
    ASSERT_EQ(Step(2.0), std::vector<std::string>{"rewarded Loaded"});
  }

  // Members are destroyed in reverse order, so the network goes first, while the recorder its
  // callbacks write to still exists. Keep this order.
  Recorder rec;
  std::unique_ptr<SimulatedAdNetwork> net;
};

using Log = std::vector<std::string>;

TEST_F(AdsNetwork, LoadFillsOrFailsOnlyAfterItsLatency) {
  struct Case {
    double fillRate;
    std::string event;
    bool ready;
  };
  for (const Case& c :
       {Case{1.0, "interstitial Loaded", true}, Case{0.0, "interstitial LoadFailed", false}}) {
    SCOPED_TRACE(c.event);
    rec.Take();
    auto s = TestSettings();
    s.Format(AdFormat::Interstitial).fillRate = c.fillRate;
    Start(s);
    net->LoadInterstitial(kUnit);
    // 1.75 s is short of the 2.0 s latency, so neither outcome may show yet; the next 0.25 s
    // reaches it exactly.
    EXPECT_EQ(Step(1.75), Log{});
    EXPECT_FALSE(net->IsInterstitialReady(kUnit));
    EXPECT_EQ(Step(0.25), Log{c.event});
    EXPECT_EQ(net->IsInterstitialReady(kUnit), c.ready);

    const AdEvent& e = rec.events.back();
    EXPECT_EQ(e.adUnitId, kUnit);
    EXPECT_EQ(e.info.adUnitIdentifier, kUnit);
    EXPECT_EQ(e.info.format, "interstitial");
    if (c.ready) {
      EXPECT_NE(std::find(s.networkNames.begin(), s.networkNames.end(), e.info.networkName),
                s.networkNames.end());
      EXPECT_DOUBLE_EQ(e.info.revenue, 0.25);
    } else {
      EXPECT_EQ(e.error.code, AdError::kNoFill);
    }
    rec.events.clear();
  }
}

TEST_F(AdsNetwork, LoadsBeforeInitialisationOrWhileLoadingAreIgnored) {
  SimulatedAdNetwork early(TestSettings());
  std::vector<std::string> calls;
  early.SetObserver([&](const AdTrace& t) {
    if (t.kind == "call") calls.push_back(t.name + ":" + t.details.value("ignored", ""));
  });
  early.SetSdkKey(Secret("k"));
  early.LoadRewardedAd(kUnit);
  early.Advance(10.0);
  EXPECT_FALSE(early.IsRewardedAdReady(kUnit));
  // calls[0] comes from SetSdkKey, so the load is at index 1. A call whose details have no
  // "ignored" entry would read "LoadRewardedAd:" here.
  EXPECT_EQ(calls[1], "LoadRewardedAd:not initialised");

  Start();
  net->LoadRewardedAd(kUnit);
  // The second request finds the first still in flight and is dropped, so only one Loaded arrives.
  net->LoadRewardedAd(kUnit);
  EXPECT_EQ(Step(2.0), Log{"rewarded Loaded"});
}

TEST_F(AdsNetwork, WatchedRewardedAdPausesAppAroundDisplayedRewardHidden) {
  Start();
  LoadRewarded();
  net->ShowRewardedAd(kUnit);
  EXPECT_FALSE(net->IsRewardedAdReady(kUnit));  // the shown ad is used up at once
  EXPECT_EQ(Step(0.0), (Log{"pause true", "rewarded Displayed", "rewarded RevenuePaid"}));
  EXPECT_EQ(net->ShowingFullScreen(), AdFormat::Rewarded);
  EXPECT_EQ(Step(4.75), Log{});
  // 4.75 + 0.25 reaches the 5.0 s watch time. The reward must come before Hidden, and the app
  // resumes last.
  EXPECT_EQ(Step(0.25), (Log{"rewarded ReceivedReward", "rewarded Hidden", "pause false"}));
  EXPECT_EQ(net->ShowingFullScreen(), std::nullopt);
}

TEST_F(AdsNetwork, ViewerClosingEarlyGetsNoRewardAndClicksHalfway) {
  Start();
  LoadRewarded();
  // The settings change after the load but still govern the show. With watchSeconds 1.0 the click
  // falls at 0.5 and the ad closes at 1.0, with no reward because watchToEnd is false.
  net->ApplySettings({{"viewer", {{"watchToEnd", false}, {"watchSeconds", 1.0}, {"clicks", true}}}});
  net->ShowRewardedAd(kUnit);
  EXPECT_EQ(Step(0.0), (Log{"pause true", "rewarded Displayed", "rewarded RevenuePaid"}));
  EXPECT_EQ(Step(0.5), Log{"rewarded Clicked"});
  EXPECT_EQ(Step(0.5), (Log{"rewarded Hidden", "pause false"}));
}

TEST_F(AdsNetwork, PlayerClosingBeforeTheEndGetsNoRewardAndNothingLateArrives) {
  Start();
  LoadRewarded();
  net->ApplySettings({{"viewer", {{"clicks", true}}}});
  EXPECT_FALSE(net->CloseFullScreen());  // nothing on screen
  net->ShowRewardedAd(kUnit);
  EXPECT_EQ(Step(0.0), (Log{"pause true", "rewarded Displayed", "rewarded RevenuePaid"}));
  // With a 5.0 s watch time the click would fall at 2.5 s, so closing at 2.0 s comes before click,
  // reward and hide alike. The 10 s step further down passes all those times and must deliver
  // nothing.
  EXPECT_EQ(Step(2.0), Log{});
  EXPECT_TRUE(net->CloseFullScreen());
  EXPECT_EQ(net->ShowingFullScreen(), std::nullopt);
  EXPECT_EQ(Step(0.0), (Log{"rewarded Hidden", "pause false"}));
  EXPECT_EQ(Step(10.0), Log{});  // the watched-to-end reward, click and hide never come
}

TEST_F(AdsNetwork, ShowWithoutReadyAdReportsDisplayFailedAndDoesNotPause) {
  Start();
  const struct {
    AdFormat format;
    void (SimulatedAdNetwork::*show)(const std::string&);
  } cases[] = {{AdFormat::Interstitial, &SimulatedAdNetwork::ShowInterstitial},
               {AdFormat::Rewarded, &SimulatedAdNetwork::ShowRewardedAd},
               {AdFormat::AppOpen, &SimulatedAdNetwork::ShowAppOpenAd}};
  for (const auto& c : cases) {
    (net.get()->*c.show)(kUnit);
    // The log must match in full, so a pause around the failed show would also fail this check.
    EXPECT_EQ(Step(0.0), Log{std::string(FormatName(c.format)) + " DisplayFailed"});
    EXPECT_EQ(rec.events.back().error.code, AdError::kNotReady);
  }

  // A second full-screen ad cannot cover the first; the ready one stays ready.
  net->LoadInterstitial(kUnit);
  // Both loads use the same unit ID and fall due at the same moment. Readiness is kept by format,
  // and the events come in the order of the requests.
  net->LoadRewardedAd(kUnit);
  EXPECT_EQ(Step(2.0), (Log{"interstitial Loaded", "rewarded Loaded"}));
  net->ShowRewardedAd(kUnit);
  net->ShowInterstitial(kUnit);
  EXPECT_EQ(Step(0.0),
            (Log{"pause true", "rewarded Displayed", "rewarded RevenuePaid", "interstitial DisplayFailed"}));
  EXPECT_EQ(rec.events.back().error.code, AdError::kFullScreenBusy);
  EXPECT_TRUE(net->IsInterstitialReady(kUnit));
}

TEST_F(AdsNetwork, ListenersAndPauseHookRunOnTheNetworkThread) {
  Start();
  LoadRewarded();
  net->ShowRewardedAd(kUnit);
  // 5.0 s carries the ad through to its end, so the threads recorded include those of the resume
  // hook and the Hidden listener as well as the initialised notice.
  Step(5.0);
  std::lock_guard lk(rec.mu);
  ASSERT_EQ(rec.threads.size(), 1u);
#ifdef TL_NO_THREADS  // no network thread: the caller's own, inside its Flush
  EXPECT_EQ(*rec.threads.begin(), std::this_thread::get_id());
#else
  EXPECT_NE(*rec.threads.begin(), std::this_thread::get_id());
#endif
}

TEST_F(AdsNetwork, ListenerMayShowFromItsHandlerAndFlushStillCompletes) {
  Start();
  // This listener is added after the recording one, and Loaded is logged ahead of the events its
  // show causes. The handler calls back into the network, so delivery must not hold a lock that
  // the show needs, and Flush must also wait for events queued by a handler.
  net->AddListener(AdFormat::Interstitial, AdEventKind::Loaded,
                   [this](const AdEvent& e) { net->ShowInterstitial(e.adUnitId); });
  net->LoadInterstitial(kUnit);
  EXPECT_EQ(Step(2.0),
            (Log{"interstitial Loaded", "pause true", "interstitial Displayed", "interstitial RevenuePaid"}));
}

TEST_F(AdsNetwork, BannerLoadsByItselfMrecOnRequestAndVisibleViewsEarn) {
  Start();
  net->CreateBanner("b", AdPosition::BottomCentre);
  net->CreateMRec("m", AdPosition::TopCentre);
  // Both views exist by now, but only the banner started loading when it was created; the MRec
  // waits for LoadMRec.
  EXPECT_EQ(Step(2.0), Log{"banner Loaded"});
  net->ShowBanner("b");
  EXPECT_EQ(Step(0.0), Log{"banner RevenuePaid"});

  net->ShowMRec("m");  // visible before it has an ad: it earns when the ad arrives
  net->LoadMRec("m");
  EXPECT_EQ(Step(2.0), (Log{"mrec Loaded", "mrec RevenuePaid"}));
  net->UpdateMRecPosition("m", AdPosition::Centred);
  net->HideMRec("m");
  const AdViewState view = net->View(AdFormat::MRec, "m");
  EXPECT_TRUE(view.exists && view.loaded && !view.visible);
  EXPECT_EQ(view.position, AdPosition::Centred);
  EXPECT_FALSE(net->View(AdFormat::Banner, "missing").exists);
}

// Runs a fixed session with half of the loads filling and returns its whole trace.
std::vector<std::string> Session(std::uint64_t seed) {
  auto s = TestSettings();
  s.seed = seed;
  for (auto& f : s.formats) f.fillRate = 0.5;
  SimulatedAdNetwork net(s);
  std::vector<std::string> trace;
  net.SetObserver([&](const AdTrace& t) { trace.push_back(ToJson(t).dump()); });
  net.SetSdkKey(Secret("seed-test-key-0000"));
  net.InitializeSdk();
  net.Advance(0.5);
  for (int i = 0; i < 12; ++i) {
    net.LoadInterstitial(kUnit);
    net.Advance(2.0);
    // Half of the loads fail, and a show without an ad would only add a DisplayFailed entry. The
    // 5.0 s that follow let a shown ad finish, so the next round finds the screen free.
    if (net.IsInterstitialReady(kUnit)) net.ShowInterstitial(kUnit);
    net.Advance(5.0);
  }
  net.Flush();
  return trace;
}

std::vector<std::string> RevenueNetworks(const std::vector<std::string>& trace) {
  std::vector<std::string> names;
  for (const auto& line : trace) {
    const auto j = tl::test::ParseJson(line);
    if (j["name"] == "RevenuePaid") names.push_back(j["details"]["networkName"]);
  }
  return names;
}

TEST(AdsDeterminism, SameSeedGivesSameTraceAndRevenueNetworksFromTheList) {
  const auto first = Session(42);
  EXPECT_EQ(first, Session(42));
  const auto names = RevenueNetworks(first);
  // Keeps the loop below from passing on an empty or nearly empty list. The seed is fixed, so the
  // count does not vary between runs.
  ASSERT_GE(names.size(), 3u);
  const auto list = SimulatedNetworkSettings{}.networkNames;
  for (const auto& n : names) EXPECT_NE(std::find(list.begin(), list.end(), n), list.end()) << n;
  // A different seed must change the trace; otherwise a network that ignored its seed would pass
  // the checks above.
  EXPECT_NE(first, Session(43));
}

TEST(AdsDeterminism, DefaultNetworkListHoldsAdMobSpellingsAndNeutralNames) {
  const auto list = SimulatedNetworkSettings{}.networkNames;
  // The search is case-sensitive and the three groups do not overlap, so the list needs at least
  // five names. A name holding both spellings counts only as "AdMob".
  const auto count = [&](auto pred) { return std::count_if(list.begin(), list.end(), pred); };
  const auto has = [](const std::string& s, const char* w) { return s.find(w) != std::string::npos; };
  EXPECT_GE(count([&](const std::string& n) { return has(n, "AdMob"); }), 2);
  EXPECT_GE(count([&](const std::string& n) { return !has(n, "AdMob") && has(n, "admob"); }), 1);
  EXPECT_GE(count([&](const std::string& n) { return !has(n, "AdMob") && !has(n, "admob"); }), 2);
}

TEST(AdsWallClock, LoadCompletesOnItsOwnAndIsDeliveredOnTheWorker) {
  auto s = TestSettings();
  s.initLatency = 0.0;
  s.Format(AdFormat::Rewarded).loadLatency = 0.05;
  SimulatedAdNetwork net(s, SimulatedAdNetwork::Clock::WallClock);
  Recorder rec;
  net.AddListener(AdFormat::Rewarded, AdEventKind::Loaded, [&](const AdEvent&) { rec.Add("loaded"); });
  // Under the wall clock time passes by itself, so moving it by hand is refused with an exception.
  EXPECT_THROW(net.Advance(1.0), std::logic_error);
  net.SetSdkKey(Secret("wall-clock-key-000"));
  net.InitializeSdk();
  // The load needs about 0.05 s; the five-second limit makes a stuck network fail the assertion
  // after the loop instead of hanging the run.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!net.IsRewardedAdReady(kUnit) && std::chrono::steady_clock::now() < deadline) {
    net.LoadRewardedAd(kUnit);  // ignored until initialised, then while in flight
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(net.IsRewardedAdReady(kUnit));
  // The loop polls readiness, not delivery, so the listener may not have run yet.
  net.Flush();
  EXPECT_EQ(rec.Take(), Log{"loaded"});
#ifdef TL_NO_THREADS
  EXPECT_EQ(*rec.threads.begin(), std::this_thread::get_id());
#else
  EXPECT_NE(*rec.threads.begin(), std::this_thread::get_id());
#endif
}

TEST(AdsTrace, SdkKeyAppearsOnlyMasked) {
  const std::string key = "Zq9x-super-secret-account-key_0123456789";
  SimulatedAdNetwork net(TestSettings());
  std::string all;
  net.SetObserver([&](const AdTrace& t) { all += ToJson(t).dump() + "\n"; });
  net.SetSdkKey(Secret(key));
  net.InitializeSdk();
  net.Advance(1.0);
  net.LoadRewardedAd(kUnit);
  net.Advance(2.0);
  net.Flush();
  EXPECT_EQ(all.find(key), std::string::npos);
  // The word is part of the key, so this catches a partial leak that the search for the whole key
  // would miss.
  EXPECT_EQ(all.find("secret"), std::string::npos);
  EXPECT_EQ(all.find("Zq9x"), std::string::npos) << "not even its first characters";
  // The mask gives away only the length: the key above has 40 characters.
  EXPECT_NE(all.find("\"sdkKey\":\"****(40 chars)\""), std::string::npos) << all;
  EXPECT_NE(all.find("\"Initialised\""), std::string::npos);
  EXPECT_EQ(MaskSecret("short"), "****(5 chars)");
}

}  // namespace
}  // namespace tl::test
