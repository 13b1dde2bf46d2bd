// Every track of the four gameplay scenes, driven through the whole game headless: the saved
// level picks the scene and track, the start button starts the race, and a player who only holds
// the screen (no steering) crosses the finish line, or is the last one there. Crashes into slower cars ahead
// and knocked obstacles only cost time: the tracks keep the centre lane free of hard obstacles.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct Level {
  int number;
  const char* scene;
  int track;
  friend void PrintTo(const Level& l, std::ostream* os) { *os << "level " << l.number; }
};

class TrackRun : public ::testing::TestWithParam<Level> {};

TEST_P(TrackRun, AHeldRaceCrossesTheFinishLine) {
  const Level& level = GetParam();
  const fs::path dir = fs::temp_directory_path() /
                       ("tl-track-" + std::to_string(::getpid()) + "-" + std::to_string(level.number));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string track = "Levels/Track" + std::to_string(level.track);
  const json script = json::array({
      {{"set", {{"pref", "Level"}, {"value", level.number}}}},
      {{"wait", 3.5}},
      {{"read", {{"object", track}, {"component", "GameObject"}, {"field", "active"}}}},
      {{"click", "Canvas/SwipeUI/StartButton"}},
      {{"hold", true}},
      {{"wait", 120}},
      {{"read", {{"state", "gameFinished"}}}},
      {{"read", {{"state", "gameFailed"}}}},
      {{"read", {{"state", "noOfOpponents"}}}},
      {{"read", {{"object", "FollowerTarget"}, {"component", "splineMove"}, {"field", "distTravelled"}}}},
      {{"read",
        {{"object", "FollowerTarget"}, {"component", "FollowerController"}, {"field", "maxPathLength"}}}},
  });
  std::ofstream(dir / "script.json") << script.dump();
  const std::string cmd = std::string("'") + TURBOLANES_BIN + "' --headless --quiet --seed 1 --data-dir '" +
                          (dir / "data").string() + "' --trace '" + (dir / "trace.jsonl").string() +
                          "' --script '" + (dir / "script.json").string() + "' 2>'" +
                          (dir / "err.txt").string() + "'";
  const int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << std::ifstream(dir / "err.txt").rdbuf();

  std::ifstream in(dir / "trace.jsonl");
  bool sceneLoaded = false;
  std::vector<json> reads;
  for (std::string line; std::getline(in, line);) {
    const json l = json::parse(line);
    if (l["kind"] == "scene" && l["name"] == level.scene) sceneLoaded = true;
    if (l["kind"] == "read") reads.push_back(l["value"]);
    if (l["kind"] == "log" && l["level"] == "error") ADD_FAILURE() << l["text"];
  }
  EXPECT_TRUE(sceneLoaded) << level.scene;
  ASSERT_EQ(reads.size(), 6u);
  EXPECT_EQ(reads[0], true) << track << " is the shown track";
  const bool finished = reads[1].get<bool>(), failed = reads[2].get<bool>();
  const double travelled = reads[4].get<double>(), length = reads[5].get<double>();
  if (!failed) {
    EXPECT_TRUE(finished) << "the player did not cross the finish line in 120 s, at " << travelled << " of "
                          << length << " m";
  } else {
    // Which place a held car takes is up to the race; last is a lost level, not a stuck car, so long
    // as every opponent crossed and the player was on the last quarter of the path when the last one did.
    // A car that lost close to the line may still roll over it: the level stays lost.
    EXPECT_EQ(reads[3], 0) << "lost before every opponent crossed";
    EXPECT_GT(travelled, 0.75 * length) << "lost far from the line: stuck?";
  }
  fs::remove_all(dir);
}

std::vector<Level> AllLevels() {
  const char* scenes[] = {"GamePlaySea", "GamePlayMetaVerse", "DesertGamePlay", "GamePlayCloudy"};
  std::vector<Level> out;
  for (int l = 1; l <= 20; ++l) out.push_back({l, scenes[(l - 1) / 5], (l - 1) % 5 + 1});
  return out;
}

INSTANTIATE_TEST_SUITE_P(FirstTwenty, TrackRun, ::testing::ValuesIn(AllLevels()),
                         [](const auto& info) { return "Level" + std::to_string(info.param.number); });

}  // namespace
