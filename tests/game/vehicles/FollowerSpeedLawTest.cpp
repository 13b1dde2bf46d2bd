/*
 * Checks the follower's speed law as a pure step function: an input holds the current speed and
 * flags, and the result gives the next speed and whether the car is accelerating. RunSteps closes
 * the loop, so the tests can follow a speed over many steps as well as one. The step table pins
 * exact values, the longer runs check only the band the speed ends up in, and the last test covers
 * the accelerating flag.
 */
#include "game/vehicles/FollowerSpeedLaw.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tl::test {
namespace {

FollowerStepInput Driving(float speed) {
  FollowerStepInput in;
  in.speed = speed;
  in.held = true;
  in.raceRunning = true;
  return in;
}

FollowerStepInput Released(float speed) {
  FollowerStepInput in = Driving(speed);
  in.held = false;
  return in;
}

// Runs the law for a number of steps, feeding each result back in.
std::vector<float> RunSteps(FollowerStepInput in, int steps) {
  // Only the speed is carried over; held, braking, crashed, nos and raceRunning stay as given for
  // the whole run.
  std::vector<float> speeds;
  for (int i = 0; i < steps; ++i) {
    in.speed = FollowerSpeedLaw(in).speed;
    speeds.push_back(in.speed);
  }
  return speeds;
}

struct LawCase {
  std::string name;
  FollowerStepInput in;
  std::vector<float> speeds;  // speed after each step
};

TEST(FollowerSpeedLaw, StepTable) {
  // The law has no airborne flag: a car in the air is one whose braking flag is set.
  auto airborne = [](FollowerStepInput in) {
    in.braking = true;
    return in;
  };
  auto crashed = [](FollowerStepInput in) {
    in.crashed = true;
    return in;
  };
  auto withNos = [](FollowerStepInput in) {
    in.nos = true;
    return in;
  };
  auto waiting = [](FollowerStepInput in) {
    in.raceRunning = false;
    return in;
  };

  // Held adds 0.2 a step up to 50 and takes 2 above it, so 52 gives 50, 50.2, 48.2. Released takes
  // 1 while the speed is above 0, and a negative speed then returns to 0. NOS acts last, on the
  // speed just computed: below 52 it adds 10, so a held 53 drops to 51 and becomes 61, while a
  // released 53 lands on 52 and gets nothing.
  const std::vector<LawCase> cases = {
      {"hold from standstill", Driving(0), {0.2f, 0.4f, 0.6f}},
      {"held above top speed falls 2 a step, then settles", Driving(52), {50, 50.2f, 48.2f, 48.4f}},
      {"released at 1 stops in one step", Released(1), {0, 0}},
      {"released at 0.5 dips below 0 once", Released(0.5f), {-0.5f, 0, 0}},
      {"airborne and held coasts at a fifth of the brake", airborne(Driving(30)), {29.8f, 29.6f}},
      {"airborne and released coasts the same", airborne(Released(30)), {29.8f, 29.6f}},
      {"crashed keeps what the reset sequence set", crashed(Driving(-20)), {-20, -20}},
      {"crashed and released also keeps it", crashed(Released(35)), {35}},
      {"touches before the race do not move the car", waiting(Driving(0)), {0, 0}},
      {"before the race the speed decays", waiting(Driving(1.5f)), {0.5f, -0.5f, 0}},
      {"NOS held at 45 jumps to 55 plus the step's gain", withNos(Driving(45)), {55.2f}},
      {"NOS released at 45 jumps to 55 less the step's loss", withNos(Released(45)), {54}},
      {"NOS released at 53: no boost once 52 is reached", withNos(Released(53)), {52}},
      {"NOS lifts a crashed car too", withNos(crashed(Released(10))), {20}},
      {"NOS held at 53: the pull-down drops it under 52 and it boosts", withNos(Driving(53)), {61}},
  };
  for (const LawCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> got = RunSteps(c.in, int(c.speeds.size()));
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.speeds[i], 1e-4f) << "step " << i + 1;
  }
}

// 50 steps of 0.02 s make the second, and 50 × 0.2 is 10.
TEST(FollowerSpeedLaw, HoldingForOneSecondReachesTen) {
  std::vector<float> speeds = RunSteps(Driving(0), 50);
  EXPECT_NEAR(speeds.back(), 10.0f, 1e-3f);
}

TEST(FollowerSpeedLaw, HeldCarSettlesAtTopSpeed) {
  std::vector<float> speeds = RunSteps(Driving(0), 400);  // 8 s: well past the 5 s climb
  // The climb takes 250 steps, so from index 300 the speed is in its sawtooth: up by 0.2 until
  // just past 50, then down by 2.
  for (size_t i = 300; i < speeds.size(); ++i) {
    EXPECT_GE(speeds[i], 48.0f - 1e-3f);
    EXPECT_LE(speeds[i], 50.2f + 1e-3f);
  }
}

TEST(FollowerSpeedLaw, HeldCarWithNosCruisesAboveTopSpeed) {
  FollowerStepInput in = Driving(50);
  in.nos = true;
  std::vector<float> speeds = RunSteps(in, 200);
  // From 50 the first step gives 50 + 0.2 + 10 = 60.2, then the pull-down takes 2 a step to 52.2.
  // The next would be 50.2, which is under 52 and is boosted to 60.2 again. A boost starts below
  // 52, so it ends below 62.
  for (size_t i = 20; i < speeds.size(); ++i) {
    EXPECT_GE(speeds[i], 52.0f - 1e-3f) << i;
    EXPECT_LE(speeds[i], 62.0f + 0.2f + 1e-3f) << i;
  }
}

TEST(FollowerSpeedLaw, OnlyTheHeldBranchCountsAsAccelerating) {
  EXPECT_TRUE(FollowerSpeedLaw(Driving(10)).accelerating);
  EXPECT_FALSE(FollowerSpeedLaw(Released(10)).accelerating);
  FollowerStepInput in = Driving(10);
  in.braking = true;
  EXPECT_FALSE(FollowerSpeedLaw(in).accelerating);
  in = Driving(10);
  in.raceRunning = false;
  EXPECT_FALSE(FollowerSpeedLaw(in).accelerating);
}

}  // namespace
}  // namespace tl::test
