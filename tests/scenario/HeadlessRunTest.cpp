// Runs the turbolanes binary headless with scripts and reads its trace.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include "tests/scenario/GameBinary.h"
#include "tests/scenario/RunFolder.h"
#include "tests/support/Json.h"

namespace tl::test {
namespace {

struct HeadlessRun : BinaryRun {};

TEST_F(HeadlessRun, SplashWaitsThreeSecondsThenLoadsTheFirstLevel) {
  const GameRun r = Game("", "--seconds 4");
  ASSERT_EQ(r.code, 0) << r.err;
  const int splash = r.Find("scene", "name", "Splash");
  const int sea = r.Find("scene", "name", "GamePlaySea");
  const int start = r.Find("progression", "name", "SplashScene1");
  const int event = r.Find("event", "name", "SplashScene");
  const int appOpen = r.Find("event", "name", "app_open");
  ASSERT_GE(splash, 0);
  ASSERT_GE(sea, 0);
  EXPECT_EQ(r.lines[size_t(splash)]["frame"], 0);
  EXPECT_EQ(r.lines[size_t(splash)]["index"], 0);
  const double t = r.lines[size_t(sea)]["t"];
  EXPECT_GE(t, 3.0);
  EXPECT_LT(t, 3.1);
  EXPECT_EQ(r.lines[size_t(start)]["status"], "start");
  ASSERT_GE(appOpen, 0);
  EXPECT_LT(appOpen, start);
  EXPECT_LT(start, event);
  EXPECT_LT(event, sea);
  EXPECT_EQ(r.lines[size_t(event)]["params"],
            tl::test::ParseJson(R"([{"name": "Splash", "type": "int", "value": 1}])"));
  // Both services also wrote their own files in the data folder.
  EXPECT_NE(ReadFile(dir / "data1" / "progression.jsonl").find("SplashScene1"), std::string::npos);
  EXPECT_NE(ReadFile(dir / "data1" / "analytics-events.jsonl").find("\"Splash\""), std::string::npos);
}

const char* kTour = R"([
  {"set": {"pref": "Level", "value": 23}},
  {"read": {"pref": "Coins"}},
  {"set": {"state": "selectedCarIndex", "value": 2}},
  {"read": {"state": "selectedCarIndex"}},
  {"wait": 3.2},
  {"read": {"state": "levelNumber"}},
  {"read": {"state": "selectedLevel"}},
  {"hold": true},
  {"drag": 0.25, "for": 0.5},
  {"hold": false},
  {"key": "Escape", "down": true},
  {"frames": 3},
  {"key": "Escape", "down": false},
  {"read": {"state": "timeScale"}},
  {"read": {"object": "SplashManager/ExitPanel", "component": "GameObject", "field": "active"}},
  {"wait": 0.5},
  {"call": {"object": "SplashManager", "component": "SplashManager", "op": "ExitGame", "arg": false}},
  {"read": {"state": "timeScale"}},
  {"set": {"object": "SplashManager", "component": "SplashManager", "field": "waitSec", "value": 5}},
  {"read": {"object": "SplashManager", "component": "SplashManager", "field": "waitSec"}},
  {"pause": true},
  {"pause": false},
  {"frames": 2},
  {"call": {"object": "SplashManager", "component": "SplashManager", "op": "ExitGame", "arg": true}},
  {"wait": 30},
  {"read": {"state": "levelNumber"}}
])";

TEST_F(HeadlessRun, ScriptDrivesTheGameAndReadsItsState) {
  const GameRun r = Game(kTour);
  ASSERT_EQ(r.code, 0) << r.err;
  const std::vector<json> reads = r.Of("read");
  // Yes plays a rewarded ad and quits on its reward, so the last read never runs.
  ASSERT_EQ(reads.size(), 8u) << r.trace;
  EXPECT_EQ(reads[0]["value"], 100);
  EXPECT_EQ(reads[0]["stored"], false);
  EXPECT_EQ(reads[1]["value"], 2);
  EXPECT_EQ(reads[2]["value"], 23);
  EXPECT_EQ(reads[3]["value"], 10);
  EXPECT_EQ(reads[4]["value"], 0.0);   // paused by the back key
  EXPECT_EQ(reads[5]["value"], true);  // the exit panel is open
  EXPECT_EQ(reads[6]["value"], 1.0);   // the no button resumed the game
  EXPECT_EQ(reads[7]["value"], 5.0);
  EXPECT_GE(r.Find("scene", "name", "DesertGamePlay"), 0);
  EXPECT_GE(r.Find("progression", "name", "SplashScene23"), 0);
  EXPECT_GE(r.Find("pref", "key", "Level"), 0);
  EXPECT_GE(r.Find("log", "text", "Quit requested"), 0);
  EXPECT_LT(r.Find("ad", "name", "ShowRewardedAd"), r.Find("log", "text", "Quit requested"));
}

TEST_F(HeadlessRun, SameSeedAndScriptGiveTheSameTraceByteForByte) {
  const GameRun a = Game(kTour, "--seed 7");
  const GameRun b = Game(kTour, "--seed 7");
  ASSERT_EQ(a.code, 0) << a.err;
  ASSERT_FALSE(a.trace.empty());
  EXPECT_EQ(a.trace, b.trace);
}

TEST_F(HeadlessRun, RewardedAdRunsItsCallbackAndTheAppOpenGateReopensFiveSecondsAfter) {
  const fs::path root = fs::path(TL_TEST_CONTENT_DIR).parent_path();
  const GameRun r = Game(ReadFile(root / "tests" / "game" / "monetisation" / "ads_headless_run.json"));
  ASSERT_EQ(r.code, 0) << r.err;
  auto ad = [&](const std::string& name, int after = -1) {
    for (size_t i = size_t(after + 1); i < r.lines.size(); ++i)
      if (r.lines[i]["kind"] == "ad" && r.lines[i]["name"] == name) return int(i);
    return -1;
  };
  // Set-up: the key only ever masked, the formats created and loaded once the SDK is up.
  const json settings = tl::test::ParseJson(ReadFile(root / "content" / "settings.json"));
  EXPECT_EQ(r.trace.find(settings["adMediation"]["sdkKey"].get<std::string>()), std::string::npos);
  const int key = ad("SetSdkKey"), up = ad("Initialised");
  ASSERT_GE(key, 0);
  const size_t keyLength = settings["adMediation"]["sdkKey"].get<std::string>().size();
  EXPECT_EQ(r.lines[size_t(key)]["details"]["sdkKey"], "****(" + std::to_string(keyLength) + " chars)");
  ASSERT_GT(up, key);
  for (const char* call : {"CreateBanner", "CreateMRec", "LoadMRec", "LoadInterstitial", "LoadRewardedAd"})
    EXPECT_GT(ad(call, up), up) << call;
  EXPECT_GT(ad("ShowBanner"), r.Find("scene", "name", "GamePlaySea"))
      << "the banner shows in the gameplay scene";
  // The rewarded request: displayed, reward, the game's callback, hidden, the reload.
  const int show = ad("ShowRewardedAd"), shown = ad("Displayed", show), reward = ad("ReceivedReward", shown);
  const int callback = r.Find("log", "text", "Scripted reward granted (1)"), hidden = ad("Hidden", shown);
  ASSERT_GT(shown, show);
  ASSERT_GT(reward, shown);
  EXPECT_GT(callback, reward);
  EXPECT_GT(hidden, reward);
  EXPECT_GT(ad("LoadRewardedAd", hidden), hidden);
  // The app-open gate: open before, closed during and until 5 s after hidden, open again.
  std::vector<json> gate;
  for (const json& l : r.Of("read"))
    if (l.value("state", "") == "canShowAppOpenAd") gate.push_back(l["value"]);
  EXPECT_EQ(gate, (std::vector<json>{true, false, false, true}));
  const double reopened = r.lines[size_t(r.Find("log", "text", "Enabling AppOpen Ads", hidden))]["t"];
  EXPECT_NEAR(reopened - double(r.lines[size_t(hidden)]["t"]), 5.0, 0.05);
}

// A 5 s rewarded ad in the middle of a race: the race stands where it was until the ad
// closes, while the frames (and the ad's countdown) go on.
TEST_F(HeadlessRun, AFullScreenAdHoldsTheRaceWhereItIsUntilItCloses) {
  const GameRun r = Game(R"([
    {"ads": {"rewarded": {"fillRate": 1}, "viewer": {"watchSeconds": 5}}},
    {"add": {"object": "AdsManager", "component": "RewardedAdRequest"}},
    {"wait": 3.5},
    {"click": "Canvas/SwipeUI/StartButton"},
    {"hold": true},
    {"wait": 4},
    {"read": {"object": "FollowerTarget", "component": "splineMove", "field": "distTravelled"}},
    {"read": {"object": "Opponent/OpponentCar1", "component": "GameObject", "field": "position"}},
    {"call": {"object": "AdsManager", "component": "RewardedAdRequest", "op": "Request"}},
    {"frames": 2},
    {"read": {"object": "FollowerTarget", "component": "splineMove", "field": "distTravelled"}},
    {"read": {"object": "Opponent/OpponentCar1", "component": "GameObject", "field": "position"}},
    {"wait": 4.5},
    {"read": {"object": "FollowerTarget", "component": "splineMove", "field": "distTravelled"}},
    {"read": {"object": "Opponent/OpponentCar1", "component": "GameObject", "field": "position"}},
    {"wait": 1.5},
    {"read": {"object": "FollowerTarget", "component": "splineMove", "field": "distTravelled"}},
    {"read": {"object": "AdsManager", "component": "RewardedAdRequest", "field": "rewardsGranted"}}
  ])");
  ASSERT_EQ(r.code, 0) << r.err;
  const std::vector<json> reads = r.Of("read");
  ASSERT_EQ(reads.size(), 8u) << r.trace;
  for (size_t i : {2u, 4u}) {
    EXPECT_EQ(reads[i]["value"], reads[0]["value"]) << "the player's carrier moved under the ad";
    EXPECT_EQ(reads[i + 1]["value"], reads[1]["value"]) << "an opponent moved under the ad";
    EXPECT_EQ(reads[i]["t"], reads[0]["t"]) << "game time passed under the ad";
  }
  EXPECT_GE(reads[4]["frame"].get<int>() - reads[0]["frame"].get<int>(), 270) << "frames ran on";
  EXPECT_GT(reads[6]["value"].get<double>(), reads[0]["value"].get<double>()) << "racing again after it";
  EXPECT_EQ(reads[7]["value"], 1);
  const int paused = r.Find("log", "text", "Application Pause =True");
  EXPECT_GT(r.Find("log", "text", "Application Pause =False", paused), paused);
}

TEST_F(HeadlessRun, TheReadmeExampleScriptRuns) {
  const GameRun r =
      Game(ReadFile(fs::path(TL_TEST_CONTENT_DIR).parent_path() / "tests" / "scenario" / "example.json"));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.Of("read").size(), 3u);
}

// The reads of a scripted run by what they read: "state:<name>", "pref:<key>" or "<object>.<field>";
// a key read more than once keeps every value in order.
std::map<std::string, std::vector<json>> ReadsByKey(const GameRun& r) {
  std::map<std::string, std::vector<json>> out;
  for (const json& l : r.Of("read")) {
    const std::string key = l.contains("state") ? "state:" + l["state"].get<std::string>()
                            : l.contains("pref")
                                ? "pref:" + l["pref"].get<std::string>()
                                : l["object"].get<std::string>() + "." + l["field"].get<std::string>();
    out[key].push_back(l["value"]);
  }
  return out;
}

double Distance(const json& a, const json& b) {
  double d = 0;
  for (size_t i = 0; i < 3; ++i)
    d += (a[i].get<double>() - b[i].get<double>()) * (a[i].get<double>() - b[i].get<double>());
  return std::sqrt(d);
}

void CheckHeldRace(const GameRun& r);

std::string RaceScript() {
  return ReadFile(fs::path(TL_TEST_CONTENT_DIR).parent_path() / "tests" / "scenario" / "race.json");
}

// A whole race on the test track with the screen held from the start button to the
// line: the level starts, every car parks on its own finish spot past the line, and the
// level either completes (its panel shows the player's place) or fails. Which of the two a
// held race ends in is up to the race; a player who lets go after two seconds always loses.
struct HeldRaceCase {
  const char* name;
  const char* seed;
  bool letGo;  // release the screen two seconds after the start
  friend void PrintTo(const HeldRaceCase& c, std::ostream* os) { *os << c.name; }
};

std::string LetGoRaceScript() {
  json steps = tl::test::ParseJson(RaceScript());
  for (size_t i = 0; i + 1 < steps.size(); ++i)
    if (steps[i] == json{{"hold", true}}) {
      steps.insert(steps.begin() + std::ptrdiff_t(i + 2), json{{"hold", false}});  // after its first wait
      break;
    }
  return steps.dump();
}

struct HeldRace : HeadlessRun, ::testing::WithParamInterface<HeldRaceCase> {};

TEST_P(HeldRace, EndsWithEveryCarParkedAndTheLevelDecided) {
  const HeldRaceCase& c = GetParam();
  const GameRun r = Game(c.letGo ? LetGoRaceScript() : RaceScript(), std::string("--seed ") + c.seed);
  CheckHeldRace(r);
  if (c.letGo) {
    EXPECT_EQ(ReadsByKey(r)["state:gameFailed"], std::vector<json>{true});
  }
}

INSTANTIATE_TEST_SUITE_P(HeadlessRun, HeldRace,
                         ::testing::Values(HeldRaceCase{"Seed1", "1", false},
                                           HeldRaceCase{"Seed2", "2", false},
                                           HeldRaceCase{"LetGoAtTheStart", "1", true}),
                         [](const auto& info) { return std::string(info.param.name); });

void CheckHeldRace(const GameRun& r) {
  ASSERT_EQ(r.code, 0) << r.err;
  for (const json& l : r.Of("log")) EXPECT_NE(l["level"], "error") << l["text"];
  const int sea = r.Find("scene", "name", "GamePlaySea");
  const int start = r.Find("progression", "name", "Level1");
  const int event = r.Find("event", "name", "LevelStart");
  ASSERT_GE(sea, 0);
  ASSERT_GT(start, sea);
  EXPECT_EQ(r.lines[size_t(start)]["status"], "start");
  ASSERT_GT(event, sea);

  auto reads = ReadsByKey(r);
  // The script reads five opponents' cars; the seeds used draw five.
  ASSERT_EQ(reads["state:noOfOpponents"].at(0), 5) << r.trace;
  const int cars = 6;
  // The HUD's place read-outs during the race are places in this field.
  const std::set<std::string> places = {"1st", "2nd", "3rd", "4th", "5th", "6th"};
  ASSERT_FALSE(reads["Canvas/GameUI/Position.text"].empty());
  for (const json& p : reads["Canvas/GameUI/Position.text"])
    EXPECT_TRUE(places.count(p.get<std::string>())) << p;

  std::vector<json> spots;
  for (int k = 1; k <= cars; ++k)
    spots.push_back(reads["Levels/Track1/EndPoints/Spot" + std::to_string(k) + ".position"].at(0));
  // The player crossed the line (finished) or lost (failed), or lost and still rolled across.
  const bool finished = reads["state:gameFinished"].at(0).get<bool>();
  const bool failed = reads["state:gameFailed"].at(0).get<bool>();
  ASSERT_TRUE(finished || failed);

  // Each body is parked, detached from its carrier, on a spot no other car took.
  std::set<int> taken;
  int playerSpot = 0;
  const std::string player = "Rookie";  // the first catalogue car's body, selected on a fresh start
  std::vector<std::string> bodies = {player};
  for (int k = 1; k < cars; ++k) bodies.push_back("OpponentCar" + std::to_string(k));
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body);
    if (body == player && !finished) continue;  // a lost race can stop the player's car short of the line
    EXPECT_TRUE(reads[body + ".parent"].at(0).is_null());
    const json& at = reads[body + ".position"].at(0);
    int spot = 0;
    for (int k = 0; k < cars; ++k)
      if (Distance(at, spots[size_t(k)]) < 0.5) spot = k + 1;
    EXPECT_GT(spot, 0) << "not on a finish spot: " << at;
    if (spot > 0) {
      EXPECT_TRUE(taken.insert(spot).second) << "spot " << spot << " taken twice";
    }
    if (body == player) playerSpot = spot;
  }
  EXPECT_EQ(reads["state:endPos"].at(0), finished ? cars : cars - 1);

  if (!failed) {
    // The level-complete panel shows 3 s after the line, with the place the player parked at.
    EXPECT_EQ(reads["Canvas/LevelComplete.active"].at(0), true);
    EXPECT_EQ(reads["Canvas/LevelComplete/PosText.text"].at(0), std::to_string(playerSpot));
    EXPECT_EQ(reads["Canvas/GameUI/Position.text"].back().get<std::string>().substr(0, 1),
              std::to_string(playerSpot));
  } else {
    EXPECT_GE(r.Find("event", "name", "LevelFail"), 0);
    bool failRecorded = false;
    for (const json& l : r.Of("progression"))
      failRecorded = failRecorded || (l["status"] == "fail" && l["name"] == "Level1");
    EXPECT_TRUE(failRecorded);
    EXPECT_EQ(reads["Canvas/LevelComplete.active"].at(0), false);
  }
}

// Level 1 completed on the test track (seed 1): the reward panel counts the balance text
// up in steps of 10 to the balance plus the place's reward, the saved balance follows
// once the count-up is over, the prize box saves its first 20 %, and Next saves level 2
// and opens the garage.
TEST_F(HeadlessRun, LevelCompleteCountsTheRewardUpAndSavesCoinsAndPrizeProgress) {
  const GameRun r = Game(
      ReadFile(fs::path(TL_TEST_CONTENT_DIR).parent_path() / "tests" / "scenario" / "level_complete.json"),
      "--seed 1");
  ASSERT_EQ(r.code, 0) << r.err;
  for (const json& l : r.Of("log")) EXPECT_NE(l["level"], "error") << l["text"];
  auto reads = ReadsByKey(r);
  ASSERT_EQ(reads["Canvas/LevelComplete.active"].at(0), true) << r.trace;
  const int place = std::stoi(reads["Canvas/LevelComplete/PosText.text"].at(0).get<std::string>());
  const int reward = 110 - 10 * place;
  EXPECT_EQ(reads["Canvas/LevelComplete/Reward/CurrentCoins.text"].at(0), std::to_string(reward));

  // As the panel opens, just before 2.9 s and just after; after Next.
  EXPECT_EQ(reads["pref:prizeFillPercentage"], (std::vector<json>{20, 20}));
  const std::vector<json>& saved = reads["pref:Coins"];
  ASSERT_EQ(saved.size(), 3u);
  const int start = saved[0];
  EXPECT_EQ(saved[1], start) << "not credited before the count-up's partner ends";
  EXPECT_EQ(saved[2], start + reward);
  EXPECT_EQ(reads["pref:Level"], std::vector<json>{2});

  // The count-up: every step of 10 from the start balance to start + reward, in order.
  std::vector<int> shown;
  for (const json& v : reads["Canvas/LevelComplete/Balance/BalanceText.text"]) {
    const int value = std::stoi(v.get<std::string>());
    if (shown.empty() || shown.back() != value) shown.push_back(value);
  }
  std::vector<int> steps;
  for (int v = start; v <= start + reward; v += 10) steps.push_back(v);
  EXPECT_EQ(shown, steps);

  // Saved as the values change: 20 % once, the credit once, then the next level and the garage.
  std::vector<int> prize, coins;
  for (const json& l : r.Of("pref")) {
    if (l["key"] == "prizeFillPercentage") prize.push_back(l["value"]);
    if (l["key"] == "Coins") coins.push_back(l["value"]);
  }
  EXPECT_EQ(prize, std::vector<int>{20});
  ASSERT_FALSE(coins.empty());
  EXPECT_EQ(coins.back(), start + reward);
  const int level = r.Find("pref", "key", "Level");
  ASSERT_GE(level, 0);
  EXPECT_GT(r.Find("scene", "name", "Garage"), level);
}

TEST_F(HeadlessRun, SameSeedGivesTheSameRaceByteForByte) {
  const GameRun a = Game(RaceScript(), "--seed 4");
  const GameRun b = Game(RaceScript(), "--seed 4");
  ASSERT_EQ(a.code, 0) << a.err;
  ASSERT_GE(a.Find("event", "name", "LevelStart"), 0);
  EXPECT_EQ(a.trace, b.trace);
}

TEST_F(HeadlessRun, DifferentSeedGivesADifferentRace) {
  const GameRun a = Game(RaceScript(), "--seed 4");
  const GameRun b = Game(RaceScript(), "--seed 5");
  ASSERT_EQ(a.code, 0) << a.err;
  ASSERT_EQ(b.code, 0) << b.err;
  // The same script reads the same things; the opponents drawn make the race go otherwise.
  const auto readsA = ReadsByKey(a), readsB = ReadsByKey(b);
  ASSERT_EQ(readsA.size(), readsB.size());
  EXPECT_NE(readsA, readsB);
  EXPECT_NE(readsA.at("Canvas/GameUI/Position.text"), readsB.at("Canvas/GameUI/Position.text"));
}

TEST_F(HeadlessRun, FailedDependencyCheckDropsGatedEventsOnly) {
  const fs::path settings = Write("settings.json", R"({"analytics": {"dependencyStatus": "Missing"}})");
  const GameRun r = Game("", "--seconds 3.5 --settings '" + settings.string() + "'");
  ASSERT_EQ(r.code, 0) << r.err;
  bool logged = false;
  for (const json& l : r.Of("log"))
    logged = logged ||
             (l["level"] == "error" && l["text"].get<std::string>().find("Missing") != std::string::npos);
  EXPECT_TRUE(logged) << r.trace;
  EXPECT_TRUE(r.Of("event").empty()) << r.trace;
  EXPECT_GE(r.Find("progression", "name", "SplashScene1"), 0);
  EXPECT_GE(r.Find("scene", "name", "GamePlaySea"), 0);
}

// Race, level complete, the garage (through the race's store button, onto the upgrade
// tab), one speed step bought, and the next level: its follower controller drives at the
// upgraded top speed, and so does the next game's, started on the same save.
TEST_F(HeadlessRun, RaceThenGarageUpgradeThenTheNextLevelDrivesAtTheUpgradedSpeed) {
  const fs::path data = dir / "kept";
  const GameRun r =
      Game(ReadFile(fs::path(TL_TEST_CONTENT_DIR).parent_path() / "tests" / "scenario" / "garage.json"),
           "--seed 1", data);
  ASSERT_EQ(r.code, 0) << r.err;
  auto reads = ReadsByKey(r);
  EXPECT_EQ(reads["state:gameFinished"], std::vector<json>{true});
  EXPECT_EQ(reads["state:gameFailed"], std::vector<json>{false});
  EXPECT_EQ(reads["Canvas/LevelComplete.active"], std::vector<json>{true});
  EXPECT_EQ(reads["Canvas/StorePanel.active"], std::vector<json>{true});
  // Next, pressed 1.6 s after the panel opened, leaves before the count-up has ended (2.9 s):
  // the reward is credited as the panel goes, the store shows it, and the speed step's price
  // comes off it.
  const std::vector<json>& coins = reads["pref:Coins"];
  ASSERT_EQ(coins.size(), 2u);
  const auto& reward = reads["Canvas/LevelComplete/Reward/CurrentCoins.text"];
  ASSERT_EQ(reward.size(), 1u);
  const int afterRace = coins[0].get<int>() + std::stoi(reward[0].get<std::string>());
  const int speedStepPrice = 50;
  EXPECT_EQ(reads["Canvas/Coins/CoinsText.text"], std::vector<json>{std::to_string(afterRace)});
  EXPECT_EQ(reads["Canvas/UpgradePanel/SpeedRow/Number.text"], (std::vector<json>{"66", "68"}));
  EXPECT_EQ(reads["state:levelNumber"], std::vector<json>{2});
  EXPECT_EQ(reads["pref:Level"], std::vector<json>{2});
  EXPECT_EQ(coins[1], afterRace - speedStepPrice);

  const auto& top = reads["FollowerTarget.maxCurSpeed"];
  ASSERT_EQ(top.size(), 2u);
  EXPECT_FLOAT_EQ(top[0].get<float>(), 22);
  EXPECT_FLOAT_EQ(top[1].get<float>(), 22 + 2.0f / 3);
  const int garage = r.Find("scene", "name", "Garage");
  ASSERT_GE(garage, 0);
  EXPECT_GE(r.Find("scene", "name", "GamePlaySea", garage), 0);
  EXPECT_LT(r.Find("log", "level", "error"), 0) << r.trace;
  EXPECT_EQ(Game(ReadFile(fs::path(TL_TEST_CONTENT_DIR).parent_path() / "tests" / "scenario" / "garage.json"),
                 "--seed 1")
                .trace,
            r.trace)
      << "the same run twice gives the same trace";

  // A restart keeps the paid step, to the last bit, and the coins it cost.
  const GameRun again = Game(R"([{"wait": 3.5},
      {"read": {"object": "FollowerTarget", "component": "FollowerController", "field": "maxCurSpeed"}},
      {"read": {"pref": "Coins"}}])",
                             "--seed 1", data);
  ASSERT_EQ(again.code, 0) << again.err;
  auto after = ReadsByKey(again);
  EXPECT_EQ(after["FollowerTarget.maxCurSpeed"], std::vector<json>{top[1]});
  EXPECT_EQ(after["pref:Coins"], std::vector<json>{coins[1]});
  EXPECT_LT(again.Find("log", "level", "error"), 0) << again.trace;
}

TEST_F(HeadlessRun, MalformedSettingsAreReportedByPositionWithoutQuotingTheKey) {
  const std::string key = "QX7pSecretKeyValue";
  const std::string files[] = {
      "{\"adMediation\": {\"sdkKey\": \"QX7p\nSecretKeyValue\"}}",  // raw newline in the key
      "{\"adMediation\": {\"sdkKey\": \"QX7pSecretKeyValue",        // unterminated
  };
  for (const std::string& text : files) {
    SCOPED_TRACE(text);
    const fs::path settings = Write("bad.json", text);
    const GameRun r = Game("", "--seconds 1 --settings '" + settings.string() + "'");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("byte"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("QX7p"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Secret"), std::string::npos) << r.err;
    EXPECT_EQ(r.trace.find("QX7p"), std::string::npos);
  }
}

struct BadScript {
  const char* name;
  const char* script;
  const char* mustMention;
};

std::ostream& operator<<(std::ostream& out, const BadScript& c) { return out << c.script; }

struct BadScriptRun : HeadlessRun, ::testing::WithParamInterface<BadScript> {};

TEST_P(BadScriptRun, IsAnErrorNamingTheStep) {
  const GameRun r = Game(GetParam().script);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find(GetParam().mustMention), std::string::npos) << r.err;
}

// An "ads" step nested 2000 deep, refused before anything walks it.
const std::string kDeepAdsStep = R"([{"ads": )" + std::string(2000, '[') + std::string(2000, ']') + "}]";

INSTANTIATE_TEST_SUITE_P(
    HeadlessRun, BadScriptRun,
    ::testing::Values(
        BadScript{"NotAnArray", R"({"wait": 1})", "array"},
        BadScript{"NoActionKey", R"([{"wait": 1}, {"jump": 2}])", "step 2: no action key"},
        BadScript{"TwoActions", R"([{"wait": 1}, {"wait": 1, "frames": 2}])", "step 2: has two actions"},
        BadScript{"DragWithoutFor", R"([{"frames": 1}, {"drag": 0.5}])",
                  "step 2 (\"drag\"): \"drag\" needs \"for\""},
        BadScript{"UnknownKey", R"([{"key": "Esc", "down": true}])", "step 1 (\"key\"): expected a key name"},
        BadScript{"NegativeWait", R"([{"wait": -1}])", "step 1 (\"wait\")"},
        BadScript{"UntilWithoutWithin", R"([{"until": {"state": "gameStarted"}, "is": true}])",
                  "step 1 (\"until\"): \"until\" needs \"within\""},
        BadScript{"UntilTimesOut", R"([{"until": {"state": "gameFinished"}, "is": true, "within": 0.5}])",
                  "step 1 (\"until\"): still false after 0.5 s"},
        BadScript{"UnknownState", R"([{"read": {"state": "lapCount"}}])",
                  "step 1 (\"read\"): no game state field \"lapCount\""},
        BadScript{"PrefNotANumber", R"([{"set": {"pref": "Coins", "value": "many"}}])", "step 1 (\"set\")"},
        BadScript{"PrefAbove32Bits", R"([{"set": {"pref": "Coins", "value": 18446744073709551615}}])",
                  "step 1 (\"set\"): preference value: expected a 32-bit integer"},
        BadScript{"NestedTooDeep", kDeepAdsStep.c_str(), "nested deeper than 256 levels"},
        BadScript{"DragPastAFloat", R"([{"drag": 1e39, "for": 1}])",
                  "step 1 (\"drag\"): expected the \"Mouse X\""},
        BadScript{"StatePastAFloat", R"([{"set": {"state": "carSpeed", "value": -1e39}}])",
                  "step 1 (\"set\"): state \"carSpeed\": expected a number within ±3.4e38"},
        BadScript{
            "NoSuchObject",
            R"([{"frames": 1}, {"read": {"object": "Nowhere", "component": "GameObject", "field": "active"}}])",
            "step 2 (\"read\"): no object at path \"Nowhere\""},
        BadScript{"NoSuchOperation",
                  R"([{"call": {"object": "SplashManager", "component": "SplashManager", "op": "Fly"}}])",
                  "step 1 (\"call\"): SplashManager has no operation \"Fly\""},
        BadScript{"ClickUnknownButton", R"([{"wait": 1}, {"click": "Canvas/HUD/NosButton"}])",
                  "step 2 (\"click\")"},
        BadScript{"AddUnknownComponent", R"([{"add": {"object": "AdsManager", "component": "Nope"}}])",
                  "step 1 (\"add\"): no component type \"Nope\""},
        BadScript{"AddToNoObject", R"([{"add": {"object": "Nowhere", "component": "RewardedAdRequest"}}])",
                  "step 1 (\"add\"): no object at path"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// Log lines whose text contains `part`.
int CountLogs(const GameRun& r, const std::string& part) {
  int n = 0;
  for (const json& l : r.Of("log")) n += l["text"].get<std::string>().find(part) != std::string::npos;
  return n;
}

TEST_F(HeadlessRun, DamagedSavesAreClampedOnceAndTheRaceStarts) {
  fs::create_directories(dir / "data1");
  Write("data1/prefs.json", R"({"Level": -2147483648, "car": 99})");
  const GameRun r =
      Game(R"([{"wait": 3.5}, {"read": {"pref": "Level"}}, {"read": {"state": "selectedCarIndex"}}])");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(CountLogs(r, "Saved level -2147483648 is below 1; playing level 1"), 1);
  EXPECT_EQ(CountLogs(r, "Saved car 99 is outside the catalogue"), 1);
  EXPECT_GE(r.Find("scene", "name", "GamePlaySea"), 0);
  EXPECT_GE(r.Find("read", "value", 1), 0);
  EXPECT_GE(r.Find("read", "value", 0), 0);
}

// Analytics files that cannot be opened keep analytics in memory; saves still reach the disk,
// and the line says so.
TEST_F(HeadlessRun, AnalyticsThatCannotBeWrittenSayWhereSavesGo) {
  const fs::path data = dir / "data1";
  fs::create_directories(data / "analytics-events.jsonl");  // a folder where the file should be
  const GameRun r = Game(R"([{"wait": 0.5}, {"set": {"pref": "Coins", "value": 5}}, {"frames": 1}])");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(CountLogs(r, "analytics stay in memory this run, saves go to " + (data / "prefs.json").string()),
            1);
  EXPECT_EQ(CountLogs(r, "saves and analytics stay in memory"), 0);
  EXPECT_NE(ReadFile(data / "prefs.json").find("\"Coins\": 5"), std::string::npos);
}

// A save damaged between two runs (cut short by another program, or edited by hand): the next run
// goes on from the save before it, with one line that says so, instead of from level 1.
TEST_F(HeadlessRun, DamagedSaveGoesOnFromTheSaveBeforeIt) {
  const fs::path data = dir / "saves";
  const GameRun first = Game(R"([{"wait": 0.5}, {"set": {"pref": "Level", "value": 7}},
    {"set": {"pref": "Coins", "value": 900}}, {"wait": 0.5}, {"set": {"pref": "Probe", "value": 1}},
    {"frames": 2}])",
                             "", data);
  ASSERT_EQ(first.code, 0) << first.err;
  for (const char* damaged : {R"({"Coins": 900, "Lev)", "Level=40"}) {
    SCOPED_TRACE(damaged);
    std::ofstream(data / "prefs.json", std::ios::binary | std::ios::trunc) << damaged;
    const GameRun r = Game(R"([{"read": {"pref": "Level"}}, {"read": {"pref": "Coins"}}])", "", data);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(CountLogs(r, "went back to the copy kept at the last save"), 1);
    EXPECT_GE(r.Find("read", "value", 7), 0);
    EXPECT_GE(r.Find("read", "value", 900), 0);
  }
  EXPECT_TRUE(fs::exists(data / "prefs.json.damaged-1"));
  EXPECT_TRUE(fs::exists(data / "prefs.json.damaged-2"));
}

TEST_F(HeadlessRun, DataFolderThatCannotBeUsedKeepsSavesInMemory) {
  // The run's data folder is a file, then one another instance holds (this test holds its lock).
  const std::string script = R"([{"wait": 3.5}, {"set": {"pref": "Coins", "value": 5}}])";
  Write("data1", "not a folder");
  fs::create_directories(dir / "data2");
  Write("data2/prefs.json", R"({"Coins": 40})");
  const int lock = ::open((dir / "data2" / ".lock").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
  for (const char* reason : {"Not a directory", "in use by another instance"}) {
    SCOPED_TRACE(reason);
    const GameRun r = Game(script);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(CountLogs(r, "saves and analytics stay in memory this run"), 1);
    EXPECT_EQ(CountLogs(r, reason), 1);
    EXPECT_GE(r.Find("scene", "name", "GamePlaySea"), 0);
  }
  ::close(lock);
  EXPECT_EQ(ReadFile(dir / "data1"), "not a folder");
  EXPECT_EQ(ReadFile(dir / "data2" / "prefs.json"), R"({"Coins": 40})");
  EXPECT_FALSE(fs::exists(dir / "data2" / "analytics-events.jsonl"));
}
}  // namespace tl::test
