// Runs the turbolanes binary with the autoplay bot and reads its report.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include "tests/scenario/RunFolder.h"

namespace tl::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Launches the game binary through the shell, lets the bot race, and checks the exit code, both
// output streams and the JSON report. Play gives each run its own numbered files in the test's
// folder, waits for the process to end and returns everything in a Played. Tests compare reports
// between runs, hand one data folder to two runs to see progress carry over, or prepare content
// and preferences before the launch. A file that cannot be opened reads as empty text, which Play
// relies on when a run leaves no report.
std::string ReadWhole(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Played {
  int code = -1;
  std::string out, err;
  // Stays null when the report is absent or empty, so tests assert on the exit code before they
  // index into it.
  json report;  // from --report-file
};

struct Autoplay : ::testing::Test {
  fs::path dir;
  int runs = 0;

  void SetUp() override { dir = FreshRunFolder("tl-autoplay"); }
  void TearDown() override { fs::remove_all(dir); }

  /// Plays with a fresh data folder (or `data` when given), stderr not a terminal.
  Played Play(const std::string& args, fs::path data = {}) {
    // The first run gets "1", hence data1, out1, err1 and report1.json. Separate data folders
    // matter when two runs are compared: with a shared one the second would start from the first
    // one's saved progress.
    const std::string n = std::to_string(++runs);
    if (data.empty()) data = dir / ("data" + n);
    const fs::path out = dir / ("out" + n), err = dir / ("err" + n), report = dir / ("report" + n + ".json");
    // The paths are quoted for the shell, but args goes in bare so that it splits into separate
    // options; a caller passing a path inside it must add the quotes.
    const std::string cmd = std::string("'") + TURBOLANES_BIN +
                            "' --headless --quiet --autoplay --data-dir '" + data.string() +
                            "' --report-file '" + report.string() + "' " + args + " >'" + out.string() +
                            "' 2>'" + err.string() + "'";
    Played p;
    const int status = std::system(cmd.c_str());
    // The wait status is not the exit code itself: on Linux an exit with 3 arrives as 768 and is
    // unpacked to 3 here.
    p.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    p.out = ReadWhole(out);
    p.err = ReadWhole(err);
    const std::string r = ReadWhole(report);
    // Parsing empty text would throw and hide the exit code and stderr that explain the failure.
    if (!r.empty()) p.report = json::parse(r);
    return p;
  }
};

// What a seeded run reproduces: everything but the measured wall time and memory.
json Reproducible(json report) {
  // The report was taken by value, so the caller's copy keeps these fields.
  for (const char* k : {"wall_seconds", "real_time_factor", "peak_rss_mb", "race_wall_seconds",
                        "us_per_car_second", "cpu_seconds", "cpu_real_time_factor"})
    report["summary"].erase(k);
  return report;
}

TEST_F(Autoplay, TwoLevelsGiveAFullReportAndTheSameSeedTheSameReport) {
  const Played a = Play("--levels 2 --seed 3 --report json");
  ASSERT_EQ(a.code, 0) << a.err;
  const json& levels = a.report["levels"];
  ASSERT_EQ(levels.size(), 2u) << a.report.dump(1);
  EXPECT_EQ(json::parse(a.out), a.report) << "the same document on stdout and in the file";
  for (const json& l : levels) {
    for (const char* k : {"level", "scene", "track", "place", "race_time", "coins_before", "coins_after",
                          "crashes", "crashes_under_ad", "nos_used", "ads_shown"})
      EXPECT_TRUE(l.contains(k)) << k << " missing in " << l.dump();
    EXPECT_LE(l["crashes_under_ad"].get<int>(), l["crashes"].get<int>());
    EXPECT_EQ(l["scene"], "GamePlaySea");
    ASSERT_EQ(l["result"], "finished") << l.dump();
    EXPECT_GE(l["place"].get<int>(), 1);
    EXPECT_LT(l["place"].get<int>(), l["cars"].get<int>()) << "a finished race is not last";
    EXPECT_GT(l["race_time"].get<double>(), 5);
    // The place's reward, 110 − 10 × place, is credited before the race scene is left.
    EXPECT_EQ(l["coins_after"].get<int>() - l["coins_before"].get<int>(), 110 - 10 * l["place"].get<int>());
  }
  EXPECT_EQ(levels[0]["level"], 1);
  EXPECT_EQ(levels[1]["level"], 2);
  EXPECT_EQ(levels[0]["coins_before"], 100);
  EXPECT_LE(levels[1]["coins_before"], levels[0]["coins_after"]) << "the garage spends, never adds";
  EXPECT_EQ(a.report["summary"]["levels"], 2);
  EXPECT_GT(a.report["summary"]["real_time_factor"].get<double>(), 0);

  const Played b = Play("--levels 2 --seed 3 --report json");
  ASSERT_EQ(b.code, 0) << b.err;
  EXPECT_EQ(Reproducible(a.report), Reproducible(b.report));

  const Played c = Play("--levels 2 --seed 4 --report json");
  ASSERT_EQ(c.code, 0) << c.err;
  EXPECT_NE(Reproducible(a.report)["levels"], Reproducible(c.report)["levels"])
      << "another seed, another race";
}

TEST_F(Autoplay, TextLinesPerLevelThenASummaryAndProgressSavedForTheNextRun) {
  const fs::path data = dir / "kept";
  const Played a = Play("--levels 1", data);
  ASSERT_EQ(a.code, 0) << a.err;
  std::istringstream lines(a.out);
  std::string first, summary, extra;
  std::getline(lines, first);
  std::getline(lines, summary);
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(first.rfind("level   1  GamePlaySea", 0), 0u) << a.out;
  EXPECT_NE(first.find("place "), std::string::npos) << first;
  EXPECT_EQ(summary.rfind("1 levels: 1 finished", 0), 0u) << a.out;
  EXPECT_FALSE(std::getline(lines, extra)) << a.out;
  EXPECT_EQ(a.err.find('\r'), std::string::npos) << "no progress line when stderr is not a terminal";

  // The next run carries on from the saved level and balance.
  const Played b = Play("--levels 1", data);
  ASSERT_EQ(b.code, 0) << b.err;
  EXPECT_EQ(b.report["levels"][0]["level"], 2);
  EXPECT_LE(b.report["levels"][0]["coins_before"], a.report["levels"][0]["coins_after"]);
}

// Without --data-dir the bot plays from a fresh start in a temporary folder of its own,
// gone at the end: the player's save (the XDG data folder) is never read or written.
TEST_F(Autoplay, WithoutADataFolderTheBotLeavesThePlayersSaveAlone) {
  const fs::path home = dir / "home", tmp = dir / "tmp", save = home / "turbolanes";
  fs::create_directories(save);
  fs::create_directories(tmp);
  std::ofstream(save / "prefs.json") << json{{"Level", 4}, {"Coins", 777}}.dump();
  const std::string before = ReadWhole(save / "prefs.json");
  const fs::path out = dir / "out", err = dir / "err";
  const std::string cmd = "XDG_DATA_HOME='" + home.string() + "' TMPDIR='" + tmp.string() + "' '" +
                          TURBOLANES_BIN + "' --headless --autoplay --levels 1 --report json >'" +
                          out.string() + "' 2>'" + err.string() + "'";
  const int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadWhole(err);
  const json report = json::parse(ReadWhole(out));
  EXPECT_EQ(report["levels"].at(0)["level"], 1) << "a fresh start, not the player's level 4";
  EXPECT_EQ(report["levels"].at(0)["coins_before"], 100);
  EXPECT_EQ(ReadWhole(save / "prefs.json"), before);
  size_t saveFiles = 0;
  for (const auto& e : fs::directory_iterator(save)) saveFiles += e.exists();
  EXPECT_EQ(saveFiles, 1u) << "no analytics or crash files in the player's folder";
  EXPECT_TRUE(fs::is_empty(tmp)) << "the bot's folder is removed at the end";
  EXPECT_NE(ReadWhole(err).find("fresh data folder"), std::string::npos) << ReadWhole(err);
}

// The box fills at this level; the double-reward ad has just used the loaded rewarded ad,
// so the first tap on the claim finds none ready: the bot taps again, as a person would,
// once the next one has loaded. Where no rewarded ad ever fills, the bot still goes on.
TEST_F(Autoplay, AFullPrizeBoxIsClaimedOnceTheNextAdHasLoaded) {
  json settings = json::parse(ReadWhole(fs::path(TL_TEST_CONTENT_DIR) / "settings.json"));
  settings["ads"]["rewarded"]["fillRate"] = 0;
  const fs::path unfilled = dir / "unfilled.json";
  std::ofstream(unfilled) << settings.dump();
  struct ClaimCase {
    const char* name;
    std::string args;
    int fill, unlocked;  // saved after the level
  };
  const ClaimCase cases[] = {
      {"rewarded ads fill", "", 0, 2},
      {"no rewarded ad fills", "--settings '" + unfilled.string() + "'", 100, 1},
  };
  for (const ClaimCase& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path data = dir / (c.fill == 0 ? "filled" : "unfilled");
    fs::create_directories(data);
    std::ofstream(data / "prefs.json") << json{{"prizeFillPercentage", 80}}.dump();
    const Played p = Play("--levels 1 --seed 1 --ads accept " + c.args, data);
    ASSERT_EQ(p.code, 0) << p.err;
    EXPECT_EQ(p.report["levels"].at(0)["result"], "finished");
    const json saved = json::parse(ReadWhole(data / "prefs.json"));
    EXPECT_EQ(saved.value("prizeFillPercentage", -1), c.fill) << saved.dump();
    EXPECT_EQ(saved.value("unlockedCars", 1), c.unlocked) << saved.dump();
  }
}

TEST_F(Autoplay, ALevelThatNeverStartsIsAFailureTheReportNames) {
  // Content whose first gameplay scene holds nothing: no race ever starts.
  const fs::path content = dir / "content";
  fs::copy(TL_TEST_CONTENT_DIR, content, fs::copy_options::recursive);
  // The temporary stream closes at the end of this statement, so the emptied scene is on disk
  // before the game starts.
  std::ofstream(content / "scenes" / "GamePlaySea.json", std::ios::trunc) << R"({"objects": []})";
  const Played p = Play("--levels 2 --content '" + content.string() + "'");
  EXPECT_EQ(p.code, 3) << p.err;
  // Two levels were requested, but the run stops at the one that got stuck.
  ASSERT_EQ(p.report["levels"].size(), 1u) << p.report.dump(1);
  EXPECT_EQ(p.report["levels"][0]["result"], "timeout");
  EXPECT_EQ(p.report["levels"][0]["level"], 1);
  EXPECT_EQ(p.report["summary"]["stuck"], "level 1 did not finish within 180 s");
  EXPECT_NE(p.out.find("FAILED: level 1"), std::string::npos) << p.out;
}

// Each of the twenty tracks from a fresh start with the first car, three seeds: the bot
// ends in the top three more often than not.
struct AutoplayTrack : Autoplay, ::testing::WithParamInterface<int> {};

TEST_P(AutoplayTrack, MostRacesEndInTheTopThree) {
  const int level = GetParam();
  int topThree = 0;
  std::string places;
  for (int seed : {1, 2, 3}) {
    const fs::path data = dir / ("seed" + std::to_string(seed));
    // The folder must exist before the launch because the starting level is written into it first.
    fs::create_directories(data);
    std::ofstream(data / "prefs.json") << json{{"Level", level}}.dump();
    const Played p = Play("--levels 1 --seed " + std::to_string(seed), data);
    ASSERT_EQ(p.code, 0) << p.err;
    const json& r = p.report["levels"].at(0);
    // Without this check a run that ignored the preset level would be counted for the wrong track.
    ASSERT_EQ(r["level"], level);
    places += " " + r["place"].dump() + "/" + r["cars"].dump() + " " + r["result"].get<std::string>();
    // Adds 1 or 0, reading the place only for a finished race. Finished places 2, 5 and 3 give 2,
    // which passes.
    topThree += r["result"] == "finished" && r["place"].get<int>() <= 3;
  }
  EXPECT_GE(topThree, 2) << "places:" << places;
}

// The range excludes its end, so this covers levels 1 to 20.
INSTANTIATE_TEST_SUITE_P(FirstTwenty, AutoplayTrack, ::testing::Range(1, 21),
                         [](const auto& info) { return "Level" + std::to_string(info.param); });

}  // namespace
}  // namespace tl::test
