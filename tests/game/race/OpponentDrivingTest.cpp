// The opponent driving a box road: start spread, speed law, front rays against real
// colliders, lane-change yaw, airborne braking over a gap, the airtime crash, the
// knocked-away distance tests and the error guard of the physics step.
#include "tests/game/race/OpponentFixture.h"

namespace tl::test {
namespace {

using OpponentDrivingTest = OpponentTest;

TEST_F(OpponentDrivingTest, StartSpreadThenWaitsHiddenUntilTheRaceStarts) {
  Road();
  OpponentCar c = Car(-2, 60);
  Steps(1);  // Start: the carrier runs at startSpeed
  EXPECT_FLOAT_EQ(c.mover->speed, 60);
  EXPECT_NEAR(c.t().localPosition().x, -2, 1e-4);
  Run(0.3f);  // Stop after 0.2 s
  EXPECT_NEAR(c.carrierZ(), 60 * 0.2f, 1.3f);
  EXPECT_FLOAT_EQ(c.mover->speed, 0);
  EXPECT_FLOAT_EQ(c.ai->carSpeed, 0);
  EXPECT_FALSE(c.rb->isKinematic);
  EXPECT_TRUE(c.box->enabled());

  const float parked = c.carrierZ();
  Run(1);
  EXPECT_NEAR(c.carrierZ(), parked, 1e-4);
  EXPECT_FALSE(c.label->activeSelf());

  GameConstants::gameStarted = true;
  for (int k = 1; k <= 50; ++k) {
    Steps(1);
    ASSERT_NEAR(c.ai->carSpeed, k * 14 * 0.02f, 1e-4f) << "step " << k;
  }
  EXPECT_TRUE(c.label->activeSelf());
  EXPECT_FLOAT_EQ(c.mover->speed, c.ai->carSpeed);
  EXPECT_GT(c.carrierZ(), parked + 5);
  EXPECT_NEAR(c.mover->distTravelled, 60 * 0.2f + 0.5f * 14 * 1 * 1, 1.5f);
}

TEST_F(OpponentDrivingTest, TopSpeedIsReachedWithAtMostOneStepOfOvershoot) {
  Road();
  OpponentCar c = SettledCar();
  GameConstants::gameStarted = true;
  Run(2.9f);  // 40 / 14 s, before the first random lane change can brake
  float top = 0;
  for (int i = 0; i < 5; ++i) {
    Steps(1);
    top = std::max(top, c.ai->carSpeed);
  }
  EXPECT_GE(top, 40);
  EXPECT_LT(top, 40 + 14 * 0.02f + 1e-4f);
}

TEST_F(OpponentDrivingTest, FrontRaysAgainstCarsObstaclesAndWalls) {
  struct Thing {
    float x, width;
    const char* tag;
  };
  struct Case {
    const char* name;
    std::vector<Thing> ahead;
    float posX;  // expected target line; NAN: either −1 or +1
    bool avoiding;
  };
  const Case cases[] = {
      {"nothing ahead", {}, 2.0f, false},
      {"car ahead on the left", {{-0.5f, 0.4f, "Car"}}, 0.5f, true},
      {"obstacle ahead on the right", {{0.5f, 0.4f, "Obstacle"}}, -0.5f, true},
      {"hard obstacle in the middle", {{0, 0.2f, "HardObstacle"}}, NAN, true},
      {"wide car: the left ray acts", {{0, 4, "Car"}}, 0.5f, true},
      {"wall on the left hides a car on the right",
       {{-0.5f, 0.4f, "Untagged"}, {0.5f, 0.4f, "Car"}},
       2.0f,
       false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Engine::Reset();
    GameConstants::Reset();
    MakeLevel();
    path = MakePath("Path", {{0, 0, 0}, {0, 0, 2000}});
    Road();
    OpponentCar c = Car(0);
    Steps(20);
    for (const Thing& t : k.ahead) Box({t.x, 0.5f, 7}, {t.width, 1, 1}, t.tag);
    c.ai->posX = 2;
    c.ai->stopping = !k.avoiding;  // the check must set or clear it
    c.ai->avoidingCollision = !k.avoiding;
    c.ai->offsetX = 1;
    c.ai->CheckFrontCollision();
    if (std::isnan(k.posX)) {
      EXPECT_EQ(std::abs(c.ai->posX), 1.0f);
    } else {
      EXPECT_FLOAT_EQ(c.ai->posX, k.posX);
    }
    EXPECT_EQ(c.ai->stopping, k.avoiding);
    EXPECT_EQ(c.ai->avoidingCollision, k.avoiding);
    EXPECT_FLOAT_EQ(c.ai->prevPosX, k.avoiding ? 2.0f : 0.0f);
    if (!k.avoiding) {
      EXPECT_FLOAT_EQ(c.ai->offsetX, 0);
    }
  }
}

TEST_F(OpponentDrivingTest, LineOutsideTheTrackLeavesTheCarAtItsEdge) {
  Road();
  OpponentCar c = SettledCar(0);
  GameConstants::gameStarted = true;
  c.ai->UpdatePosX(7);
  EXPECT_FLOAT_EQ(c.ai->prevPosX, 0);
  float widest = 0;
  for (int i = 0; i < 100; ++i) {  // 2 s, before the first random lane change
    Steps(1);
    widest = std::max(widest, c.t().localPosition().x);
  }
  EXPECT_LE(widest, 3.0f + 1e-3f);
  EXPECT_NEAR(c.t().localPosition().x, 3.0f, 0.01f);
}

TEST_F(OpponentDrivingTest, LaneChangeYawsOnlyForHalfASecond) {
  Road();
  OpponentCar c = SettledCar(0);
  GameConstants::gameStarted = true;
  int steps = 0;
  while (c.ai->xDelta == 0 && steps < 400) Steps(1), ++steps;
  ASSERT_NE(c.ai->xDelta, 0) << "no lane change within 8 s";
  EXPECT_TRUE(c.ai->stopping || c.ai->avoidingCollision);
  const float sign = c.ai->xDelta > 0 ? 1.0f : -1.0f;

  int window = 0;
  float peak = 0;
  while (c.ai->xDelta != 0 && window < 100) {
    Steps(1), ++window;
    peak = std::max(peak, sign * c.yaw());
  }
  EXPECT_NEAR(window * 0.02f, 0.5f, 0.041f);
  // Each step moves 2 % of the way to ±30°: about 12° after half a second.
  EXPECT_GT(peak, 9.0f);
  EXPECT_LT(peak, 15.0f);
  Run(2);
  EXPECT_LT(std::abs(c.yaw()), peak * 0.3f);
  EXPECT_NEAR(c.t().localPosition().x, c.ai->posX, 0.6f);  // and it is on its way to the new line
}

TEST_F(OpponentDrivingTest, AirborneOverAGapTheCarOnlyBrakes) {
  Road(-50, 95);
  Road(101, 1500);
  OpponentCar c = SettledCar(0);
  GameConstants::gameStarted = true;
  float last = c.ai->carSpeed;
  int airborneSteps = 0;
  while (c.carrierZ() < 130) {
    Steps(1);
    if (c.ai->timer > 0) {
      // Off the road since the last step: braked, never accelerated.
      ++airborneSteps;
      if (c.ai->timer > 0.03f) {
        EXPECT_NEAR(c.ai->carSpeed, last - 15 * 0.02f, 1e-3f);
      }
    }
    last = c.ai->carSpeed;
  }
  EXPECT_GT(airborneSteps, 5);
  EXPECT_FALSE(c.ai->crashed);
  EXPECT_FLOAT_EQ(c.ai->timer, 0);
}

TEST_F(OpponentDrivingTest, FlyingWithoutGravityCrashesAfterFourSecondsOffTheRoad) {
  OpponentCar c = Car(0);  // no road at all
  c.rb->useGravity = false;
  Steps(20);
  GameConstants::gameStarted = true;
  float last = 0;
  int steps = 0;
  while (!c.ai->crashed && steps < 300) {
    Steps(1), ++steps;
    if (!c.ai->crashed) {
      EXPECT_GE(c.ai->carSpeed, last);  // gravity off: no braking in the air
      last = c.ai->carSpeed;
    }
  }
  EXPECT_NEAR(steps, 201, 1);
  EXPECT_GE(last, 40);
  EXPECT_FLOAT_EQ(c.ai->timer, 0);
  EXPECT_TRUE(c.ai->crashed);
}

TEST_F(OpponentDrivingTest, KnockedAwayBodyCrashesAtEightAndIsPutBackAtTwelve) {
  struct Case {
    float behind;
    bool crashes;
  };
  for (const Case k : {Case{8, true}, Case{12, false}, Case{5, false}}) {
    SCOPED_TRACE(k.behind);
    Engine::Reset();
    GameConstants::Reset();
    MakeLevel();
    path = MakePath("Path", {{0, 0, 0}, {0, 0, 2000}});
    Road();
    OpponentCar c = SettledCar(1.5f);
    GameConstants::gameStarted = true;
    Run(0.5f);
    const glm::vec3 local = c.t().localPosition();
    c.t().SetLocalPosition({local.x, local.y, -k.behind});
    Steps(1);
    EXPECT_EQ(c.ai->crashed, k.crashes);
    if (k.behind > 10) {
      EXPECT_NEAR(c.t().localPosition().x, 1.5f, 0.05f);
      EXPECT_NEAR(c.t().localPosition().z, 0, 0.05f);
    }
  }
}

TEST_F(OpponentDrivingTest, CornerTakesOneSecondOfAccelerationOffTheSpeed) {
  path = MakePath("Bend", {{0, 0, 0}, {0, 0, 70}, {100, 0, 170}, {100, 0, 400}});
  Box({0, -0.5f, 100}, {500, 1, 500}, "Road");
  OpponentCar c = SettledCar(0);
  GameConstants::gameStarted = true;
  std::vector<float> drops;  // speed lost in one step, more than braking could take
  float last = c.ai->carSpeed;
  bool turned = false;
  while (c.carrierZ() < 250) {
    Steps(1);
    if (last - c.ai->carSpeed > 1) {
      drops.push_back(last - c.ai->carSpeed);
      EXPECT_TRUE(turned || c.carrierZ() > 65) << "slowed on the straight at z " << c.carrierZ();
    }
    turned = turned || c.carrierZ() > 70;
    last = c.ai->carSpeed;
  }
  // The 45° bend falls into one or two of the once-a-second samples.
  ASSERT_GE(drops.size(), 1u);
  EXPECT_LE(drops.size(), 2u);
  EXPECT_NEAR(drops[0], 14, 14 * 0.02f + 1e-3f);  // less one step of acceleration below top speed
}

TEST_F(OpponentDrivingTest, FailingStepIsLoggedOnceSkippedAndTheNextStepRunsNormally) {
  Road();
  OpponentCar c = SettledCar(0);
  GameConstants::gameStarted = true;
  Run(0.5f);
  const float speed = c.ai->carSpeed;
  Log::ClearRecent();
  c.ai->follower.Reset();
  Steps(10);
  EXPECT_FLOAT_EQ(c.ai->carSpeed, speed);  // the rest of each step was skipped
  ASSERT_EQ(ErrorLines(), 1);
  EXPECT_NE(Log::Recent().back().text.find("splineMove"), std::string::npos);
  EXPECT_NE(Log::Recent().back().text.find("Opponent/Body"), std::string::npos);

  c.ai->follower = c.mover;
  Steps(1);
  EXPECT_NEAR(c.ai->carSpeed, speed + 14 * 0.02f, 1e-4f);
  EXPECT_FLOAT_EQ(c.mover->speed, c.ai->carSpeed);

  // A missing label is a failure of the same kind: logged once, the carrier is not told.
  c.ai->posText.Reset();
  Steps(3);
  EXPECT_EQ(ErrorLines(), 2);
  EXPECT_LT(c.mover->speed, c.ai->carSpeed);
}

TEST_F(OpponentDrivingTest, WheelsSpinByTwiceTheSpeedPerStep) {
  Road();
  OpponentCar c = SettledCar(0);
  c.ai->carSpeed = 30;
  const glm::quat before = c.ai->FLWheel->transform().localRotation();
  c.ai->UpdateWheelsMesh();
  const glm::quat turn = glm::inverse(before) * c.ai->FLWheel->transform().localRotation();
  EXPECT_NEAR(glm::degrees(glm::angle(turn)), 60, 1e-2);
  EXPECT_NEAR(glm::axis(turn).x, -1, 1e-4);  // −60° about its own x axis
}

}  // namespace
}  // namespace tl::test
