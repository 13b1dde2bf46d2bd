// Runs the windowed game offscreen (Mesa's software OpenGL, no X server) through the
// splash and 300 frames of a scripted race and checks the screenshot shows a game: a real picture
// and the HUD's NOS button where the scene puts it. A sanity check, not a benchmark.
#include <gtest/gtest.h>
#include <stb_image.h>
#include <sys/wait.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tl::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// An object of a scene by its path of names ("Canvas/GameUI/NosButton").
const json* FindObject(const json& objects, const std::string& path) {
  const size_t slash = path.find('/');
  const std::string head = path.substr(0, slash);
  for (const json& o : objects)
    if (o.value("name", "") == head) {
      if (slash == std::string::npos) return &o;
      return o.contains("children") ? FindObject(o["children"], path.substr(slash + 1)) : nullptr;
    }
  return nullptr;
}

const json& ComponentOf(const json& obj, const std::string& type) {
  for (const json& c : obj["components"])
    if (c["type"] == type) return c;
  throw std::runtime_error("no " + type);
}

// The environment of an offscreen window run. LeakSanitizer's tracer crashes on the software
// rasteriser's threads at exit, so the sanitizer build checks these runs for memory errors only.
std::string OffscreenEnv() {
  const char* asan = std::getenv("ASAN_OPTIONS");
  return "ASAN_OPTIONS=" + std::string(asan ? asan : "") + (asan && *asan ? ":" : "") +
         "detect_leaks=0 SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null ";
}

TEST(WindowSmoke, ThreeHundredFramesOfARaceDrawTheSceneAndTheHud) {
  const fs::path dir = fs::temp_directory_path() / ("tl-window-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // 3.5 s of splash and start screen at 60 frames a second, then 300 frames of the race.
  const fs::path shot = dir / "race.png", trace = dir / "trace.jsonl", err = dir / "err.txt";
  const std::string cmd = OffscreenEnv() + "'" + std::string(TURBOLANES_BIN) +
                          "' --quiet --vsync off --frame-time 0.0166667 --frames 510 --data-dir '" +
                          (dir / "data").string() + "' --script '" + TL_TEST_CONTENT_DIR +
                          "/../tests/scenario/window_race.json' --trace '" + trace.string() +
                          "' --screenshot '" + shot.string() + "' 2>'" + err.string() + "'";
  const int status = std::system(cmd.c_str());
  std::ifstream errIn(err);
  const std::string errText((std::istreambuf_iterator<char>(errIn)), {});
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << errText;

  // The race scene is what was shot.
  std::ifstream traceIn(trace);
  bool raceLoaded = false;
  for (std::string line; std::getline(traceIn, line);) {
    const json l = json::parse(line);
    raceLoaded |= l["kind"] == "scene" && l.value("name", "") == "GamePlaySea";
  }
  EXPECT_TRUE(raceLoaded);

  int w = 0, h = 0, n = 0;
  unsigned char* px = stbi_load(shot.string().c_str(), &w, &h, &n, 3);
  ASSERT_NE(px, nullptr) << "no screenshot at " << shot;
  EXPECT_EQ(w, 540);
  EXPECT_EQ(h, 960);
  std::set<int> colours;  // quantised to 5 bits a channel
  for (int i = 0; i < w * h; ++i)
    colours.insert((px[i * 3] >> 3) << 10 | (px[i * 3 + 1] >> 3) << 5 | (px[i * 3 + 2] >> 3));
  EXPECT_GE(colours.size(), 40u) << "a blank or flat picture";

  // The NOS button: its colour at a point inside it clear of its children (its lower left).
  // The canvas fits the 1080 × 1920 reference whole, and the HUD stands on the banner's strip
  // (150 reference pixels at the bottom).
  std::ifstream sceneIn(fs::path(TL_TEST_CONTENT_DIR) / "scenes" / "GamePlaySea.json");
  const json scene = json::parse(sceneIn);
  const json* nos = FindObject(scene["objects"], "Canvas/GameUI/NosButton");
  ASSERT_NE(nos, nullptr);
  const json& rect = ComponentOf(*nos, "RectLayout");
  const float scale = std::min(float(w) / 1080.0f, float(h) / 1920.0f);
  const float canvasW = float(w) / scale, canvasH = float(h) / scale - 150;
  const float cx = rect["anchorMin"][0].get<float>() * canvasW + (*nos)["position"][0].get<float>() - 85;
  const float cy =
      rect["anchorMin"][1].get<float>() * canvasH + (*nos)["position"][1].get<float>() - 85 + 150;
  const int x = int(cx * scale), y = h - 1 - int(cy * scale);
  const json& colour = ComponentOf(*nos, "Image")["color"];
  for (int c = 0; c < 3; ++c)
    EXPECT_NEAR(px[(y * w + x) * 3 + c], colour[size_t(c)].get<float>() * 255, 40)
        << "channel " << c << " at (" << x << ", " << y << ")";
  stbi_image_free(px);
  fs::remove_all(dir);
}

}  // namespace

namespace {

// Every trace line but the log lines (the two front-ends log different start-up lines).
std::vector<json> GameLines(const fs::path& trace) {
  std::ifstream in(trace);
  std::vector<json> out;
  for (std::string line; std::getline(in, line);) {
    json l = json::parse(line);
    if (l["kind"] != "log") out.push_back(std::move(l));
  }
  return out;
}

TEST(WindowSmoke, WindowedAndHeadlessRunsOfOneScriptAgreeThroughAFullScreenAd) {
  // The screen is held when an interstitial covers the race; both front-ends play the same
  // game through it, to the positions the script reads.
  const fs::path dir = fs::temp_directory_path() / ("tl-window-agree-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path script = dir / "script.json";
  std::ofstream(script) << R"([{"wait": 3.5}, {"click": "Canvas/SwipeUI/StartButton"}, {"hold": true},
    {"wait": 0.5}, {"call": {"object": "AdsManager", "component": "AdsManager", "op": "ShowInterstitialAds"}},
    {"wait": 7}, {"read": {"object": "Rookie", "component": "GameObject", "field": "position"}},
    {"wait": 1}, {"read": {"object": "Rookie", "component": "GameObject", "field": "position"}},
    {"wait": 60}])";
  const std::string env = OffscreenEnv();
  auto run = [&](const std::string& name, const std::string& mode) {
    const std::string cmd = env + "'" + TURBOLANES_BIN + "' " + mode +
                            " --quiet --frame-time 0.0166667 --frames 720 --data-dir '" +
                            (dir / name).string() + "' --script '" + script.string() + "' --trace '" +
                            (dir / (name + ".jsonl")).string() + "' 2>'" + (dir / (name + ".err")).string() +
                            "'";
    const int status = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << name;
    return GameLines(dir / (name + ".jsonl"));
  };
  const std::vector<json> headless = run("headless", "--headless");
  const std::vector<json> windowed = run("windowed", "--vsync off");
  bool adShown = false;
  int reads = 0;
  for (const json& l : headless) {
    adShown |=
        l["kind"] == "ad" && l.value("name", "") == "Displayed" && l.value("format", "") == "interstitial";
    reads += l["kind"] == "read";
  }
  EXPECT_TRUE(adShown) << "the script no longer covers the race with an interstitial";
  EXPECT_EQ(reads, 2);
  ASSERT_EQ(headless.size(), windowed.size());
  for (size_t i = 0; i < headless.size(); ++i) ASSERT_EQ(headless[i], windowed[i]) << "line " << i;
  fs::remove_all(dir);
}

// A race recorded in the window (its taps on a 540 x 960 screen, an interstitial over it)
// plays again headless, on the recording's screen, frame for frame as the window saw it.
TEST(WindowSmoke, ARaceRecordedInTheWindowPlaysAgainHeadless) {
  const fs::path dir = fs::temp_directory_path() / ("tl-window-replay-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path script = dir / "script.json";
  std::ofstream(script) << R"([{"wait": 3.5}, {"click": "Canvas/SwipeUI/StartButton"}, {"hold": true},
    {"wait": 0.5}, {"call": {"object": "AdsManager", "component": "AdsManager", "op": "ShowInterstitialAds"}},
    {"wait": 7}, {"drag": 0.3, "for": 1}, {"wait": 60}])";
  const std::string env = OffscreenEnv();
  const std::string record = env + "'" + TURBOLANES_BIN +
                             "' --vsync off --quiet --frame-time 0.02 --frames 700 " + "--data-dir '" +
                             (dir / "data").string() + "' --script '" + script.string() + "' 2>'" +
                             (dir / "record.err").string() + "'";
  int status = std::system(record.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const fs::path replay = dir / "data" / "replays" / "race-000001.tlreplay";
  ASSERT_TRUE(fs::exists(replay));
  const std::string play = std::string("'") + TURBOLANES_BIN + "' --headless --quiet --replay '" +
                           replay.string() + "' >'" + (dir / "play.out").string() + "' 2>&1";
  status = std::system(play.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::ifstream in(dir / "play.out");
  const std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(out.find("played"), std::string::npos) << out;
  EXPECT_EQ(out.find("differs"), std::string::npos) << out;
  fs::remove_all(dir);
}

// With a display and without --headless the bot plays in the window for a person to watch;
// on a fixed frame time it plays there exactly the game it plays headless.
TEST(WindowSmoke, TheBotPlaysInTheWindowTheGameItPlaysHeadless) {
  const fs::path dir = fs::temp_directory_path() / ("tl-window-bot-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string env = OffscreenEnv();
  auto run = [&](const std::string& name, const std::string& mode) {
    const std::string cmd = env + "'" + TURBOLANES_BIN + "' " + mode +
                            " --autoplay --levels 1 --frame-time 0.0166667 --frames 900 --data-dir '" +
                            (dir / name).string() + "' --trace '" + (dir / (name + ".jsonl")).string() +
                            "' >/dev/null 2>'" + (dir / (name + ".err")).string() + "'";
    const int status = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << name;
  };
  run("headless", "--headless");
  run("windowed", "--vsync off");
  std::ifstream errIn(dir / "windowed.err");
  const std::string err((std::istreambuf_iterator<char>(errIn)), {});
  EXPECT_NE(err.find("Window 540x960 pixels"), std::string::npos) << "the bot's run opened no window:\n"
                                                                  << err;
  const std::vector<json> headless = GameLines(dir / "headless.jsonl");
  const std::vector<json> windowed = GameLines(dir / "windowed.jsonl");
  bool started = false;
  for (const json& l : headless) started |= l["kind"] == "event" && l.value("name", "") == "LevelStart";
  EXPECT_TRUE(started) << "the bot did not start the race in 15 s";
  ASSERT_EQ(headless.size(), windowed.size());
  for (size_t i = 0; i < headless.size(); ++i) ASSERT_EQ(headless[i], windowed[i]) << "line " << i;
  fs::remove_all(dir);
}

// The UI font comes from the --content folder, and one that cannot be used (emptied, cut short)
// is named and leaves the text out: the game plays on, through the splash into the race.
TEST(WindowSmoke, AFontThatCannotBeUsedIsNamedAndTheGameGoesOnWithoutText) {
  const fs::path dir = fs::temp_directory_path() / ("tl-window-font-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  const fs::path content = dir / "content";
  fs::create_directories(content / "fonts");
  for (const auto& entry : fs::directory_iterator(TL_TEST_CONTENT_DIR))
    if (entry.path().filename() != "fonts")
      fs::create_symlink(entry.path(), content / entry.path().filename());
  std::ifstream fontIn(fs::path(TL_TEST_CONTENT_DIR) / "fonts" / "Comfortaa-Bold.ttf", std::ios::binary);
  const std::string font((std::istreambuf_iterator<char>(fontIn)), {});
  const std::string env = OffscreenEnv();
  const fs::path fontFile = content / "fonts" / "Comfortaa-Bold.ttf";
  for (const auto& [name, bytes] :
       {std::pair{"emptied", std::string()}, {"cut short", font.substr(0, 6424)}}) {
    SCOPED_TRACE(name);
    std::ofstream(fontFile, std::ios::binary | std::ios::trunc) << bytes;
    const fs::path err = dir / "err.txt", trace = dir / "trace.jsonl";
    const std::string cmd =
        env + "'" + TURBOLANES_BIN + "' --vsync off --frame-time 0.0166667 --frames 260 --content '" +
        content.string() + "' --data-dir '" + (dir / "data").string() + "' --trace '" + trace.string() +
        "' --screenshot '" + (dir / "shot.png").string() + "' 2>'" + err.string() + "'";
    const int status = std::system(cmd.c_str());
    std::ifstream errIn(err);
    const std::string errText((std::istreambuf_iterator<char>(errIn)), {});
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << errText;
    EXPECT_NE(errText.find("UI font: \"" + fontFile.string() + "\" is not a font"), std::string::npos)
        << errText;
    EXPECT_NE(errText.find("text will not show"), std::string::npos) << errText;
    std::ifstream traceIn(trace);
    bool raceLoaded = false;
    for (std::string line; std::getline(traceIn, line);) {
      const json l = json::parse(line);
      raceLoaded |= l["kind"] == "scene" && l.value("name", "") == "GamePlaySea";
    }
    EXPECT_TRUE(raceLoaded);
    EXPECT_TRUE(fs::exists(dir / "shot.png"));
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tl::test
