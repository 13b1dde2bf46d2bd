// Races recorded by whole-game runs and played again: the trace a replay makes, the level-complete
// panel's Replay button, and files that cannot be played.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/scenario/GameBinary.h"

namespace tl::test {
namespace {

// A race driven from outside: a click between frames (NOS), a drag, the hold, then the panel.
const char* kRace = R"([
  {"wait": 3.5},
  {"click": "Canvas/SwipeUI/StartButton"},
  {"hold": true},
  {"wait": 6},
  {"click": "Canvas/GameUI/NosButton"},
  {"drag": 0.3, "for": 1},
  {"until": {"object": "Canvas/LevelComplete", "component": "GameObject", "field": "active"}, "is": true, "within": 120},
  {"wait": 1}
])";

struct ReplayRun : BinaryRun {
  fs::path Replay(const fs::path& data, int n = 1) const {
    return data / "replays" / ("race-00000" + std::to_string(n) + ".tlreplay");
  }
  // Plays a replay headless; its stdout (the verdict) goes into `out`.
  GameRun Play(const fs::path& file, std::string& out, const std::string& extra = "--verify") {
    const fs::path o = dir / ("out" + std::to_string(runs + 1) + ".txt");
    GameRun r = Game("", "--replay '" + file.string() + "' " + extra + " >'" + o.string() + "'");
    out = ReadFile(o);
    return r;
  }
};

// What a race did that a replay must do again: saves, progression and analytics, in order.
std::vector<std::string> RaceLines(const GameRun& r, long long from, long long to) {
  static const std::set<std::string> kinds = {"pref", "progression", "event", "design", "scene"};
  std::vector<std::string> out;
  for (const json& l : r.lines) {
    const long long f = l.value("frame", -1LL);
    if (f >= from && f < to && kinds.count(l.value("kind", ""))) out.push_back(l.dump());
  }
  return out;
}

TEST_F(ReplayRun, AScriptedRaceReplaysToTheSameTrace) {
  const GameRun rec = Game(kRace, "--seed 3");
  ASSERT_EQ(rec.code, 0) << rec.err;
  const fs::path file = Replay(dir / "data1");
  ASSERT_TRUE(fs::exists(file));
  std::string verdict;
  const GameRun play = Play(file, verdict);
  ASSERT_EQ(play.code, 0) << play.err << verdict;
  EXPECT_NE(verdict.find("matches the recording: finished"), std::string::npos) << verdict;

  const int load = rec.Find("scene", "name", "GamePlaySea");
  ASSERT_GE(load, 0);
  const long long from = rec.lines[size_t(load)]["frame"], to = play.lines.back()["frame"];
  const auto recorded = RaceLines(rec, from, to), replayed = RaceLines(play, from, to);
  EXPECT_GT(recorded.size(), 5u);
  EXPECT_EQ(recorded, replayed);
}

TEST_F(ReplayRun, TheReplayButtonWatchesTheRaceAndComesBackToThePanelAsItWas) {
  const GameRun r = Game(R"([
    {"wait": 3.5},
    {"click": "Canvas/SwipeUI/StartButton"},
    {"hold": true},
    {"until": {"object": "Canvas/LevelComplete", "component": "GameObject", "field": "active"}, "is": true, "within": 120},
    {"wait": 3.5},
    {"hold": false},
    {"read": {"pref": "Coins"}},
    {"read": {"object": "Canvas/LevelComplete/Balance/BalanceText", "component": "Text", "field": "text"}},
    {"click": "Canvas/LevelComplete/ReplayButton"},
    {"frames": 2},
    {"read": {"object": "Canvas/LevelComplete", "component": "GameObject", "field": "active"}},
    {"until": {"object": "Canvas/LevelComplete", "component": "GameObject", "field": "active"}, "is": true, "within": 120},
    {"read": {"pref": "Coins"}},
    {"read": {"object": "Canvas/LevelComplete/Balance/BalanceText", "component": "Text", "field": "text"}},
    {"wait": 2},
    {"read": {"pref": "Coins"}},
    {"click": "Canvas/LevelComplete/NextButton"},
    {"wait": 0.5},
    {"read": {"pref": "Level"}}
  ])");
  ASSERT_EQ(r.code, 0) << r.err;
  std::vector<json> reads = r.Of("read");
  ASSERT_EQ(reads.size(), 7u) << r.trace;
  // Before: the reward is in. While watching, the race runs again from its start (no panel).
  const json coins = reads[0]["value"], balance = reads[1]["value"];
  EXPECT_GT(coins.get<int>(), 100);
  EXPECT_EQ(reads[2]["value"], false);
  // Back: the same panel, the same coins, nothing paid twice; NEXT goes on as before.
  EXPECT_EQ(reads[3]["value"], coins);
  EXPECT_EQ(reads[4]["value"], balance);
  EXPECT_EQ(reads[5]["value"], coins);
  EXPECT_EQ(reads[6]["value"], 2);
  EXPECT_GE(r.Find("log", "text", "Back to the level-complete panel"), 0);
  for (const json& l : r.Of("log")) EXPECT_NE(l["level"], "error") << l["text"];
  // The race's replay goes on after the watching and still plays to the same end.
  std::string verdict;
  EXPECT_EQ(Play(Replay(dir / "data1"), verdict).code, 0) << verdict;
  EXPECT_NE(verdict.find("matches the recording"), std::string::npos) << verdict;
}

TEST_F(ReplayRun, DamagedCutShortAndForeignFilesAreRefusedClearly) {
  ASSERT_EQ(Game(kRace).code, 0);
  const std::string bytes = ReadFile(Replay(dir / "data1"));
  ASSERT_GT(bytes.size(), 4000u);
  auto write = [&](const std::string& name, const std::string& b) {
    const fs::path p = dir / name;
    std::ofstream(p, std::ios::binary) << b;
    return p;
  };
  std::string flipped = bytes;
  flipped[bytes.size() / 2] = char(flipped[bytes.size() / 2] ^ 0x5A);
  // Other content: the same folder with one sound less.
  const fs::path content = dir / "content";
  fs::copy(fs::path(TL_TEST_CONTENT_DIR), content, fs::copy_options::recursive);
  for (auto& e : fs::recursive_directory_iterator(content / "sounds"))
    if (e.is_regular_file()) {
      fs::remove(e.path());
      break;
    }
  struct Case {
    std::string name;
    fs::path file;
    std::string extra;
    int code;
    std::string said;  // on stderr or stdout
  } cases[] = {
      {"not a replay", write("text.tlreplay", "hello, not a race"), "--verify", 1, "not a replay"},
      {"damaged", write("flipped.tlreplay", flipped), "--verify", 1, "is damaged"},
      {"cut short", write("cut.tlreplay", bytes.substr(0, bytes.size() * 6 / 10)), "--verify", 1,
       "no end to check"},
      {"cut short, played", write("cut2.tlreplay", bytes.substr(0, bytes.size() * 6 / 10)), "", 0,
       "no end to check"},
      {"other content", Replay(dir / "data1"), "--verify --content '" + content.string() + "'", 1,
       "recorded with other content"},
      {"missing", dir / "none.tlreplay", "--verify", 1, "no replay at"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    const GameRun r = Play(c.file, out, c.extra);
    EXPECT_EQ(r.code, c.code) << r.err << out;
    EXPECT_NE((r.err + out).find(c.said), std::string::npos) << r.err << out;
    if (c.code == 1 && c.said != "no end to check") {
      EXPECT_NE(r.err.find(c.file.filename().string()), std::string::npos) << r.err;
    }
  }
}

TEST_F(ReplayRun, TheBotsRacesRecordedWithRecordPlayAgain) {
  const fs::path folder = dir / "bot";
  const GameRun bot =
      Game("", "--autoplay --levels 3 --ads accept --seed 1 --record '" + folder.string() + "'");
  ASSERT_EQ(bot.code, 0) << bot.err;
  size_t files = 0;
  for (auto& e : fs::directory_iterator(folder)) {
    ++files;
    std::string verdict;
    EXPECT_EQ(Play(e.path(), verdict).code, 0) << e.path() << ": " << verdict;
  }
  EXPECT_EQ(files, 3u);
}

}  // namespace
}  // namespace tl::test
