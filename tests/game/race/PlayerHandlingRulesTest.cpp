// The handling rules on their own: track band, step-back, drag dead zone and nose
// target, skid threshold, wheel score, smoke and engine pitch.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>
#include <string_view>

#include "engine/objects/Transform.h"
#include "game/race/PlayerMove.h"

namespace tl::test {
namespace {

using namespace handling;

// A rotation about y whose raw y component is exactly `y`.
glm::quat WithY(float y) { return glm::quat(std::sqrt(1 - y * y), 0, y, 0); }

TEST(PlayerHandlingRules, TrackBandIsStrictAndStepBackMovesTowardTheCentreLine) {
  struct Case {
    float x;
    bool inside;
  };
  for (const Case& c :
       {Case{0, true}, {2.99f, true}, {-2.99f, true}, {3, false}, {-3, false}, {3.4f, false}}) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(InsideTrack(c.x, 3), c.inside);
  }
  // Back by 0.01 toward the centre line, height kept, local z dropped.
  EXPECT_EQ(StepBack({3, 0.4f, 7}), glm::vec3(2.99f, 0.4f, 0));
  EXPECT_EQ(StepBack({-3.2f, 0.1f, -2}), glm::vec3(-3.19f, 0.1f, 0));
}

TEST(PlayerHandlingRules, SidewaysSpeedFollowsTheYawComponentAndTheCarSpeed) {
  const glm::quat nose18 = Euler(0, 18, 0);
  ASSERT_NEAR(nose18.y, 0.1564f, 1e-4f);
  // 2 × q.y × speed × steerSpeed per second: about 7.8 at speed 50 and steer 0.5.
  EXPECT_NEAR(SideStep({0, 0.2f, 1}, nose18, 1, 50, 0.5f).x, 7.82f, 0.01f);
  EXPECT_NEAR(SideStep({1, 0, 0}, Euler(0, -18, 0), 0.5f, 50, 0.5f).x, 1 - 3.91f, 0.01f);
  EXPECT_EQ(SideStep({1, 0.2f, 3}, nose18, 1, 0, 0.5f), glm::vec3(1, 0.2f, 3));  // standing still
  EXPECT_EQ(SideStep({1, 0.2f, 3}, nose18, 1, 50, 0.5f).z, 3);                   // only x moves
}

TEST(PlayerHandlingRules, DragDeadZoneAndNoseTarget) {
  struct Case {
    float mouseX, drag;
    bool turns;
  };
  for (const Case& c : {Case{0.15f, 0.15f, false},
                        {0.2f, 0.2f, false},
                        {-0.2f, -0.2f, false},
                        {0.25f, 0.25f, true},
                        {-0.25f, -0.25f, true},
                        {0.9f, 0.3f, true},
                        {-4, -0.3f, true}}) {
    SCOPED_TRACE(c.mouseX);
    EXPECT_FLOAT_EQ(ClampDrag(c.mouseX), c.drag);
    EXPECT_EQ(RealDrag(ClampDrag(c.mouseX)), c.turns);
  }
  // 60° per unit of drag: 15° at 0.25, 18° at the clamp.
  EXPECT_NEAR(EulerAngles(SteerTarget(glm::quat(1, 0, 0, 0), 0.25f)).y, 15, 1e-3f);
  EXPECT_NEAR(EulerAngles(SteerTarget(glm::quat(1, 0, 0, 0), -0.3f)).y, 360 - 18, 1e-3f);
  // The pitch of the target is the quaternion's x component read as degrees, not the pitch angle.
  const glm::quat pitched = Euler(10, 0, 0);
  EXPECT_NEAR(EulerAngles(SteerTarget(pitched, 0.25f)).x, pitched.x, 1e-4f);
}

TEST(PlayerHandlingRules, SkidMarksBeyondATenthOfYawComponent) {
  EXPECT_FALSE(SkidTurn(WithY(0.09f)));
  EXPECT_FALSE(SkidTurn(WithY(-0.09f)));
  EXPECT_FALSE(SkidTurn(WithY(0.1f)));
  EXPECT_TRUE(SkidTurn(WithY(0.11f)));
  EXPECT_TRUE(SkidTurn(WithY(-0.11f)));
}

TEST(PlayerHandlingRules, WheelScore) {
  using Tag = std::optional<std::string_view>;
  const Tag road = "Road", ramp = "Untagged", gap = std::nullopt;
  struct Case {
    const char* what;
    std::array<Tag, 4> wheels;
    int score;
    bool ground;
  };
  const Case cases[] = {
      {"all on the road", {road, road, road, road}, 4, true},
      {"two over a gap", {road, road, gap, gap}, 2, true},
      {"one on a ramp, one over a gap", {road, road, ramp, gap}, 1, false},
      {"lying on an untagged surface", {ramp, ramp, ramp, ramp}, -4, false},
      {"nothing below", {gap, gap, gap, gap}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int score = 0;
    for (const Tag& t : c.wheels) score += WheelScore(t);
    EXPECT_EQ(score, c.score);
    EXPECT_EQ(OnGround(score), c.ground);
  }
}

TEST(PlayerHandlingRules, SmokeAndEnginePitch) {
  EXPECT_TRUE(SmokeShows(0, 50));
  EXPECT_TRUE(SmokeShows(5, 50));
  EXPECT_FALSE(SmokeShows(6, 50));
  struct Case {
    float speed, current, pitch;
  };
  for (const Case& c : {Case{0, 0.7f, 0.15f},
                        {10, 0.15f, 0.45f},
                        {36.67f, 0.15f, 1.25f},
                        {40, 0.15f, 1.25f},
                        {-100, 0.62f, 0.62f}}) {
    SCOPED_TRACE(c.speed);
    EXPECT_NEAR(EnginePitch(c.speed, c.current), c.pitch, 1e-3f);
  }
}

}  // namespace
}  // namespace tl::test
