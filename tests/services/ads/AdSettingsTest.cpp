/*
 * Checks how ad settings are resolved from a JSON file and an environment lookup, and how
 * simulated network settings take partial changes. The fixture writes a file into its own
 * directory, passes it to the loader with a lookup backed by a map, and compares the result or the
 * thrown AdSettingsError. Errors must point at the setting or file at fault without showing the
 * key. The last two tests use no files: they apply JSON to settings in memory, where one bad field
 * must leave the rest unchanged.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <map>

#include "services/ads/SimulatedAdNetwork.h"
#include "tests/support/NotAFile.h"

namespace tl::test {
using namespace tl::ads;  // the layer under test, unqualified
namespace {

namespace fs = std::filesystem;

// Process id and test name go into the directory name, so tests running at the same time in
// separate processes do not share files. TearDown removes the whole tree, whatever a test left in
// it.
class AdSettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("tl_ads_settings_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  fs::path Write(const std::string& text) {
    const fs::path p = dir / "settings.json";
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // loader reads the full text. A second call truncates and replaces the same file.
    std::ofstream(p) << text;
    return p;
  }

  // The lookup captures the fixture and reads env when it is called, so it must not outlive the
  // test. A missing name gives nullopt, which is distinct from a variable set to an empty string.
  EnvLookup Env() {
    return [this](const char* name) -> std::optional<std::string> {
      auto it = env.find(name);
      return it == env.end() ? std::nullopt : std::optional(it->second);
    };
  }

  fs::path dir;
  std::map<std::string, std::string> env;
};

const char* kFullFile = R"({"adMediation": {
  "sdkKey": "file-key-abcdefgh", "maxBannerAdsID": "b-file", "maxMRECsAdsID": "m-file",
  "maxInterstitialAdsID": "i-file", "maxRewardedAdsID": "r-file", "AppOpenAdUnitId": "a-file"}})";

TEST_F(AdSettingsFile, EnvironmentWinsOverFileFieldByField) {
  env = {{"TL_ADS_SDK_KEY", "env-key-12345678"}, {"TL_ADS_REWARDED_ID", "r-env"}};
  const AdBuildSettings s = LoadAdBuildSettings(Write(kFullFile), Env());
  EXPECT_EQ(s.sdkKey.Reveal(), "env-key-12345678");
  EXPECT_EQ(s.maxRewardedAdsID, "r-env");
  EXPECT_EQ(s.maxBannerAdsID, "b-file");
  EXPECT_EQ(s.maxMRECsAdsID, "m-file");
  EXPECT_EQ(s.maxInterstitialAdsID, "i-file");
  EXPECT_EQ(s.AppOpenAdUnitId, "a-file");
}

TEST_F(AdSettingsFile, EnvironmentAloneSufficesWithoutAFile) {
  env = {{"TL_ADS_SDK_KEY", "k-123456789"}, {"TL_ADS_BANNER_ID", "b"},   {"TL_ADS_MREC_ID", "m"},
         {"TL_ADS_INTERSTITIAL_ID", "i"},   {"TL_ADS_REWARDED_ID", "r"}, {"TL_ADS_APP_OPEN_ID", "a"}};
  // absent.json is never written. With all six values in the environment the missing file is no
  // error; a throw here would fail the test.
  EXPECT_EQ(LoadAdBuildSettings(dir / "absent.json", Env()).AppOpenAdUnitId, "a");
}

TEST_F(AdSettingsFile, BadBuildSettingsNameTheFixAndNeverTheKey) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // The environment is empty here, so the file is the only source. The first case gives just the
  // key, and the error must name both places where the rewarded ID can be set. The last lacks a
  // comma between two members, which makes it a syntax error.
  const Case cases[] = {
      {R"({"adMediation": {"sdkKey": "leaky-secret-value"}})",
       "maxRewardedAdsID (adMediation.maxRewardedAdsID or TL_ADS_REWARDED_ID)"},
      {R"({"adMediation": {"sdkKey": "leaky-secret-value", "bannerId": "x"}})",
       "adMediation.bannerId: unknown setting"},
      {R"({"adMediation": {"sdkKey": 12345}})", "adMediation.sdkKey: expected a string"},
      {R"({"adMediation": {"sdkKey": "leaky-secret-value" "maxBannerAdsID": "b"}})", "is not valid JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      LoadAdBuildSettings(Write(c.text), Env());
      ADD_FAILURE() << "accepted";
    } catch (const AdSettingsError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(c.expected), std::string::npos) << what;
      // Searching for the first part of the key also catches a message that quotes only a piece of
      // it.
      EXPECT_EQ(what.find("leaky"), std::string::npos) << what;
    }
  }
}

// A FIFO in the file's place would hold the start at the open, /dev/zero would read without
// end: each is refused at once, naming the file.
TEST_F(AdSettingsFile, WhatIsNotASettingsFileIsRefusedNamingIt) {
  const fs::path file = dir / "settings.json";
  for (const NotAFile& n : NotFiles()) {
    SCOPED_TRACE(n.name);
    fs::remove_all(file);
    n.make(file, std::size_t{1} << 20);  // the loader's limit
    // Unary plus turns the captureless lambdas into function pointers of one type, which the
    // braced list needs to deduce its element type.
    for (auto load : {+[](const fs::path& f) { LoadNetworkSettings(f); },
                      +[](const fs::path& f) { LoadAdBuildSettings(f, {}); }}) {
      try {
        load(file);
        ADD_FAILURE() << "accepted";
      } catch (const AdSettingsError& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("ad settings: cannot read " + file.string() + ": " + n.says), std::string::npos)
            << what;
      }
    }
  }
}

TEST_F(AdSettingsFile, ShippedSettingsLoadAndHoldAFakeKey) {
  const fs::path shipped = fs::path(TL_TEST_CONTENT_DIR) / "settings.json";
  const AdBuildSettings s = LoadAdBuildSettings(shipped, Env());
  // rfind with position 0 can match only at the start, so this gives 0 when the key begins with
  // FAKE and npos otherwise.
  EXPECT_EQ(s.sdkKey.Reveal().rfind("FAKE", 0), 0u);
  EXPECT_EQ(s.AppOpenAdUnitId.size(), 16u);
  const SimulatedNetworkSettings n = LoadNetworkSettings(shipped);
  EXPECT_EQ(n.networkNames, SimulatedNetworkSettings{}.networkNames);
  EXPECT_DOUBLE_EQ(n.Format(AdFormat::Rewarded).loadLatency, 2.0);
}

TEST(AdNetworkSettings, ApplyChangesOnlyTheGivenFields) {
  SimulatedNetworkSettings s;
  // Changes merge down to single fields: rewarded gets fillRate 0.25 but keeps its default
  // loadLatency of 2.0, though both sit in the same block.
  ApplyNetworkSettings(
      s, {{"viewer", {{"watchToEnd", false}}}, {"rewarded", {{"fillRate", 0.25}}}, {"seed", 9}});
  EXPECT_FALSE(s.viewer.watchToEnd);
  EXPECT_DOUBLE_EQ(s.viewer.watchSeconds, ViewerSettings{}.watchSeconds);
  EXPECT_DOUBLE_EQ(s.Format(AdFormat::Rewarded).fillRate, 0.25);
  EXPECT_DOUBLE_EQ(s.Format(AdFormat::Rewarded).loadLatency, 2.0);
  EXPECT_EQ(s.seed, 9u);
}

TEST(AdNetworkSettings, UnknownMistypedOrOutOfRangeFieldsAreRejectedWholesale) {
  using nlohmann::json;
  const std::pair<json, std::string> cases[] = {
      {{{"viewer", {{"watchSecs", 1}}}}, "ads.viewer.watchSecs: unknown setting"},
      {{{"fillRate", 0.5}}, "ads.fillRate: unknown setting"},
      {{{"rewarded", {{"fillRate", 1.5}}}}, "ads.rewarded.fillRate"},
      {{{"interstitial", {{"loadLatency", -1}}}}, "ads.interstitial.loadLatency"},
      {{{"interstitial", {{"loadLatency", 1e300}}}},
       "ads.interstitial.loadLatency: 1e+300 must be within 0..3600"},
      {{{"viewer", {{"watchSeconds", 1e9}}}}, "ads.viewer.watchSeconds"},
      {{{"initLatency", 4000}}, "ads.initLatency"},
      {{{"viewer", {{"clicks", "yes"}}}}, "ads.viewer.clicks: expected true or false"},
      {{{"networkNames", json::array()}}, "ads.networkNames"},
      {{{"seed", -3}}, "ads.seed"},
      {json::array(), "ads: expected an object"},
  };
  for (const auto& [changes, expected] : cases) {
    SCOPED_TRACE(changes.dump());
    SimulatedAdNetwork net;
    json withGoodFirst = changes;
    // A json object iterates its keys in sorted order, and "banner" sorts before the bad keys
    // above. Had fields been applied as they were checked, the banner fill rate would already be
    // 0.125 when the bad one threw; it must still be 1.0. The array case is left alone because it
    // cannot take a key.
    if (changes.is_object()) withGoodFirst["banner"] = {{"fillRate", 0.125}};
    try {
      net.ApplySettings(withGoodFirst);
      ADD_FAILURE() << "accepted";
    } catch (const AdSettingsError& e) {
      EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << e.what();
    }
    EXPECT_DOUBLE_EQ(net.Settings().Format(AdFormat::Banner).fillRate, 1.0);  // nothing applied
  }
}

}  // namespace
}  // namespace tl::test
