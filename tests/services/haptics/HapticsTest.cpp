/*
 * Plays haptic requests through the static Haptics front end and checks what reaches its back-end
 * and its observers. The back-end is either a log that keeps and prints the calls or a rumble
 * adapter driving a fake device. Both back-end and observers are shared by the whole process, so
 * each test has to undo what it installs.
 */
#include "services/haptics/Haptics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tl::test {
namespace {

// Listed by hand, so a new type is covered by these tests only once it is added here.
constexpr HapticType kAll[] = {HapticType::Success, HapticType::Failure, HapticType::LightImpact,
                               HapticType::MediumImpact, HapticType::Selection};

// Takes the back-end out after every test, so no later Play reaches one that refers to a finished
// test's locals.
struct HapticsTest : ::testing::Test {
  void TearDown() override { Haptics::SetBackend(nullptr); }
};

TEST_F(HapticsTest, RecorderSeesEveryRequestInOrderAndObserversSeeThemToo) {
  std::vector<std::string> printed;
  // Each line is copied into a string, because a view need not outlive the call that passes it.
  auto log = std::make_shared<LogHaptics>([&](std::string_view line) { printed.emplace_back(line); });
  Haptics::SetBackend(log);
  std::vector<HapticType> observed;
  const int id = Haptics::AddObserver([&](HapticType t) { observed.push_back(t); });

  for (HapticType t : kAll) Haptics::Play(t);
  Haptics::Play(HapticType::MediumImpact);

  const std::vector<HapticType> expected = {HapticType::Success,     HapticType::Failure,
                                            HapticType::LightImpact, HapticType::MediumImpact,
                                            HapticType::Selection,   HapticType::MediumImpact};
  EXPECT_EQ(log->calls(), expected);
  EXPECT_EQ(observed, expected);
  EXPECT_EQ(printed.front(), "haptic success");
  EXPECT_EQ(printed.back(), "haptic mediumImpact");

  Haptics::RemoveObserver(id);
  Haptics::SetBackend(nullptr);
  Haptics::Play(HapticType::Selection);  // no back-end, no observer: nothing happens, nothing breaks
  EXPECT_EQ(observed.size(), expected.size());
  EXPECT_EQ(log->calls().size(), expected.size());
}

TEST_F(HapticsTest, ObserverMayRemoveItselfWhileBeingTold) {
  int calls = 0, id = 0;
  // id is captured by reference, as its value is known only after AddObserver returns. Play must
  // cope with the observer list shrinking while it is telling observers, and the second Play finds
  // nobody left.
  id = Haptics::AddObserver([&](HapticType) {
    ++calls;
    Haptics::RemoveObserver(id);
  });
  Haptics::Play(HapticType::Success);
  Haptics::Play(HapticType::Success);
  EXPECT_EQ(calls, 1);
}

struct FakePad : RumbleDevice {
  std::vector<Rumble> rumbles;
  bool Play(const Rumble& r) override {
    rumbles.push_back(r);
    return true;
  }
};

TEST_F(HapticsTest, EveryTypeRumblesWithinMotorRangeAndOutcomesOutlastTaps) {
  FakePad pad;
  Haptics::SetBackend(std::make_shared<RumbleHaptics>(pad));
  for (HapticType t : kAll) Haptics::Play(t);
  ASSERT_EQ(pad.rumbles.size(), std::size(kAll));
  for (const Rumble& r : pad.rumbles) {
    // The low motor may stay still, but the high one must run for every type, so that no type goes
    // unfelt.
    EXPECT_GE(r.lowFrequency, 0.0f);
    EXPECT_LE(r.lowFrequency, 1.0f);
    EXPECT_GT(r.highFrequency, 0.0f);
    EXPECT_LE(r.highFrequency, 1.0f);
    EXPECT_GT(r.milliseconds, 0u);
  }
  // Ten medium pulses 0.1 s apart must stay ten separate pulses.
  EXPECT_LT(RumbleFor(HapticType::MediumImpact).milliseconds, 100u);
  EXPECT_GT(RumbleFor(HapticType::Failure).milliseconds, RumbleFor(HapticType::Selection).milliseconds);
}

}  // namespace
}  // namespace tl::test
