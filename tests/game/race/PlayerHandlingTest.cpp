// The player's car handling on a small physics fixture: steering band and step-back,
// straightening, dead zone, skid marks, wheel score, off-road timer, separation crash,
// wheels, smoke, pitch and the physics-step error guard.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/game/race/PlayerFixture.h"

namespace tl::test {
namespace {

// Checks the car's handling frame by frame and physics step by physics step, by setting the
// pointer, speed and pose and reading back the body's place under its carrier, the wheels, the
// effects and the log. SetUp lays the road and starts the race but makes no car, so a test can
// choose where the body begins; tests that loop over a table call Rebuild and then MakeCar for a
// fresh world per case. The ground-check tests use their own fixture, which has no road and holds
// the car in the air over four pads.
struct PlayerHandlingTest : test::PlayerFixture {
  void SetUp() override {
    PlayerFixture::SetUp();
    Road();
    GameConstants::gameStarted = true;
  }
  // A fresh world with the level pieces and the road (inside a table's loop).
  void Rebuild() {
    // The reset takes the old car with it, so MakeCar has to follow before car, body or controller
    // is used again.
    Engine::Reset();
    MakeLevel();
    MakeSound();
    Road();
    GameConstants::gameStarted = true;
  }
  glm::vec3 local() const { return body->transform().localPosition(); }
  float yaw() const { return Yaw(body->transform().localRotation()); }
};

TEST_F(PlayerHandlingTest, AtTheTrackEdgeEachFrameStepsBackUntilInsideTheBand) {
  struct Case {
    float startX;
    int frames;
    float wantX;
  };
  // Exactly on the edge counts as outside; from 3.05 it takes six frames to get inside.
  for (const Case& c : {Case{3, 1, 2.99f}, {-3, 1, -2.99f}, {3.05f, 3, 3.02f}, {3.05f, 12, 2.99f}}) {
    SCOPED_TRACE(testing::Message() << c.startX << " after " << c.frames);
    Rebuild();
    MakeCar({c.startX, 0, 0.4f});
    body->transform().SetLocalRotation(Euler(0, 8, 0));
    Hold(true);
    Frames(c.frames);
    // From 3.05, three steps of 0.01 give 3.02. Five give 3.00, which is still outside, and the
    // sixth gives 2.99, where the car stays for the rest of the twelve frames.
    EXPECT_NEAR(local().x, c.wantX, 2e-3f);
    // The body began at z = 0.4; stepping back also drops the local z to 0.
    EXPECT_NEAR(local().z, 0, 1e-3f);
    EXPECT_LT(std::abs(yaw()), 8);  // straightening while it steps back
  }
}

TEST_F(PlayerHandlingTest, WithoutSteeringTheCarKeepsItsPlaceAndStraightens) {
  struct Case {
    const char* what;
    bool held, started, finished;
  };
  // Steering needs a held pointer, a started race and an unfinished one. Each case breaks just one
  // of these.
  const Case cases[] = {{"released", false, true, false},
                        {"race not started", true, false, false},
                        {"race finished", true, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rebuild();
    MakeCar({2.5f, 0, 0});
    // If steering ran, this speed with a 15° nose would slide the car by 2 × 0.13 × 30 = 7.8 units
    // a second per unit of steer speed, so an unchanged x shows that it is off.
    controller->speed = 30;
    body->transform().SetLocalRotation(Euler(0, 15, 0));
    GameConstants::gameStarted = c.started;
    GameConstants::gameFinished = c.finished;
    Hold(c.held, 0.3f);
    Run(1);
    EXPECT_NEAR(local().x, 2.5f, 2e-3f);
    EXPECT_LT(std::abs(yaw()), 0.5f);
  }
}

TEST_F(PlayerHandlingTest, DragInsideTheDeadZoneDoesNotTurnBeyondItTurnsTowardSixtyDegreesPerUnit) {
  // Widened from the usual band so that the drift below does not reach the edge and set off the
  // step-back.
  GameConstants::trackWidth = 10;
  MakeCar();
  controller->speed = 12;
  Hold(true, 0.15f);
  Run(1);
  EXPECT_NEAR(yaw(), 0, 0.05f);
  EXPECT_NEAR(local().x, 0, 2e-3f);

  Hold(true, 0.25f);
  Run(3);
  EXPECT_NEAR(yaw(), 15, 0.3f);
  EXPECT_GT(local().x, 1);  // drifting toward the side the nose points to

  Hold(true, -0.25f);
  // The nose swings through 30° here, from 15 to -15, so it gets a second more than the first
  // turn.
  Run(4);
  EXPECT_NEAR(yaw(), -15, 0.3f);
}

TEST_F(PlayerHandlingTest, AStandingCarSteersItsWheelsButNotItsNose) {
  MakeCar();
  controller->speed = 0;
  Hold(true, 0.3f);
  Run(1);
  EXPECT_NEAR(yaw(), 0, 0.05f);
  EXPECT_NEAR(local().x, 0, 2e-3f);
  // The front wheels turn 70° per unit of drag, 0.3 × 70 = 21, against 60 for the nose.
  EXPECT_NEAR(Yaw(car->FLWheel->localRotation()), 21, 0.1f);
  EXPECT_NEAR(Yaw(car->FRWheel->localRotation()), 21, 0.1f);
  Hold(false);
  Run(2);
  EXPECT_NEAR(Yaw(car->FLWheel->localRotation()), 0, 0.1f);
}

TEST_F(PlayerHandlingTest, SkidMarksShowForHalfASecondBeyondATenthOfYawComponent) {
  struct Case {
    float y;
    bool skids;
  };
  for (const Case& c : {Case{0.09f, false}, {0.11f, true}, {-0.11f, true}}) {
    SCOPED_TRACE(c.y);
    Rebuild();
    MakeCar();
    // Sets the raw y component while the square root keeps the quaternion at unit length. A
    // component of 0.1 is a yaw of about 11.5°, so the cases lie near 10.3° and 12.6°.
    body->transform().SetLocalRotation(glm::quat(std::sqrt(1 - c.y * c.y), 0, c.y, 0));
    Hold(true);
    Frames(1);
    EXPECT_EQ(car->skidMarks->activeSelf(), c.skids);
    Run(0.45);
    EXPECT_EQ(car->skidMarks->activeSelf(), c.skids);
    Run(0.1);
    // The held pointer has no drag, so the nose has straightened by now and nothing shows the
    // marks again when their half second is over.
    EXPECT_FALSE(car->skidMarks->activeSelf());
  }
}

TEST_F(PlayerHandlingTest, AHardTurnThatGoesOnDoesNotExtendTheSkidMarks) {
  GameConstants::trackWidth = 10;
  MakeCar();
  controller->speed = 30;
  Hold(true, 0.3f);
  ASSERT_TRUE(RunUntil([&] { return car->skidMarks->activeSelf(); }, 2));
  const double shown = Time::time();
  ASSERT_TRUE(RunUntil([&] { return !car->skidMarks->activeSelf(); }, 2));
  // Both times are read on frame edges, hence the tolerance of one and a half frames. Marks
  // extended by the continuing turn would last longer.
  EXPECT_NEAR(Time::time() - shown, 0.5, 1.5 * kFrame);
  Frames(1);
  EXPECT_TRUE(car->skidMarks->activeSelf());  // the turn still going on shows them again
}

// A car held in the air (no gravity) over four pads, one under each wheel.
struct PlayerGroundCheckTest : test::PlayerFixture {
  GameObject* pads[4] = {};
  void SetUp() override {
    PlayerFixture::SetUp();
    MakeCar();
    // The carrier is lifted before the wheel positions are read, since the pads are placed from
    // them.
    carrier->transform().SetPosition({0, 5, 0});
    rb->useGravity = false;
    Transform* wheels[4] = {car->FLWheel.get(), car->FRWheel.get(), car->BLWheel.get(), car->BRWheel.get()};
    for (int i = 0; i < 4; ++i) {
      glm::vec3 p = wheels[i]->position();
      // The pad's top lies 0.45 below the wheel's centre: 0.55 down to its middle, less half of
      // its 0.2 height.
      pads[i] = Box("Pad" + std::to_string(i), "Road", {p.x, p.y - 0.55f, p.z}, {0.6f, 0.2f, 0.6f});
    }
  }
  enum Surface { road, ramp, gap };
  void Lay(std::array<Surface, 4> s) {
    for (int i = 0; i < 4; ++i) {
      pads[i]->tag = s[i] == road ? "Road" : "Untagged";
      // A gap is a pad with its collider off, so nothing is found under that wheel; a ramp keeps
      // the collider and loses only the tag.
      pads[i]->GetComponent<BoxCollider>()->SetEnabled(s[i] != gap);
    }
  }
};

TEST_F(PlayerGroundCheckTest, TwoOrMoreRoadWheelsAreOnTheGround) {
  struct Case {
    const char* what;
    std::array<Surface, 4> wheels;
    bool ground;
  };
  // A road wheel counts 1, a wheel on another surface -1 and one over nothing 0. Two road wheels,
  // a ramp and a gap make 1, which is below the 2 needed.
  const Case cases[] = {
      {"all on the road", {road, road, road, road}, true},
      {"two over a gap", {road, road, gap, gap}, true},
      {"one on a ramp, one over a gap", {road, road, ramp, gap}, false},
      {"lying on untagged ground", {ramp, ramp, ramp, ramp}, false},
      {"over nothing", {gap, gap, gap, gap}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Lay(c.wheels);
    // A non-zero start shows both outcomes: on the ground the timer drops to 0, off it two steps
    // of 0.02 s bring it to 0.34.
    car->timer = 0.3f;
    Engine::Tick(0.02);  // two physics steps
    Engine::Tick(0.02);
    EXPECT_EQ(controller->braking, !c.ground);
    EXPECT_NEAR(car->timer, c.ground ? 0 : 0.34f, 1e-4f);
  }
  EXPECT_FALSE(car->isCrashed);
}

TEST_F(PlayerGroundCheckTest, SixSecondsOffTheRoadCrashAndRoadUnderTheWheelsResetsTheTimer) {
  Lay({gap, gap, gap, gap});
  Run(3);
  EXPECT_NEAR(car->timer, 3, 0.03f);
  Lay({road, road, gap, gap});
  Frames(2);
  EXPECT_EQ(car->timer, 0);

  Lay({gap, gap, gap, gap});
  // The two runs add up to 6.1 s, so the crash has to fall between 5.95 and 6.1 s after the wheels
  // lose the road.
  Run(5.95);
  EXPECT_FALSE(car->isCrashed);
  Run(0.15);
  EXPECT_TRUE(car->isCrashed);
  EXPECT_TRUE(controller->crashed);
  EXPECT_EQ(car->timer, 0);
  Run(1);
  EXPECT_EQ(car->timer, 0);  // the ground check pauses during the reset
}

TEST_F(PlayerHandlingTest, TooFarFromItsCarrierTheCarCrashesEvenWithAllWheelsOnTheRoad) {
  struct Case {
    float z;
    bool crash;
  };
  for (const Case& c : {Case{5.9f, false}, {6.5f, true}}) {
    SCOPED_TRACE(c.z);
    Rebuild();
    MakeCar({0, 0, c.z});
    Frames(2);
    EXPECT_EQ(car->isCrashed, c.crash);
    // No braking means that the wheels still count as on the ground, so the crash comes from the
    // distance alone.
    EXPECT_FALSE(controller->braking);
  }
}

TEST_F(PlayerHandlingTest, WheelsSpinWithTheSpeedSmokeAndPitchFollowIt) {
  MakeCar();
  Frames(2);
  // Sets a speed, runs one physics step and returns the back wheel's turn about its own x axis, in
  // degrees.
  auto step = [&](float speed) {
    controller->speed = speed;
    const glm::quat before = car->BLWheel->localRotation();
    Engine::Tick(0.02);
    const glm::quat turn = glm::inverse(before) * car->BLWheel->localRotation();
    const float deg = glm::degrees(2 * std::atan2(turn.x, turn.w));
    // Adding 540 keeps the value positive for fmod and centres the range on 0: a turn of 200°
    // becomes 740, then 20, then -160.
    return std::fmod(deg + 540.0f, 360.0f) - 180;  // −180 … 180
  };
  EXPECT_NEAR(step(0), 0, 1e-3f);
  EXPECT_TRUE(car->smokeParticle->activeSelf());
  EXPECT_NEAR(car->pitch, 0.15f, 1e-5f);

  // A step turns the wheel by -2° per unit of speed, so 40 gives -80. The pitch would be 0.15 +
  // 0.03 × 40 = 1.35 but is capped at 1.25.
  EXPECT_NEAR(step(40), -80, 1e-2f);
  EXPECT_FALSE(car->smokeParticle->activeSelf());
  EXPECT_NEAR(car->pitch, 1.25f, 1e-5f);
  EXPECT_NEAR(car->audioSource->pitch, 1.25f, 1e-5f);

  step(20);
  EXPECT_NEAR(car->pitch, 0.75f, 1e-5f);
  // The reset sequence's rewind: the wheels run backwards, the pitch stays where it was.
  EXPECT_NEAR(step(-100), 200 - 360, 1e-2f);  // +200°
  EXPECT_NEAR(car->audioSource->pitch, 0.75f, 1e-5f);
}

TEST_F(PlayerHandlingTest, AFailingPhysicsStepLogsOneLineAndTheNextStepRunsNormally) {
  MakeCar();
  Frames(2);
  Log::ClearRecent();
  controller->speed = 20;
  GameObject* smoke = car->smokeParticle.get();
  car->smokeParticle = nullptr;
  Engine::Tick(0.02);
  EXPECT_EQ(ErrorLines("PlayerMove physics step"), 1);
  EXPECT_EQ(ErrorLines("missing reference"), 1);
  EXPECT_NEAR(car->pitch, 0.15f, 1e-5f);  // the rest of that step was skipped

  car->smokeParticle = smoke;
  Engine::Tick(0.02);
  // The count is still one: the step that works again adds no error line, but it does arm the
  // guard for the next failure.
  EXPECT_EQ(ErrorLines("PlayerMove"), 1);
  EXPECT_NEAR(car->pitch, 0.75f, 1e-5f);

  // Broken again after it cleared: one more line, however many steps fail.
  car->smokeParticle = nullptr;
  Frames(30);
  EXPECT_EQ(ErrorLines("PlayerMove physics step"), 2);
}

TEST_F(PlayerHandlingTest, AFailingFrameOfHandlingLogsOneLineUntilItClears) {
  MakeCar();
  Frames(2);
  Log::ClearRecent();
  const Ref<Transform> wheel = car->FLWheel;
  car->FLWheel = nullptr;  // released, the car straightens its front wheels every frame
  Frames(30);
  EXPECT_EQ(ErrorLines("PlayerMove handling"), 1);

  car->FLWheel = wheel;
  // One good frame is enough to end the silence, so the failures after it are logged once more.
  Frames(1);
  car->FLWheel = nullptr;
  Frames(30);
  EXPECT_EQ(ErrorLines("PlayerMove handling"), 2);
}

}  // namespace
}  // namespace tl::test
