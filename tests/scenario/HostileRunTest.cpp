// The whole game handed what a careless or hostile author could write: a run that asks for
// endless work or more memory than there is ends with an error line, not a hang or a crash.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/scenario/RunFolder.h"

namespace tl::test {
namespace {

namespace fs = std::filesystem;

struct HostileRun : ::testing::Test {
  fs::path dir;
  void SetUp() override { dir = FreshRunFolder("tl-hostile"); }
  void TearDown() override { fs::remove_all(dir); }

  fs::path Write(const fs::path& name, const std::string& text) {
    const fs::path p = dir / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  static std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Runs the game headless under `limits` (shell ulimit options, "" for none); the exit code,
  // or -1 when a signal ended it.
  int Game(const std::string& args, const std::string& limits = "") {
    std::string cmd = "'" + std::string(TURBOLANES_BIN) + "' --headless --quiet --data-dir '" +
                      (dir / "data").string() + "' --trace '" + (dir / "trace.jsonl").string() + "' " + args +
                      " 2>'" + (dir / "err.txt").string() + "'";
    if (!limits.empty()) cmd = "ulimit " + limits + " && exec " + cmd;
    const int status = std::system(("sh -c \"" + cmd + "\"").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST_F(HostileRun, AScriptedTimeScaleOf1e30IsHeldAtTheTopAndEveryFrameEnds) {
  Write("script.json", R"([{"wait": 1}, {"set": {"state": "timeScale", "value": 1e30}}, {"frames": 3},
                           {"read": {"state": "timeScale"}}])");
  ASSERT_EQ(Game("--script '" + (dir / "script.json").string() + "'"), 0) << Read(dir / "err.txt");
  EXPECT_NE(Read(dir / "trace.jsonl").find(R"("kind":"read","state":"timeScale","value":100.0)"),
            std::string::npos);
}

// Memory that runs out while a scene is read is the scene's error, like any other: the game names
// the file and goes on (here with no start scene, so it stops with an error).
TEST_F(HostileRun, ContentThatDoesNotFitInMemoryIsALoadErrorNotACrash) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#endif
  std::string objects;
  for (int i = 0; i < 1'500'000; ++i) objects += i ? ",{}" : "{}";
  Write("content/scenes/index.json", R"({"scenes": ["Splash"]})");
  Write("content/scenes/Splash.json", R"({"objects": [)" + objects + "]}");
  const int code = Game("--seconds 1 --content '" + (dir / "content").string() + "'", "-v 200000");
  EXPECT_EQ(code, 1) << Read(dir / "err.txt");
  EXPECT_NE(Read(dir / "trace.jsonl").find("cannot load scene Splash: scenes/Splash.json"), std::string::npos)
      << Read(dir / "trace.jsonl");
}

}  // namespace
}  // namespace tl::test
