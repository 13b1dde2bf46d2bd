// The whole ad flow from the splash scene: SDK start, formats, the banner in the gameplay
// scene, and a rewarded request through to the gate reopening. Set TL_ADS_FLOW_TRACE to a
// file name to keep the timeline as JSON lines.
#include "tests/game/monetisation/AdsFixture.h"

#include <cstdlib>
#include <fstream>

#include "engine/scenes/Assets.h"
#include "engine/scenes/SceneManager.h"
#include "game/monetisation/RewardedAdRequest.h"
#include "tests/support/Json.h"

namespace tl::test {
namespace {

using ads::AdFormat;

struct AdsStartUpFlowTest : AdsFixture {
  std::vector<nlohmann::json> timeline;
  int logSink = 0;

  void SetUp() override {
    AdsFixture::SetUp();
    Assets::SetRoot(TL_TEST_CONTENT_DIR);
    logSink = Log::AddSink([this](const LogLine& l) { timeline.push_back({{"log", l.text}}); });
  }
  void TearDown() override {
    Log::RemoveSink(logSink);
    if (const char* out = std::getenv("TL_ADS_FLOW_TRACE")) {
      std::ofstream f(out);
      for (const auto& line : timeline) f << line.dump() << "\n";
    }
    AdsFixture::TearDown();
  }
  std::string Entry(const nlohmann::json& j) const {
    if (j.contains("log")) return "log " + j["log"].get<std::string>();
    if (j.contains("gate")) return std::string("gate ") + (j["gate"].get<bool>() ? "open" : "closed");
    return j["kind"].get<std::string>() + " " + j.value("format", std::string("-")) + " " +
           j["name"].get<std::string>();
  }
  // Index of the first entry at or after `from` equal to `want`, or npos.
  size_t Find(const std::string& want, size_t from = 0) const {
    for (size_t i = from; i < timeline.size(); ++i)
      if (Entry(timeline[i]) == want) return i;
    return std::string::npos;
  }
};

TEST_F(AdsStartUpFlowTest, FromTheSplashSceneToARewardAndTheGateReopening) {
  net = AdSdk::InstallSimulated(std::filesystem::path(TL_TEST_CONTENT_DIR) / "settings.json");
  // Every format fills, so the run does not depend on the draw.
  net->ApplySettings(tl::test::ParseJson(R"({"banner": {"fillRate": 1}, "mrec": {"fillRate": 1},
      "interstitial": {"fillRate": 1}, "rewarded": {"fillRate": 1}, "appOpen": {"fillRate": 1}})"));
  AdSdk::SetTraceObserver([this](const ads::AdTrace& t) {
    trace.push_back(t);
    nlohmann::json line = ads::ToJson(t);
    line["t"] = Time::timeAsDouble();  // game time, beside the network's own
    timeline.push_back(std::move(line));
  });
  ASSERT_TRUE(SceneManager::LoadSceneNow("Splash"));
  bool gate = GameConstants::canShowAppOpenAd;
  auto frame = [&] {
    Engine::Tick(kFrame);
    if (GameConstants::canShowAppOpenAd != gate) {
      gate = GameConstants::canShowAppOpenAd;
      timeline.push_back({{"gate", gate}, {"t", Time::timeAsDouble()}});
    }
  };
  for (int i = 0; i < 4 * 60; ++i) frame();
  ASSERT_EQ(SceneManager::activeSceneName(), "GamePlaySea");
  AdsManager* ads = AdsManager::Instance.get();
  ASSERT_TRUE(ads);
  ads->ShowBannerAds();  // as the level manager does at scene start
  for (int i = 0; i < 60; ++i) frame();
  EXPECT_TRUE(net->View(AdFormat::Banner, "00000000000000b1").visible);

  // Not part of the shipped scene: the test adds the requester it drives.
  EXPECT_EQ(ads->gameObject().GetComponent<RewardedAdRequest>(), nullptr);
  auto* request = ads->gameObject().AddComponent<RewardedAdRequest>();
  request->Request();
  for (int i = 0; i < 12 * 60; ++i) frame();
  EXPECT_EQ(request->rewardsGranted, 1);

  const std::vector<std::string> order = {
      "call - SetSdkKey",
      "call - InitializeSdk",
      "event - Initialised",
      "call banner CreateBanner",
      "call mrec CreateMRec",
      "call mrec LoadMRec",
      "call interstitial LoadInterstitial",
      "call rewarded LoadRewardedAd",
      "gate open",
      "call banner ShowBanner",
      "call rewarded ShowRewardedAd",
      "event rewarded Displayed",
      "gate closed",
      // The network traces reports as they fall due; the handlers run after, in order.
      "event rewarded ReceivedReward",
      "event rewarded Hidden",
      "log Application Pause =False",  // the game runs again in the frame the ad closes
      "log Scripted reward granted (1)",
      "call rewarded LoadRewardedAd",  // from the reward
      "call rewarded LoadRewardedAd",  // from the hidden event
      "log Enabling AppOpen Ads",
      "gate open",
  };
  size_t at = 0;
  for (const std::string& want : order) {
    const size_t found = Find(want, at);
    ASSERT_NE(found, std::string::npos) << "missing after entry " << at << ": " << want;
    at = found + 1;
  }
  // The 5 s ad passes no game time; the gate reopens 5 s of game time after it.
  double displayedAt = -1, hiddenAt = -1, reopenedAt = -1;
  for (const auto& j : timeline) {
    if (Entry(j) == "event rewarded Displayed") displayedAt = j["t"].get<double>();
    if (Entry(j) == "event rewarded Hidden") hiddenAt = j["t"].get<double>();
    if (Entry(j) == "gate open" && hiddenAt >= 0) reopenedAt = j["t"].get<double>();
  }
  EXPECT_EQ(hiddenAt, displayedAt);
  EXPECT_NEAR(reopenedAt - hiddenAt, 5.0, 0.05);
  for (const auto& j : timeline) EXPECT_EQ(j.dump().find("FAKE_SDK_KEY_local_runs_only"), std::string::npos);
}

}  // namespace
}  // namespace tl::test
