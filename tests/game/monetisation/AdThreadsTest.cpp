// SDK events arrive on the network's worker thread; every handler must run on the main thread.
#include "tests/game/monetisation/AdsFixture.h"

#include <atomic>
#include <chrono>

#include "engine/time/MainThread.h"
#include "game/monetisation/AppOpenAdManager.h"

namespace tl::test {
namespace {

using ads::AdEventKind;
using ads::AdFormat;

struct AdThreadsTest : AdsFixture {};

TEST_F(AdThreadsTest, EventsWaitForTheMainThreadQueue) {
  auto settings = FastNetwork();
  // With a fill rate of 0 the banner load must fail, and handling that failure is what clears
  // isMaxBanner.
  settings.Format(AdFormat::Banner).fillRate = 0;
  StartAds(settings);
  Run(1);
  ASSERT_TRUE(GameConstants::isMaxBanner);  // banner created, load in flight
  // The SDK initialises at 0.5 s and the load takes 1 s, so it ends at about 1.5 s. Run(1) stops
  // before that, and this step to 2 s passes it.
  net->Advance(1.0);
  net->Flush();  // delivered on the worker thread: only posted, not handled
  EXPECT_TRUE(GameConstants::isMaxBanner);
  MainThread::Drain();
  EXPECT_FALSE(GameConstants::isMaxBanner);
}

TEST_F(AdThreadsTest, UnderStressNoHandlerRunsOffTheMainThread) {
  // Fixes which thread counts as main before the sinks and observers below start asking.
  MainThread::AdoptCurrentThread();
  ads::SimulatedNetworkSettings settings;
  settings.seed = 7;
  settings.initLatency = 0.001;
  settings.networkNames = {"Brightcast", "AdMob Exchange", "Pixelharbor"};
  settings.viewer = {true, 0.003, true};
  // Loads take about a millisecond and fill 70% of the time, so successes and failures both turn
  // up in large numbers.
  for (auto& f : settings.formats) f = {0.001, 0.7, 0.01};

  // Atomic because the listeners increment them on the network's thread while this thread runs
  // frames.
  std::atomic<int> delivered{0}, deliveredOffMain{0};
  std::atomic<int> offMain{0};
  int rewards = 0, rewardsOffMain = 0;
  // Handlers can't be hooked directly, so their log lines and analytics events reveal the thread
  // they ran on.
  const int logSink = Log::AddSink([&](const LogLine&) {
    if (!MainThread::IsMainThread()) ++offMain;
  });
  recorder->Clear();
  auto events = std::make_shared<analytics::EventAnalytics>(recorder);
  events->AddObserver([&](const analytics::Event&, bool) {
    if (!MainThread::IsMainThread()) ++offMain;
  });
  Services::Install(events, nullptr, nullptr);

  net = AdSdk::InstallSimulated(TestAdSettings(), settings, ads::SimulatedAdNetwork::Clock::WallClock);
  for (int k = 0; k <= int(AdEventKind::Collapsed); ++k)
    for (int f = 0; f < ads::kAdFormatCount; ++f)
      net->AddListener(AdFormat(f), AdEventKind(k), [&](const ads::AdEvent&) {
        ++delivered;
        if (!MainThread::IsMainThread()) ++deliveredOffMain;
      });
  AdsManager& m = *GameObject::Create("AdsManager")->AddComponent<AdsManager>();

  // The loop ends after 3 s of real time or 40 rewards, whichever comes first.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  for (int frame = 0; std::chrono::steady_clock::now() < until && rewards < 40; ++frame) {
    Engine::Tick(kFrame);
    m.ShowRewardedAds([&] {
      ++rewards;
      if (!MainThread::IsMainThread()) ++rewardsOffMain;
    });
    m.ShowInterstitialAds();
    m.ShowBannerAds();
    // Since 7 and 9 share no factor, the calls at frames 0, 7, ... 56 pass each position from 0 to
    // 8 once.
    if (frame % 7 == 0) m.ShowMRECsAds(frame % 9);
    if (frame % 11 == 0) m.HideMRECsAds();
    if (frame % 13 == 0) AppOpenAdManager::ShowAdIfReady();
  }
  Log::RemoveSink(logSink);
  // The network must be gone before the counters are read and go out of scope, because its
  // listeners capture them by reference.
  AdSdk::Clear();
  net.reset();  // joins the worker
  EXPECT_GT(rewards, 0);
  EXPECT_GT(delivered.load(), 100);
  // Without this check the zeros below would prove little, as events delivered on the main thread
  // could never be handled off it.
  EXPECT_EQ(deliveredOffMain.load(), delivered.load()) << "the network should deliver on its own thread";
  EXPECT_EQ(rewardsOffMain, 0);
  EXPECT_EQ(offMain.load(), 0);
}

}  // namespace
}  // namespace tl::test
