// The app-open gate and the app-open ad on returns to the foreground.
#include "tests/game/monetisation/AdsFixture.h"

#include "game/monetisation/AppOpenAdManager.h"

namespace tl::test {
namespace {

using ads::AdFormat;

struct AppOpenGateTest : AdsFixture {
  // Leaves the game and comes back, as the platform reports it.
  void ReturnToForeground() {
    Engine::ApplicationPause(true);
    Engine::ApplicationPause(false);
  }
  size_t AppOpenRequests() const { return Calls("LoadAppOpenAd") + Calls("ShowAppOpenAd"); }
};

TEST_F(AppOpenGateTest, OpensTwoSecondsAfterStartAndLoadsThenShows) {
  StartAds();
  Run(1.9);
  ReturnToForeground();
  EXPECT_FALSE(GameConstants::canShowAppOpenAd);
  EXPECT_EQ(AppOpenRequests(), 0u);
  EXPECT_TRUE(LogHas("Application Pause =True"));
  EXPECT_TRUE(LogHas("Application Pause =False"));

  Run(0.2);
  EXPECT_TRUE(GameConstants::canShowAppOpenAd);
  EXPECT_TRUE(LogHas("Enabling AppOpen Ads"));
  ReturnToForeground();  // nothing loaded: request one, show nothing
  EXPECT_EQ(Calls("LoadAppOpenAd"), 1u);
  EXPECT_EQ(Calls("ShowAppOpenAd"), 0u);
  Run(2);
  ReturnToForeground();  // loaded since: shown now
  EXPECT_EQ(Calls("ShowAppOpenAd"), 1u);
  Run(0.1);
  EXPECT_EQ(net->ShowingFullScreen(), AdFormat::AppOpen);
}

struct GateCase {
  const char* name;
  bool rewarded;
  double returnAfterHidden;
  bool gateOpen;
};
std::ostream& operator<<(std::ostream& out, const GateCase& c) { return out << c.name; }

struct FullScreenGateTest : AppOpenGateTest, ::testing::WithParamInterface<GateCase> {};

TEST_P(FullScreenGateTest, ClosesTheGateUntilFiveSecondsAfterTheAdIsHidden) {
  const GateCase& c = GetParam();
  AdsManager& m = StartAdsLoaded();
  ASSERT_TRUE(GameConstants::canShowAppOpenAd);
  if (c.rewarded)
    m.ShowRewardedAds([] {});
  else
    m.ShowInterstitialAds();
  Run(0.1);
  EXPECT_FALSE(GameConstants::canShowAppOpenAd);
  // The ad's own close is a return to the foreground: no app-open ad follows it.
  ASSERT_TRUE(RunUntil([&] { return !net->ShowingFullScreen(); }, 10));
  Run(0.1);
  EXPECT_EQ(AppOpenRequests(), 0u);
  Run(c.returnAfterHidden - 0.1);
  EXPECT_EQ(GameConstants::canShowAppOpenAd, c.gateOpen);
  ReturnToForeground();
  EXPECT_EQ(AppOpenRequests(), c.gateOpen ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(AppOpenGate, FullScreenGateTest,
                         ::testing::Values(GateCase{"InterstitialBack3s", false, 3, false},
                                           GateCase{"InterstitialBack6s", false, 6, true},
                                           GateCase{"RewardedBack3s", true, 3, false},
                                           GateCase{"RewardedBack6s", true, 6, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// An ad shown while the gate's reopening is pending must not let it open during that ad:
// the app-open ad would appear the moment the second ad closes.
TEST_F(AppOpenGateTest, ASecondAdWithinFiveSecondsPushesTheReopeningBack) {
  AdsManager& m = StartAdsLoaded();
  m.ShowRewardedAds([] {});
  ASSERT_TRUE(RunUntil([&] { return !net->ShowingFullScreen(); }, 10));
  Run(3);
  m.ShowInterstitialAds();  // displayed 3 s after the rewarded ad was hidden
  Run(0.1);
  ASSERT_EQ(net->ShowingFullScreen(), AdFormat::Interstitial);
  Run(2.5);  // the first reopening would have fired here
  EXPECT_FALSE(GameConstants::canShowAppOpenAd);
  ASSERT_TRUE(RunUntil([&] { return !net->ShowingFullScreen(); }, 10));
  Run(0.1);
  EXPECT_EQ(AppOpenRequests(), 0u);
  Run(4.7);
  EXPECT_FALSE(GameConstants::canShowAppOpenAd);
  Run(0.3);
  EXPECT_TRUE(GameConstants::canShowAppOpenAd);
}

TEST_F(AppOpenGateTest, InitializedAppOpenReloadsAfterDismissalAndReportsEveryNetwork) {
  auto settings = FastNetwork();
  settings.networkNames = {"AdMob"};  // app-open revenue has no network test
  StartAdsLoaded(settings);
  GameObject* host = GameObject::Create("AppOpen");
  AppOpenAdManager& app = *host->AddComponent<AppOpenAdManager>();
  app.InitializeAppOpenAds();
  Run(2);
  ASSERT_TRUE(net->IsAppOpenAdReady("appopen-unit"));
  recorder->Clear();
  const size_t loads = Calls("LoadAppOpenAd");
  AppOpenAdManager::ShowAdIfReady();
  ASSERT_TRUE(RunUntil([&] { return !net->ShowingFullScreen(); }, 10));
  Run(0.1);
  EXPECT_EQ(CountEvents("ad_impression"), 1u);
  // One load from the dismissal; the ad's own return to the foreground asks for one too.
  EXPECT_GE(Calls("LoadAppOpenAd"), loads + 1);
  Run(2);
  EXPECT_TRUE(net->IsAppOpenAdReady("appopen-unit"));
}

}  // namespace
}  // namespace tl::test
