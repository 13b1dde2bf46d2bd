// The opponent's driving rules without a scene: speed law, steering share, front-ray
// decision, lane-change yaw, ground check (and what it does to braking), corners.
#include "game/vehicles/OpponentRules.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "engine/objects/Transform.h"

namespace tl::test {
using namespace tl::opponent;  // the layer under test, unqualified
namespace {

TEST(OpponentRulesTest, SpeedLaw) {
  struct Case {
    float speed;
    bool stopping;
    float expected;
  };
  // carMaxSpeed 40, acclSpeed 14, brakeSpeed 15, dt 0.02: +0.28 or −0.3 per step.
  const Case cases[] = {
      {10, false, 10.28f},                       // accelerates by acclSpeed × dt
      {39.9f, false, 40.18f},                    // the last step may overshoot the top speed
      {40, false, 40},                           // at the top speed it holds
      {41, false, 41},                           // above it (an overshoot) it holds too
      {10, true, 9.7f},                          // braking never accelerates in the same step
      {2.1f, true, 1.8f},                        // the last braking step may end below 2 …
      {2, true, 2},                              // … but a car at 2 is not braked
      {1.8f, true, 1.8f},     {-70, true, -70},  // a car backing up is not braked
      {-70, false, -69.72f},                     // and accelerates from there
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.speed << (c.stopping ? " braking" : ""));
    EXPECT_NEAR(SpeedStep(c.speed, c.stopping, 40, 14, 15, 0.02f), c.expected, 1e-5f);
  }
}

TEST(OpponentRulesTest, SteerShareGrowsWithSpeedWithinZeroAndOne) {
  EXPECT_FLOAT_EQ(SteerFraction(0.02f, 40, 0.05f), 0.04f);
  EXPECT_FLOAT_EQ(SteerFraction(0.02f, 0, 0.05f), 0.0f);     // a stopped car does not move sideways
  EXPECT_FLOAT_EQ(SteerFraction(0.02f, -70, 0.05f), 0.0f);   // nor does one backing up
  EXPECT_FLOAT_EQ(SteerFraction(0.02f, 5000, 0.05f), 1.0f);  // never past the target line
}

TEST(OpponentRulesTest, FirstRayThatHitsAnythingDecides) {
  using Hits = std::array<std::optional<std::string>, 3>;  // left, right, centre
  struct Case {
    const char* name;
    Hits hits;
    std::optional<FrontRay> avoid;
    int raysCast;
  };
  const std::nullopt_t none = std::nullopt;
  const Case cases[] = {
      {"clear road", {none, none, none}, std::nullopt, 3},
      {"car on the left", {"Car", none, none}, FrontRay::Left, 1},
      {"cars on both sides: the left ray acts", {"Car", "Car", none}, FrontRay::Left, 1},
      {"wall on the left hides the car on the right", {"Untagged", "Car", "Car"}, std::nullopt, 1},
      {"ramp ahead on the left", {"Road", none, "HardObstacle"}, std::nullopt, 1},
      {"hard obstacle on the right", {none, "HardObstacle", none}, FrontRay::Right, 2},
      {"obstacle in the middle", {none, none, "Obstacle"}, FrontRay::Centre, 3},
      {"any tag holding Obstacle counts", {none, "BigObstacleLog", none}, FrontRay::Right, 2},
      {"wall on the right ends the check", {none, "Wall", "Car"}, std::nullopt, 2},
      {"tags are compared exactly", {"car", none, none}, std::nullopt, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int asked = 0;
    const FrontDecision d = DecideFront([&](FrontRay r) -> std::optional<std::string_view> {
      ++asked;
      const auto& h = c.hits[size_t(r)];
      if (!h) return std::nullopt;
      return std::string_view(*h);
    });
    EXPECT_EQ(d.avoid, c.avoid);
    EXPECT_EQ(d.raysCast, c.raysCast);
    EXPECT_EQ(asked, c.raysCast);  // later rays are never cast
  }
}

TEST(OpponentRulesTest, AvoidanceTargetsAndRayOrigins) {
  EXPECT_EQ(AvoidTarget(FrontRay::Left, 1), 0.5f);
  EXPECT_EQ(AvoidTarget(FrontRay::Right, 1), -0.5f);
  EXPECT_EQ(AvoidTarget(FrontRay::Centre, -1), -1.0f);
  EXPECT_EQ(AvoidTarget(FrontRay::Centre, 1), 1.0f);
  EXPECT_EQ(FrontRayOffset(FrontRay::Left), glm::vec3(-0.35f, 0.2f, 1.0f));
  EXPECT_EQ(FrontRayOffset(FrontRay::Right), glm::vec3(0.35f, 0.2f, 1.0f));
  EXPECT_EQ(FrontRayOffset(FrontRay::Centre), glm::vec3(0, 0.2f, 1.0f));
}

TEST(OpponentRulesTest, YawTargetTurnsOnlyDuringALaneChange) {
  const glm::quat tilted = Euler(8, 20, -6);
  auto yawOf = [](const glm::quat& q) {
    const float y = EulerAngles(q).y;
    return y > 180 ? y - 360 : y;
  };
  EXPECT_NEAR(yawOf(YawTarget(1.3f, tilted)), 30, 1e-3);
  EXPECT_NEAR(yawOf(YawTarget(-0.2f, tilted)), -30, 1e-3);
  // Straight: no yaw and within a degree of level, whatever the current tilt.
  const glm::quat straight = YawTarget(0, tilted);
  EXPECT_NEAR(yawOf(straight), 0, 1e-3);
  EXPECT_LT(glm::degrees(glm::angle(straight)), 1.0f);
}

TEST(OpponentRulesTest, GroundCheck) {
  struct Case {
    const char* name;
    bool onRoad, gravity;
    float timer;
    float expectTimer;
    std::optional<bool> expectStopping;
    bool crash;
  };
  const Case cases[] = {
      {"on the road", true, true, 3.5f, 0, false, false},
      {"on the road with gravity off", true, false, 1, 0, false, false},
      {"in the air", false, true, 1, 1.02f, true, false},
      {"flying with gravity off: no braking", false, false, 1, 1.02f, std::nullopt, false},
      {"just over 4 s in the air crashes, timer restarts", false, true, 3.99f, 0, true, true},
      {"gravity off does not save it from the airtime crash", false, false, 3.99f, 0, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const GroundStep g = GroundCheck(c.onRoad, c.gravity, c.timer, 0.02f);
    EXPECT_NEAR(g.timer, c.expectTimer, 1e-5f);
    EXPECT_EQ(g.stopping, c.expectStopping);
    EXPECT_EQ(g.crash, c.crash);
  }
}

// The braking request is read by the speed law and rewritten by the ground check that
// runs last in the same step: in the air the car only brakes, down to 2; on the road a
// request made between steps brakes for one step only.
TEST(OpponentRulesTest, AirborneCarOnlyBrakesAndGroundedCarBrakesOneStep) {
  auto step = [](float& speed, bool& stopping, bool onRoad) {
    speed = SpeedStep(speed, stopping, 40, 14, 15, 0.02f);
    if (auto s = GroundCheck(onRoad, true, 0, 0.02f).stopping) stopping = *s;
  };
  float speed = 30;
  bool stopping = false;
  step(speed, stopping, false);  // leaves the road: this step still accelerates
  EXPECT_NEAR(speed, 30.28f, 1e-4f);
  float last = speed;
  for (int i = 0; i < 150; ++i) {
    step(speed, stopping, false);
    EXPECT_LE(speed, last);
    if (last > 2) {
      EXPECT_NEAR(speed, last - 0.3f, 1e-3f);
    }
    last = speed;
  }
  EXPECT_LE(speed, 2.0f);
  EXPECT_GT(speed, 1.7f);

  speed = 30;
  stopping = true;  // a lane change's ApplyBrake between steps
  step(speed, stopping, true);
  EXPECT_NEAR(speed, 29.7f, 1e-4f);
  step(speed, stopping, true);
  EXPECT_NEAR(speed, 29.98f, 1e-4f);
}

TEST(OpponentRulesTest, CornerSlowDownOnHeadingChangeInDegrees) {
  EXPECT_FLOAT_EQ(HeadingChange(350, 10), 20);
  EXPECT_FLOAT_EQ(HeadingChange(10, 350), -20);
  EXPECT_FLOAT_EQ(HeadingChange(90, 90), 0);
  EXPECT_FLOAT_EQ(HeadingChange(0, 180), 180);
  EXPECT_FLOAT_EQ(CornerSpeed(40, 12, 10, 20), 20);  // a corner either way slows the car
  EXPECT_FLOAT_EQ(CornerSpeed(40, -12, 10, 20), 20);
  EXPECT_FLOAT_EQ(CornerSpeed(40, 10, 10, 20), 40);      // 10° is not yet a corner
  EXPECT_FLOAT_EQ(CornerSpeed(40, 30, 10, 70), 2);       // never below the braking floor
  EXPECT_FLOAT_EQ(CornerSpeed(1.5f, 30, 10, 70), 1.5f);  // nor raised to it
}

}  // namespace
}  // namespace tl::test
