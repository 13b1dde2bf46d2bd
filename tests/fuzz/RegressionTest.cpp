// Replays every input that ever made a fuzz target fail, with each ordinary test run.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <vector>

#include "tests/fuzz/FuzzTarget.h"

namespace tl::fuzz {
namespace {

namespace fs = std::filesystem;

const fs::path kRegressions = fs::path(TL_SOURCE_DIR) / "tests" / "fuzz" / "regressions";

TEST(FuzzRegressions, EveryInputThatEverFailedNowLoadsCleanly) {
  size_t replayed = 0;
  for (const auto& [name, body] : Targets()) {
    const fs::path dir = kRegressions / name;
    if (!fs::exists(dir)) continue;
    for (const auto& entry : fs::directory_iterator(dir)) {
      SCOPED_TRACE(entry.path().string());
      std::ifstream in(entry.path(), std::ios::binary);
      const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                            std::istreambuf_iterator<char>());
      body(bytes);  // returns, or the sanitizers and the test runner say why not
      ++replayed;
    }
  }
  EXPECT_GT(replayed, 0u);
}

TEST(FuzzRegressions, EveryFolderBelongsToATarget) {
  std::set<std::string> folders;
  for (const auto& entry : fs::directory_iterator(kRegressions)) folders.insert(entry.path().filename());
  for (const auto& f : folders) EXPECT_TRUE(Targets().count(f)) << "no fuzz target named " << f;
  EXPECT_EQ(Targets().size(), 12u);
}

}  // namespace
}  // namespace tl::fuzz
