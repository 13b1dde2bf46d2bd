// The windowed frame cap: 60 frames a second when nothing else paces the frames, never
// under a display that does, never for a benchmark.
#include "app/FramePacer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace tl::test {
namespace {

struct PacingCase {
  const char* name;
  bool vsyncAsked, vsyncTaken;
  double refreshHz;
  double frameSeconds;  // how long a frame takes without waiting (a paced one: the refresh)
  bool capped;          // once it has seen a second of frames
};

struct FramePacing : ::testing::TestWithParam<PacingCase> {};

TEST_P(FramePacing, CapsAtSixtyOnlyWhenNothingPacesTheFrames) {
  const PacingCase& c = GetParam();
  FramePacer pacer(c.vsyncAsked, c.vsyncTaken, c.refreshHz);
  // A second to find out what paces the frames, then the frames of the next one.
  double started = 0;
  int frames = 0;
  while (started < 1.0) started += c.frameSeconds + pacer.WaitBefore(c.frameSeconds);
  for (; started < 2.0; ++frames) started += c.frameSeconds + pacer.WaitBefore(c.frameSeconds);
  EXPECT_EQ(pacer.capped(), c.capped);
  // Capped: at most 60 (a slow frame waits for nothing); else every frame it can get.
  const double shortest = c.capped ? std::max(c.frameSeconds, FramePacer::kCapSeconds) : c.frameSeconds;
  EXPECT_NEAR(frames, 1 / shortest, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Window, FramePacing,
    ::testing::Values(PacingCase{"VsyncOffForABenchmark", false, false, 60, 0.002, false},
                      PacingCase{"VsyncRefused", true, false, 60, 0.002, true},
                      PacingCase{"VsyncTakenButNeverWaits", true, true, 60, 0.002, true},
                      PacingCase{"VsyncTakenUnknownRefreshNeverWaits", true, true, 0, 0.005, true},
                      PacingCase{"VsyncAtSixty", true, true, 60, 1.0 / 60, false},
                      PacingCase{"VsyncAtOneFortyFour", true, true, 144, 1.0 / 144, false},
                      PacingCase{"SlowFramesWaitForNothing", true, false, 60, 0.025, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FramePacer, AFewQuickFramesAmongPacedOnesDoNotCap) {
  FramePacer pacer(true, true, 60);
  for (int i = 0; i < 600; ++i) EXPECT_EQ(pacer.WaitBefore(i % 10 == 0 ? 0.001 : 1.0 / 60), 0.0) << i;
  EXPECT_FALSE(pacer.capped());
}

}  // namespace
}  // namespace tl::test
