// A recorded race sought back and forth reaches the state it reached played straight through,
// which is the state its recording saw.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "app/Headless.h"
#include "app/replay/RaceWatch.h"
#include "app/replay/ReplayPlayer.h"
#include "tests/scenario/RunFolder.h"

namespace tl::test {
namespace {

namespace fs = std::filesystem;

TEST(ReplaySeek, SeekingBackReachesTheStateTheRecordingSaw) {
  const fs::path dir = FreshRunFolder("tl-replay-seek");
  HeadlessOptions record;
  record.quiet = true;
  record.autoplay = AutoplayOptions{};
  record.autoplay->acceptAds = true;  // ad screens and rewards are in the race
  record.dataDir = dir / "data";
  record.recordDir = dir / "replays";
  ASSERT_EQ(RunHeadless(record), 0);

  HeadlessOptions watch;
  watch.quiet = true;
  watch.replay = dir / "replays" / "race-000001.tlreplay";
  watch.dataDir = dir / "watch";
  GameRun run(watch, nullptr);
  ASSERT_TRUE(run.Begin());
  ReplayPlayer& player = *run.replay();
  // 30 s in: a frame that carries the recording's state hash (every tenth).
  const size_t at = 30 * 60;
  ASSERT_GT(player.frames(), at + 300);
  std::string recorded;
  for (const ReplayEvent& e : player.replay().frames[at].events)
    if (e.channel == ReplayChannel::Mark && e.data.starts_with("check ")) recorded = e.data.substr(6);
  ASSERT_FALSE(recorded.empty());

  player.SeekTo(at);
  const std::string straight = fmt::format("{:016x}", RaceWatch::StateHash());
  player.SeekTo(at + 300);
  player.SeekTo(at);  // back: from the start again
  EXPECT_EQ(player.at(), at);
  EXPECT_EQ(fmt::format("{:016x}", RaceWatch::StateHash()), straight);
  EXPECT_EQ(straight, recorded);
  EXPECT_FALSE(player.difference()) << *player.difference();
  run.End();
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tl::test
