// The ad manager's SDK event handlers: load retries, banner switch-off, revenue and clicks.
#include "tests/game/monetisation/AdsFixture.h"

#include <nlohmann/json.hpp>

namespace tl::test {
namespace {

using ads::AdFormat;

struct AdCallbacksTest : AdsFixture {
  // Seconds from each failed load of a format to the next load request.
  std::vector<double> RetryDelays(AdFormat format, const std::string& loadCall) const {
    std::vector<double> delays;
    const auto failures = Traced("event", "LoadFailed", format);
    const auto loads = Traced("call", loadCall);
    // Pairs each failure with the first load request after it, which relies on the trace being in
    // time order. A failure with no later request adds no delay.
    for (const auto& f : failures)
      for (const auto& l : loads)
        if (l.time > f.time) {
          delays.push_back(l.time - f.time);
          break;
        }
    return delays;
  }
  static void ExpectDelays(const std::vector<double>& got, const std::vector<double>& want) {
    // Stops the loop from reading past the measured delays. Extra measured delays are allowed and
    // are not compared.
    ASSERT_GE(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 0.05) << "retry " << i + 1;
  }
};

TEST_F(AdCallbacksTest, FailedLoadsRetryAfterGrowingDelaysWithSeparateCounters) {
  auto settings = FastNetwork();
  // A fill rate of 0 makes every request for the format fail, so both retry counters climb side by
  // side.
  settings.Format(AdFormat::Interstitial).fillRate = 0;
  settings.Format(AdFormat::Rewarded).fillRate = 0;
  AdsManager& m = StartAds(settings);
  // Fails at 1.5, 4.5, 9.5, 18.5, 35.5, 68.5 and 133.5 s; the seventh retry goes at 197.5 s.
  Run(198);
  // Each retry fails one second after its request. The seventh request goes out at 197.5 s and
  // would fail at 198.5 s, so at 198 s the counters still stand at 7.
  EXPECT_EQ(m.retryInterstitialAttempt, 7);
  EXPECT_EQ(m.retryRewardedAttempt, 7);
  // The wait doubles from 2 s up to a ceiling of 64 s: the sixth retry reaches 64, and the seventh
  // stays there instead of going to 128.
  const std::vector<double> want = {2, 4, 8, 16, 32, 64, 64};
  ExpectDelays(RetryDelays(AdFormat::Interstitial, "LoadInterstitial"), want);
  ExpectDelays(RetryDelays(AdFormat::Rewarded, "LoadRewardedAd"), want);

  // Interstitials fill again: that counter resets, the rewarded one keeps counting.
  net->ApplySettings(nlohmann::json{{"interstitial", {{"fillRate", 1.0}}}});
  // 80 s covers the worst case, where the pending request still fails: one more wait of 64 s plus
  // the load times.
  ASSERT_TRUE(RunUntil([&] { return m.retryInterstitialAttempt == 0; }, 80));
  EXPECT_GE(m.retryRewardedAttempt, 7);

  // The next interstitial failure (the reload after it is shown) waits 2 s again.
  net->ApplySettings(nlohmann::json{{"interstitial", {{"fillRate", 0.0}}}});
  m.ShowInterstitialAds();
  ASSERT_TRUE(RunUntil([&] { return m.retryInterstitialAttempt == 1; }, 10));
  const double failedAt = Traced("event", "LoadFailed", AdFormat::Interstitial).back().time;
  const size_t loads = Calls("LoadInterstitial");
  // The two runs bracket the retry: nothing may be requested 1.9 s after the failure, and exactly
  // one request must exist by 2.1 s.
  Run(1.9);
  EXPECT_EQ(Calls("LoadInterstitial"), loads);
  Run(0.2);
  ASSERT_EQ(Calls("LoadInterstitial"), loads + 1);
  EXPECT_NEAR(Traced("call", "LoadInterstitial").back().time - failedAt, 2.0, 0.05);
}

TEST_F(AdCallbacksTest, ABannerThatFailsOnceIsNeverShownThatRun) {
  auto settings = FastNetwork();
  settings.Format(AdFormat::Banner).fillRate = 0;
  AdsManager& m = StartAdsLoaded(settings);
  EXPECT_FALSE(GameConstants::isMaxBanner);
  // A later scene asks for the banner; the network would fill it now.
  net->ApplySettings(nlohmann::json{{"banner", {{"fillRate", 1.0}}}});
  // Marks the end of the trace so far, so the loop below judges only what the three banner calls
  // and the next five seconds add.
  const size_t before = trace.size();
  m.ShowBannerAds();
  m.UpdateAdsPosition(1);
  m.HideBannerAds();
  Run(5);
  for (size_t i = before; i < trace.size(); ++i)
    EXPECT_EQ(trace[i].format == AdFormat::Banner, false) << trace[i].name;
  EXPECT_FALSE(net->View(AdFormat::Banner, "banner-unit").visible);
  EXPECT_EQ(Calls("ShowBanner"), 0u);
}

// The cases fit a case-sensitive search for AdMob in the network name: a longer name containing it
// is skipped, while other spellings and an empty name are reported.
TEST_F(AdCallbacksTest, RevenueSkipsNetworksNamedAdMobCaseSensitively) {
  AdsManager& m = StartAds();
  struct Case {
    const char* network;
    bool reported;
  } cases[] = {
      {"AdMob", false},
      {"AdMob Exchange", false},
      {"AdMobBidding", false},
      {"admob-bidding", true},
      {"ADMOB", true},
      {"Brightcast", true},
      {"", true},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so the events of the previous network don't count towards this one.
    recorder->Clear();
    ads::AdInfo info{c.network, "rewarded-unit", "rewarded", 0.012};
    m.Rewarded_OnAdRevenuePaidEvent("rewarded-unit", info);
    m.Banner_OnAdRevenuePaidEvent("banner-unit", info);
    m.OnMRecAdRevenuePaidEvent("mrec-unit", info);
    m.Interstitial_OnAdRevenuePaidEvent("inter-unit", info);
    // Four handlers give five events, because the rewarded one sends RewardedRevenue straight
    // after its own ad_impression. For a skipped network that extra event is left out as well.
    if (c.reported)
      EXPECT_EQ(EventNames(), (std::vector<std::string>{"ad_impression", "RewardedRevenue", "ad_impression",
                                                        "ad_impression", "ad_impression"}))
          << c.network;
    else
      EXPECT_TRUE(EventNames().empty()) << c.network;
  }
}

TEST_F(AdCallbacksTest, ARewardedImpressionReportsSixParametersInOrder) {
  AdsManager& m = StartAdsLoaded();
  recorder->Clear();
  m.ShowRewardedAds([] {});
  Run(6);
  const auto sent = recorder->Events();
  auto impression =
      std::find_if(sent.begin(), sent.end(), [](const auto& e) { return e.name == "ad_impression"; });
  ASSERT_NE(impression, sent.end());
  const std::vector<analytics::Parameter> want = {{"ad_platform", std::string("AppLovin")},
                                                  {"ad_source", std::string("Brightcast")},
                                                  {"ad_unit_name", std::string("rewarded-unit")},
                                                  {"ad_format", std::string("rewarded")},
                                                  {"value", 0.01},
                                                  {"currency", std::string("USD")}};
  // Comparing vectors checks the order and the number of the parameters as well as their values.
  EXPECT_EQ(impression->parameters, want);
  // Makes sure that an event follows the impression before the next lines read it.
  ASSERT_NE(impression + 1, sent.end());
  EXPECT_EQ((impression + 1)->name, "RewardedRevenue");
  EXPECT_EQ((impression + 1)->parameters,
            (std::vector<analytics::Parameter>{{"RewardedUnitId", std::string("rewarded-unit")}}));
}

TEST_F(AdCallbacksTest, ClicksAndDisplaysSendTheirEvents) {
  auto settings = FastNetwork();
  // Makes the simulated viewer click the ads, which the click events looked for below depend on.
  settings.viewer.clicks = true;
  AdsManager& m = StartAdsLoaded(settings);
  recorder->Clear();
  m.ShowInterstitialAds();
  // Gives the interstitial time to finish before the next formats are requested.
  Run(6);
  m.ShowBannerAds();
  m.ShowMRECsAds(3);
  Run(0.1);
  m.ShowRewardedAds([] {});
  Run(6);
  // Three formats share the event name MaxAds, so the name of the first parameter is what tells
  // them apart.
  auto find = [&](const std::string& name, const std::string& param) {
    for (const auto& e : recorder->Events())
      if (e.name == name && !e.parameters.empty() && e.parameters[0].name == param) return true;
    return false;
  };
  EXPECT_TRUE(find("MaxAds", "Interstitial_AdsID"));
  EXPECT_TRUE(find("MaxAds", "Banner_AdsID"));
  EXPECT_TRUE(find("MaxAds", "MRECs_AdsID"));
  EXPECT_TRUE(find("RewardedClick", "RewardedUnitId"));
  EXPECT_TRUE(LogHas("MRECs Loaded"));
}

TEST_F(AdCallbacksTest, ADisplayFailureRequestsNothingAndLeavesTheGate) {
  AdsManager& m = StartAdsLoaded();
  // Set to true beforehand, so a handler that closed the gate would be noticed.
  GameConstants::canShowAppOpenAd = true;
  const size_t loads = Calls("LoadInterstitial");
  // The handlers are called directly with empty error and ad details, so no ad has to be shown
  // first.
  m.Interstitial_OnAdDisplayFailedEvent("inter-unit", {}, {});
  m.Rewarded_OnAdDisplayFailedEvent("rewarded-unit", {}, {});
  // Six seconds is longer than the first retry wait of 2 s, so a reload scheduled by the
  // interstitial handler would show up in the count.
  Run(6);
  EXPECT_EQ(Calls("LoadInterstitial"), loads);
  EXPECT_TRUE(GameConstants::canShowAppOpenAd);
}

}  // namespace
}  // namespace tl::test
