// The ad manager: SDK and format set-up, the show operations and the reward slot.
#include "tests/game/monetisation/AdsFixture.h"

#include <nlohmann/json.hpp>

namespace tl::test {
namespace {

using ads::AdFormat;

struct AdsManagerTest : AdsFixture {};

TEST_F(AdsManagerTest, SetsUpTheFormatsInOrderOnceTheSdkIsInitialised) {
  StartAds();
  ASSERT_EQ(AdsManager::Instance.get()->gameObject().name, "AdsManager");
  // Well short of the 0.5 s that initialisation takes on the fast network.
  Run(0.1);
  // Before initialisation: key and start only, nothing created or loaded.
  std::vector<std::string> early;
  // Events are collected along with calls, so the two expected names also show that no event has
  // been reported yet.
  for (const auto& t : trace) early.push_back(t.name);
  EXPECT_EQ(early, (std::vector<std::string>{"SetSdkKey", "InitializeSdk"}));

  // Now at 0.6 s: initialisation is over, but the loads it started are not due until about 1.5 s,
  // so the list holds only the set-up calls.
  Run(0.5);
  std::vector<std::string> calls;
  for (const auto& t : trace)
    if (t.kind == "call") calls.push_back(t.name + (t.adUnitId.empty() ? "" : ":" + t.adUnitId));
  EXPECT_EQ(calls, (std::vector<std::string>{"SetSdkKey", "InitializeSdk", "CreateBanner:banner-unit",
                                             "CreateMRec:mrec-unit", "LoadMRec:mrec-unit",
                                             "LoadInterstitial:inter-unit", "LoadRewardedAd:rewarded-unit"}));
  // The fallback of -1 makes a trace without a position fail the check.
  EXPECT_EQ(Traced("call", "CreateBanner")[0].details.value("position", -1), 7);
  EXPECT_EQ(Traced("call", "CreateMRec")[0].details.value("position", -1), 1);

  Run(2.0);
  // The banner loads by itself and stays hidden until asked for.
  EXPECT_TRUE(net->View(AdFormat::Banner, "banner-unit").loaded);
  EXPECT_FALSE(net->View(AdFormat::Banner, "banner-unit").visible);
  EXPECT_TRUE(net->IsInterstitialReady("inter-unit"));
  EXPECT_TRUE(net->IsRewardedAdReady("rewarded-unit"));

  // The key reaches the SDK and no trace or log line.
  const std::string key(86, 'K');
  // The search string has to match the key built in TestAdSettings; otherwise these checks would
  // pass whatever was written.
  for (const auto& t : trace) EXPECT_EQ(ads::ToJson(t).dump().find(key), std::string::npos) << t.name;
  for (const auto& l : Log::Recent()) EXPECT_EQ(l.text.find(key), std::string::npos) << l.text;
}

TEST_F(AdsManagerTest, WithoutAnSdkTheOperationsDoNothing) {
  // The manager is added without StartAds, so no network is installed.
  GameObject* host = GameObject::Create("AdsManager");
  AdsManager& m = *host->AddComponent<AdsManager>();
  int rewards = 0;
  m.ShowRewardedAds([&] { ++rewards; });
  m.ShowInterstitialAds();
  m.ShowBannerAds();
  m.ShowMRECsAds(3);
  m.HideMRECsAds();
  Run(3);
  EXPECT_EQ(rewards, 0);
  EXPECT_TRUE(GameConstants::canShowAppOpenAd);  // the gate still opens 2 s after start
}

// The reward slot: which callback runs when the reward arrives.
TEST_F(AdsManagerTest, OnlyTheLatestAcceptedCallbackRunsOncePerReward) {
  AdsManager& m = StartAds();
  // The SDK is not initialised yet, so no rewarded ad can be ready for the first request.
  Run(0.1);
  int first = 0, second = 0;
  m.ShowRewardedAds([&] { ++first; });  // nothing loaded yet: returns at once
  Run(0.1);
  EXPECT_EQ(Calls("ShowRewardedAd"), 0u);
  Run(3);
  // The first callback was stored although no ad was shown. This request replaces it in the slot,
  // so the reward runs only the second.
  m.ShowRewardedAds([&] { ++second; });
  // Long enough for the 5 s viewing and the reward that follows it.
  Run(8);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
}

TEST_F(AdsManagerTest, ACallbackNotShownStaysInTheSlotAndAdsOffKeepsIt) {
  AdsManager& m = StartAds();
  Run(0.1);
  int held = 0, refused = 0;
  m.ShowRewardedAds([&] { ++held; });  // not ready: stored, not run
  Run(3);
  EXPECT_EQ(held, 0);

  GameConstants::canShowAds = false;
  // The ad switch is checked before the slot is written, so the earlier callback keeps its place.
  m.ShowRewardedAds([&] { ++refused; });  // refused: neither stored nor run
  EXPECT_EQ(Calls("ShowRewardedAd"), 0u);
  GameConstants::canShowAds = true;

  // A reward that arrives now goes to the callback still held.
  net->ShowRewardedAd("rewarded-unit");
  Run(8);
  EXPECT_EQ(held, 1);
  EXPECT_EQ(refused, 0);
}

TEST_F(AdsManagerTest, RewardRunsTheCallbackBeforeTheHiddenHandlerAndReloadsTwice) {
  AdsManager& m = StartAdsLoaded();
  const size_t loadsBefore = Calls("LoadRewardedAd");
  // Both flags start as the opposite of what is expected, so the test also fails if the callback
  // never runs.
  bool gateReopeningAtReward = true;
  bool gateOpenAtReward = true;
  int rewards = 0;
  m.ShowRewardedAds([&] {
    ++rewards;
    // Handling the hidden event schedules this delayed call, so finding it absent shows that the
    // reward was handled first.
    gateReopeningAtReward = m.IsInvoking("EnableCanShowAppOpenCheck");
    gateOpenAtReward = GameConstants::canShowAppOpenAd;
  });
  // The ad ends after about 5 s and the gate needs 5 s more, so at 6 s the reopening is still
  // pending.
  Run(6);
  EXPECT_EQ(rewards, 1);
  EXPECT_FALSE(gateOpenAtReward);       // displayed closed the gate first
  EXPECT_FALSE(gateReopeningAtReward);  // hidden had not been handled yet
  EXPECT_TRUE(m.IsInvoking("EnableCanShowAppOpenCheck"));
  // One load from the reward, one from the hidden event.
  EXPECT_EQ(Calls("LoadRewardedAd") - loadsBefore, 2u);
  const auto& sent = recorder->Events();
  auto maxAds =
      std::find_if(sent.begin(), sent.end(), [](const analytics::Event& e) { return e.name == "MaxAds"; });
  // Stops the test here if the event was not sent, since the next check dereferences the iterator.
  ASSERT_NE(maxAds, sent.end());
  EXPECT_EQ(maxAds->parameters,
            (std::vector<analytics::Parameter>{{"RewardedAdsID", std::string("rewarded-unit")}}));
}

TEST_F(AdsManagerTest, ClosedEarlyRunsNoCallbackButReopensTheGateAndReloads) {
  auto settings = FastNetwork();
  // The viewer closes the ad early, so it is hidden without a reward.
  settings.viewer.watchToEnd = false;
  AdsManager& m = StartAdsLoaded(settings);
  const size_t loadsBefore = Calls("LoadRewardedAd");
  int rewards = 0;
  m.ShowRewardedAds([&] { ++rewards; });
  Run(6);
  EXPECT_EQ(rewards, 0);
  EXPECT_FALSE(GameConstants::canShowAppOpenAd);
  // Only the hidden event asks for a load; the second one seen in the other tests comes from the
  // reward.
  EXPECT_EQ(Calls("LoadRewardedAd") - loadsBefore, 1u);
  // The ad was hidden at some point in the first 6 s, so its 5 s delay has run out by 11 s
  // whatever the exact moment.
  Run(5);
  EXPECT_TRUE(GameConstants::canShowAppOpenAd);
}

TEST_F(AdsManagerTest, ARewardWithAnEmptySlotStillRequestsTheNextAd) {
  StartAdsLoaded();
  const size_t loadsBefore = Calls("LoadRewardedAd");
  // Shown directly on the network, past the manager, so no callback was ever put in the slot.
  net->ShowRewardedAd("rewarded-unit");
  Run(6);
  EXPECT_EQ(Calls("LoadRewardedAd") - loadsBefore, 2u);
}

TEST_F(AdsManagerTest, AFailingCallbackIsLoggedAndTheNextAdIsStillRequested) {
  AdsManager& m = StartAdsLoaded();
  const size_t loadsBefore = Calls("LoadRewardedAd");
  // The manager has to catch this exception. If it escaped the reward handler, the load requested
  // after the callback would be skipped and the count below would be 1.
  m.ShowRewardedAds([] { throw std::runtime_error("the car is gone"); });
  Run(6);
  EXPECT_TRUE(LogHas("Reward callback failed: the car is gone"));
  EXPECT_EQ(Calls("LoadRewardedAd") - loadsBefore, 2u);
}

TEST_F(AdsManagerTest, ShowOperationsFollowTheSwitches) {
  AdsManager& m = StartAdsLoaded();
  // All formats are loaded by now, so the switch alone keeps them from showing.
  GameConstants::canShowAds = false;
  m.ShowInterstitialAds();
  m.ShowBannerAds();
  m.ShowMRECsAds(3);  // moved, not shown
  Run(0.1);
  EXPECT_FALSE(net->ShowingFullScreen());
  EXPECT_FALSE(net->View(AdFormat::Banner, "banner-unit").visible);
  EXPECT_FALSE(net->View(AdFormat::MRec, "mrec-unit").visible);
  EXPECT_EQ(net->View(AdFormat::MRec, "mrec-unit").position, ads::AdPosition::Centred);
  // LogHas compares whole lines, so this text must match the manager's message exactly.
  EXPECT_FALSE(LogHas("MRECs Show"));

  GameConstants::canShowAds = true;
  m.ShowBannerAds();
  m.ShowMRECsAds(5);
  EXPECT_TRUE(net->View(AdFormat::Banner, "banner-unit").visible);
  EXPECT_TRUE(net->View(AdFormat::MRec, "mrec-unit").visible);
  EXPECT_EQ(net->View(AdFormat::MRec, "mrec-unit").position, ads::AdPosition::CentreRight);
  m.UpdateAdsPosition(1);
  EXPECT_EQ(net->View(AdFormat::Banner, "banner-unit").position, ads::AdPosition::TopCentre);
  m.UpdateAdsPosition(9);  // not a position: logged, the banner stays
  EXPECT_EQ(net->View(AdFormat::Banner, "banner-unit").position, ads::AdPosition::TopCentre);

  GameConstants::canShowAds = false;  // hiding ignores the ad switch
  m.HideBannerAds();
  // Hiding the MREC also requests a fresh one, even with ads off; the count is taken just before
  // to isolate that load.
  const size_t mrecLoads = Calls("LoadMRec");
  m.HideMRECsAds();
  EXPECT_FALSE(net->View(AdFormat::Banner, "banner-unit").visible);
  EXPECT_FALSE(net->View(AdFormat::MRec, "mrec-unit").visible);
  EXPECT_EQ(Calls("LoadMRec"), mrecLoads + 1);
  EXPECT_TRUE(LogHas("MRECs Hide"));
}

TEST_F(AdsManagerTest, TheStartUpLinkReachesTheManager) {
  // The link is empty until a manager has started.
  EXPECT_FALSE(Services::adManager());
  AdsManager& m = StartAdsLoaded();
  ASSERT_EQ(Services::adManager(), &m);
  int rewards = 0;
  // Goes through the service link, yet ends in the same reward flow as ShowRewardedAds.
  Services::adManager()->ShowRewarded([&] { ++rewards; });
  Run(6);
  EXPECT_EQ(rewards, 1);
  Destroy(&m.gameObject());
  // Gives the engine frames to finish the destruction, after which the link must no longer point
  // at the dead manager.
  Run(0.1);
  EXPECT_FALSE(Services::adManager());
}

}  // namespace
}  // namespace tl::test
