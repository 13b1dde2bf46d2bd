// The player's car events on a small physics fixture: the finish line and parking,
// hard-obstacle crash and the reset sequence, bumps and knocked obstacles, the
// collision error guard, and the flying set-pieces' wings and balloon.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/scenes/Reflect.h"
#include "engine/tween/Tween.h"
#include "game/race/CameraTrigger.h"
#include "game/race/RaceOpponent.h"
#include "game/race/ResetSpot.h"
#include "game/vehicles/Obstacle.h"
#include "tests/game/race/PlayerFixture.h"

namespace tl::test {
namespace {

// Checks how the car answers single events. Some tests drive it down the road until physics
// reports the touch; others build a Collision with Hit and call OnCollisionEnter or OnTriggerEnter
// directly, which keeps speed and place under the test's control. Frames then move time on, and
// the results are read from the car, its controller and mover, the recorded haptics and the log.
// SetUp lays the road before it makes the car, so there is ground below the body when frames start
// to run. Several delays are bracketed, with one look just before the moment and one just after.
struct PlayerEventsTest : test::PlayerFixture {
  void SetUp() override {
    PlayerFixture::SetUp();
    Road();
    MakeCar();
  }

  /// A collision with `other` as the engine reports it, touching at `point`.
  static Collision Hit(GameObject& other, glm::vec3 point = glm::vec3(0)) {
    // The collider and rigid body are looked up on the object, so a box without a Rigidbody gives
    // a Collision with none. The failing-collision test depends on that.
    Collision c;
    c.gameObject = &other;
    c.collider = other.GetComponent<Collider>();
    c.rigidbody = other.GetComponent<Rigidbody>();
    c.transform = &other.transform();
    ContactPoint p;
    p.point = point;
    c.contacts = {p};
    return c;
  }

  // Matches by prefix, so a template and copies whose names begin the same way count together.
  // Objects already being destroyed are left out, because they may still be listed until the
  // engine removes them.
  static int CountNamed(std::string_view prefix) {
    int n = 0;
    for (GameObject* o : GameObject::All()) n += o->name.starts_with(prefix) && !o->isDestroying();
    return n;
  }
};

TEST_F(PlayerEventsTest, CrossingTheFinishLineStopsParksDetachesAndShowsTheLevelUiThreeSecondsLater) {
  GameObject* line = Box("FinishLine", "EndLine", {0, 1, 20}, {20, 2, 1}, true);
  DriveWithController(30);
  Hold(true);
  ASSERT_TRUE(RunUntil([] { return GameConstants::gameFinished; }, 3));
  // The base for the delay checks below; the panel's three seconds run from the crossing, not from
  // the moment the car has parked.
  const double crossed = Time::time();
  EXPECT_FALSE(GameConstants::gameStarted);
  EXPECT_TRUE(car->reachFinish);
  EXPECT_EQ(controller->speed, 0);
  EXPECT_EQ(GameConstants::endPos, 1);
  EXPECT_FALSE(raceCam->activeSelf());
  EXPECT_EQ(raceCam->GetComponent<VirtualCamera>()->lookAt.get(), &line->transform());
  EXPECT_TRUE(roster->EndPoints->transform().GetChild(2).gameObject().activeSelf());  // finish particles
  EXPECT_EQ(car->audioSource->pitch, 0);
  EXPECT_EQ(HapticCount(HapticType::Success), 1u);
  EXPECT_EQ(lastEffect(), cheerClip);
  EXPECT_EQ(sound->MusicSource->clip, completeMusic);

  // Touching the line again before NextLevel changes nothing.
  car->OnTriggerEnter(*line->GetComponent<Collider>());
  EXPECT_EQ(GameConstants::endPos, 1);
  EXPECT_EQ(HapticCount(HapticType::Success), 1u);

  // No parking spot is chosen in this test, so (2, 0, 130) is the one the car has from its set-up.
  // The body is compared in world space because it no longer has a parent.
  Run(0.6);
  EXPECT_FALSE(car->enabled());
  EXPECT_EQ(body->transform().parent(), nullptr);
  EXPECT_NEAR(glm::distance(body->transform().position(), glm::vec3(2, 0, 130)), 0, 0.05f);
  EXPECT_EQ(mover->speed, 0);

  // The first look comes at 2.95 s or up to a frame later, and six more frames put the second at
  // about 3.05 s, so the panel has to open between the two.
  RunUntil([&] { return Time::time() - crossed >= 2.95; });
  EXPECT_FALSE(gm->ui_LevelComplete->activeSelf());
  Run(0.1);
  EXPECT_TRUE(gm->ui_LevelComplete->activeSelf());
  EXPECT_FALSE(gm->ui_GameUI->activeSelf());
  EXPECT_FALSE(controller->onceStarted);
  EXPECT_FALSE(car->once);
}

TEST_F(PlayerEventsTest, AHardObstacleCrashRewindsTheCarAndHandsItBackUpright) {
  GameObject* wall = Box("Wall", "HardObstacle", {0, 1, 15}, {6, 2, 1});
  GameObject* otherWall = Box("OtherWall", "HardObstacle", {0, 1, 60}, {6, 2, 1});
  DriveWithController(30);
  Hold(true);
  ASSERT_TRUE(RunUntil([&] { return car->isCrashed; }, 3));
  const double crashed = Time::time();
  EXPECT_EQ(car->tempObstacle.get(), wall);
  EXPECT_TRUE(car->once);
  EXPECT_TRUE(controller->crashed);
  EXPECT_FALSE(raceCam->activeSelf());
  EXPECT_EQ(HapticCount(HapticType::Failure), 1u);
  EXPECT_EQ(lastEffect(), crashClip);

  // Touches during the reset do nothing; nor does another hard obstacle.
  Hold(true, 0.3f);
  // Cleared by hand while a drag of 0.3 is still held. The check for 0 after the reset then shows
  // that the drag is not read while the car is crashed.
  car->mouseDelta = 0;
  car->OnCollisionEnter(Hit(*otherWall));
  EXPECT_EQ(car->tempObstacle.get(), wall);
  EXPECT_EQ(HapticCount(HapticType::Failure), 1u);

  // Holds the speed at the crash and then each new value seen after a frame. The expected run is
  // the crash speed, 0 for the stop, -100 for the rewind and 0 again, which makes four entries.
  std::vector<float> speeds{controller->speed};
  float distAtStop = 0, distAtEnd = 0;
  bool wallOffDuringReset = false, modelHidden = false;
  // Start values that cannot pass: if the put-back frame is never seen, the comparisons with (0,
  // 1, 0) and the identity rotation fail.
  glm::vec3 putBack{-9};
  glm::quat putBackRot{0, 0, 0, 0};
  // The 3 s limit ends the loop even if the reset never does, so the assertion after it fails
  // instead of the test hanging.
  while (car->isCrashed && Time::time() - crashed < 3) {
    Frames(1);
    if (controller->speed != speeds.back()) {
      // speeds.back() is still the previous speed here, so -100 means that the rewind ended in
      // this frame. The pose has to be read now, since the body is put back one unit up and drops
      // to the road in later frames.
      if (speeds.back() == -100) {  // the frame the routine put the car back
        putBack = body->transform().localPosition();
        putBackRot = body->transform().localRotation();
        distAtEnd = mover->distTravelled;
      }
      if (controller->speed == -100) distAtStop = mover->distTravelled;
      speeds.push_back(controller->speed);
    }
    // Collected with |= because the collider and the model are off for only part of the reset;
    // both are expected on again at its end.
    wallOffDuringReset |= !wall->GetComponent<Collider>()->enabled();
    modelHidden |= !model->activeSelf();
  }
  const double resetTook = Time::time() - crashed;
  ASSERT_FALSE(car->isCrashed);
  ASSERT_EQ(speeds.size(), 4u);
  EXPECT_EQ(speeds[1], 0);
  EXPECT_EQ(speeds[2], -100);
  EXPECT_EQ(speeds[3], 0);
  // The 0.2 s between the bounds matches the varying length of the rewind: 30 to 50 units at 100
  // units a second take 0.3 to 0.5 s.
  EXPECT_GE(resetTook, 1.9 - kFrame);
  EXPECT_LE(resetTook, 2.1 + kFrame);
  // The rewind is 30 to 50 units. One frame at speed 100 covers about 1.7 units, so a margin of 2
  // at both ends absorbs sampling once a frame.
  EXPECT_GE(distAtStop - distAtEnd, 28);
  EXPECT_LE(distAtStop - distAtEnd, 52);
  EXPECT_EQ(putBack, glm::vec3(0, 1, 0));
  EXPECT_EQ(putBackRot, glm::quat(1, 0, 0, 0));
  EXPECT_EQ(car->mouseDelta, 0);
  EXPECT_TRUE(wallOffDuringReset);
  EXPECT_TRUE(modelHidden);

  EXPECT_TRUE(model->activeSelf());
  EXPECT_TRUE(wall->GetComponent<Collider>()->enabled());
  EXPECT_FALSE(controller->crashed);
  EXPECT_FALSE(car->once);
  EXPECT_FALSE(car->tempObstacle);
  EXPECT_TRUE(raceCam->activeSelf());
  EXPECT_EQ(rb->collisionDetectionMode, CollisionDetectionMode::Continuous);

  // Back in the race the same wall stops the car again.
  Hold(true);
  EXPECT_TRUE(RunUntil([&] { return car->isCrashed; }, 6));
  EXPECT_EQ(car->tempObstacle.get(), wall);
}

TEST_F(PlayerEventsTest, AHardObstacleDuringAnOffRoadResetDoesNotStartASecondReset) {
  GameObject* wall = Box("Wall", "HardObstacle", {0, 1, 40}, {6, 2, 1});
  Frames(2);
  car->CarCrashed();
  Run(0.2);
  car->OnCollisionEnter(Hit(*wall));
  // A crash started by CarCrashed has no obstacle, so the wall takes the empty place. In the test
  // above a wall already held it, and the second wall was ignored.
  EXPECT_EQ(car->tempObstacle.get(), wall);
  EXPECT_EQ(HapticCount(HapticType::Failure), 1u);
  ASSERT_TRUE(RunUntil([&] { return !car->isCrashed; }, 3));
  EXPECT_FALSE(car->tempObstacle);
  EXPECT_TRUE(wall->GetComponent<Collider>()->enabled());
  // A second reset set off by the hit would still be under way in this second and would show as
  // isCrashed or as a speed other than 0.
  Run(1);
  EXPECT_FALSE(car->isCrashed);
  EXPECT_EQ(controller->speed, 0);
}

TEST_F(PlayerEventsTest, TheResetPutsATumblingFallingCarBackOnTheRoadAtRest) {
  Frames(2);
  car->CarCrashed();
  // A reset lasts about 1.9 to 2.1 s, so at 1.55 s the body has yet to be put back, and the 1 s
  // limit below covers the rest.
  Run(1.55);  // fallen below the road, spinning and falling fast when it is put back
  body->transform().SetLocalPosition({0, -20, 0});
  rb->SetVelocity({3, -30, 0});
  rb->SetAngularVelocity({6, 2, 4});
  ASSERT_TRUE(RunUntil([&] { return !car->isCrashed; }, 1));
  Run(0.5);
  // Clearing the velocity matters as much as the pose: 3 units a second kept for the half second
  // just run could carry the body 1.5 units sideways, far beyond the 0.05 allowed.
  const glm::vec3 p = body->transform().localPosition();
  EXPECT_NEAR(p.x, 0, 0.05f);
  EXPECT_NEAR(p.y, 0, 0.1f);  // settled on the road
  EXPECT_LT(glm::degrees(glm::angle(body->transform().localRotation())), 1);
  EXPECT_LT(glm::length(rb->velocity()), 0.5f);
}

TEST_F(PlayerEventsTest, TheResetStartsNoSetPieceOnTheWayBackAndEndsTheOneTheCrashCutShort) {
  // A balloon set-piece's start: gravity off with its speed floor.
  GameObject* start = Box("SetPieceStart", "CameraTrigger", {0, 2, 60}, {8, 5, 1.5f}, true);
  auto* trigger = start->AddComponent<CameraTrigger>();
  // The call is found by name in the registry and bound to the trigger itself, so entering the box
  // runs SetGravity with false.
  trigger->onTriggerEnter.AddCall(*trigger, *Registry::Of<CameraTrigger>().FindOp("SetGravity"), false);
  Frames(2);
  car->SetFlyingBloon(true);  // time runs at 0.3 until the set-piece ends
  car->CarCrashed();
  // The limit is long because of the slow motion: a wait of 1.6 s of game time takes about 5.3 s
  // of real time at scale 0.3.
  ASSERT_TRUE(RunUntil([&] { return controller->speed == -100; }, 6));
  // Rewinding back through the start changes neither the speed nor gravity.
  car->OnTriggerEnter(*start->GetComponent<Collider>());
  EXPECT_EQ(controller->speed, -100);
  EXPECT_TRUE(rb->useGravity);
  ASSERT_TRUE(RunUntil([&] { return !car->isCrashed; }, 3));
  EXPECT_TRUE(rb->useGravity);
  EXPECT_FLOAT_EQ(Time::timeScale(), 1);
  Run(0.25);
  EXPECT_NEAR(car->carFlyBloon->transform().localScale().x, 0, 1e-4f);
  // Back in the race the set-piece starts as usual.
  car->OnTriggerEnter(*start->GetComponent<Collider>());
  EXPECT_FALSE(rb->useGravity);
}

TEST_F(PlayerEventsTest, TheResetRunsBackPastOpponentsInTheLaneButNotForOnesBeside) {
  std::vector<GameObject*> opponents;
  for (int i = 0; i < 6; ++i) {
    GameObject* o = GameObject::Create("Opponent" + std::to_string(i + 1));
    o->tag = "Car";
    gm->CarsAI.emplace_back(o->AddComponent<RaceOpponent>());
    opponents.push_back(o);
  }
  DriveWithController(30);
  Hold(true);
  for (float lane : {2.5f, 0.0f}) {
    SCOPED_TRACE(lane);
    // Past z = 100 there is room behind the car: even a rewind beyond the farthest opponent, 62
    // units back, ends on the road, which reaches to z = -50.
    ASSERT_TRUE(RunUntil([&] { return carrier->transform().position().z > 100; }, 8));
    car->CarCrashed();
    ASSERT_TRUE(RunUntil([&] { return controller->speed == -100; }, 3));
    // Parked across every spot a 30 … 50 unit rewind could end on, 8 units apart.
    const float stopped = carrier->transform().position().z;
    // The six stand 22, 30, 38, 46, 54 and 62 units behind the stop. At x = 2.5 they are beside
    // the car's lane and the usual rewind length holds; at x = 0 they block it.
    for (size_t i = 0; i < opponents.size(); ++i)
      opponents[i]->transform().SetPosition({lane, 1, stopped - 22 - 8 * float(i)});
    ASSERT_TRUE(RunUntil([&] { return !car->isCrashed; }, 3));
    const glm::vec3 at = body->transform().position();
    const float rewound = stopped - at.z;
    if (lane != 0) {
      EXPECT_GE(rewound, 28);
      EXPECT_LE(rewound, 52);
    } else {
      for (GameObject* o : opponents)
        EXPECT_GE(std::abs(o->transform().position().z - at.z), reset::kClearAlong) << o->name;
      // The car has to go back past the last opponent: 22 + 40 = 62 units plus the clearance, with
      // one unit of tolerance.
      EXPECT_GT(rewound, 22 + 8 * 5 + reset::kClearAlong - 1);
    }
    // Moved far off the road so that they cannot affect the next lane's run, which goes on in the
    // same world.
    for (GameObject* o : opponents) o->transform().SetPosition({lane, 1, -500});
  }
}

TEST_F(PlayerEventsTest, ABumpIntoAnOpponentSparksForHalfASecondWithoutChangingTheSpeed) {
  GameObject* opponent = Box("Opponent", "Car", {3, 0.5f, 5}, {2, 1, 4});
  Frames(2);
  controller->speed = 25;
  car->OnCollisionEnter(Hit(*opponent, {1, 0.5f, 3}));
  EXPECT_EQ(controller->speed, 25);
  EXPECT_EQ(HapticCount(HapticType::MediumImpact), 1u);
  EXPECT_EQ(lastEffect(), collisionClip);
  ASSERT_EQ(CountNamed("Spark"), 2);  // the template and its copy at the contact
  // The template shares the name prefix and is skipped by identity. The copy has to sit exactly at
  // the contact point given to Hit.
  for (GameObject* o : GameObject::All()) {
    if (o->name.starts_with("Spark") && o != car->collisionEffect.get()) {
      EXPECT_EQ(o->transform().position(), glm::vec3(1, 0.5f, 3));
    }
  }
  Run(0.45);
  EXPECT_EQ(CountNamed("Spark"), 2);
  Run(0.1);
  EXPECT_EQ(CountNamed("Spark"), 1);
}

TEST_F(PlayerEventsTest, HittingAnObstacleKnocksItAwayAndCostsOneUnitOfSpeed) {
  GameObject* cone = Box("Cone", "Obstacle", {0, 0.5f, 12}, {1, 1, 1});
  Rigidbody* coneRb = cone->AddComponent<Rigidbody>();
  // The cone starts kinematic, so the flag turning false is the sign that the car has hit it.
  coneRb->isKinematic = true;
  coneRb->mass = 1;
  cone->AddComponent<Obstacle>();
  DriveWithController(30);
  Hold(true);
  EXPECT_TRUE(RunUntil([&] { return !coneRb->isKinematic; }, 2));
  Run(0.5);
  EXPECT_GT(cone->transform().position().z, 12.2f);  // pushed along by the car
  EXPECT_GE(HapticCount(HapticType::LightImpact), 1u);
  EXPECT_FALSE(car->isCrashed);

  // The push is the car's forward direction × 500 × its own speed; the path speed loses 1.
  Engine::Reset();
  // The reset drops the old world, so the cone and its body must not be used from here on, and the
  // fixture's pointers are good again only once MakeCar has run.
  MakeLevel();
  MakeSound();
  Road();
  MakeCar();
  GameObject* crate = Box("Crate", "Obstacle", {0, 0.5f, 30}, {1, 1, 1});
  Rigidbody* crateRb = crate->AddComponent<Rigidbody>();
  crateRb->mass = 100;
  Frames(2);
  controller->speed = 20;
  // The body's own velocity of 2 is set apart from the path speed of 20 to show which one the push
  // uses: 500 × 2 / 100 of mass gives the crate 10 units a second, where the path speed would give
  // 100.
  rb->SetVelocity({0, 0, 2});
  car->OnCollisionEnter(Hit(*crate));
  EXPECT_EQ(controller->speed, 19);
  EXPECT_NEAR(crateRb->velocity().z, 10, 0.2f);
}

TEST_F(PlayerEventsTest, AFailingCollisionLogsOneLineAndTheNextRunsNormally) {
  GameObject* bare = Box("Bare", "Obstacle", {0, 0.5f, 30}, {1, 1, 1});  // no rigid body
  GameObject* crate = Box("Crate", "Obstacle", {4, 0.5f, 30}, {1, 1, 1});
  crate->AddComponent<Rigidbody>();
  Frames(2);
  controller->speed = 20;
  Log::ClearRecent();
  car->OnCollisionEnter(Hit(*bare));
  EXPECT_EQ(ErrorLines("PlayerMove collision"), 1);
  EXPECT_EQ(ErrorLines("Bare"), 1);
  // The speed is untouched because the push fails before the unit of speed is taken off.
  EXPECT_EQ(controller->speed, 20);
  car->OnCollisionEnter(Hit(*crate));
  EXPECT_EQ(controller->speed, 19);
  EXPECT_EQ(ErrorLines("PlayerMove"), 1);
}

TEST_F(PlayerEventsTest, WingsAndBalloonOfTheFlyingSetPieces) {
  Frames(1);
  car->SetFlyingWings(true);
  Run(0.25);
  EXPECT_NEAR(Yaw(car->leftFlyWing->transform().localRotation()), 90, 0.01f);
  EXPECT_NEAR(Yaw(car->rightFlyWing->transform().localRotation()), -90, 0.01f);
  car->SetFlyingWings(false);
  Run(0.5);
  EXPECT_GT(std::abs(Yaw(car->leftFlyWing->transform().localRotation())), 1);  // folding over 1 s
  // Together with the half second above this makes 1.05 s, just past the end of the fold.
  Run(0.55);
  EXPECT_NEAR(Yaw(car->leftFlyWing->transform().localRotation()), 0, 0.01f);

  Log::ClearRecent();
  car->SetFlyingBloon(true);
  EXPECT_EQ(LogLines("Bloon True", LogLevel::Info), 1);  // a change of state, not a fault
  EXPECT_FLOAT_EQ(Time::timeScale(), 0.3f);
  Run(0.5 / 0.3 + 0.05);  // 0.5 s of game time at time scale 0.3
  EXPECT_NEAR(car->carFlyBloon->transform().localScale().x, 1, 1e-4f);
  car->SetFlyingBloon(false);
  EXPECT_EQ(LogLines("Bloon False", LogLevel::Info), 1);
  EXPECT_EQ(ErrorLines("Bloon"), 0);
  EXPECT_FLOAT_EQ(Time::timeScale(), 1);
  Run(0.25);
  EXPECT_NEAR(car->carFlyBloon->transform().localScale().x, 0, 1e-4f);

  // Without wings the wing operation does nothing.
  car->leftFlyWing = nullptr;
  car->SetFlyingWings(true);
  Run(0.25);
  // The right wing is still there but stays folded: one missing wing stops the operation for both.
  EXPECT_NEAR(Yaw(car->rightFlyWing->transform().localRotation()), 0, 0.01f);
}

TEST_F(PlayerEventsTest, MoveToSetsTheParkingSpotFromScriptsAndSceneEvents) {
  car->MoveTo(glm::vec3(1, 2, 3));
  EXPECT_EQ(car->finishPos, glm::vec3(1, 2, 3));
  GameObject* spot = GameObject::Create("Spot");
  spot->transform().SetPosition({4, 0, 9});
  const OpInfo* op = car->typeInfo().FindOp("MoveTo");
  ASSERT_NE(op, nullptr);
  // Called through its registered form, MoveTo takes an object and stores that object's position,
  // where the direct call above takes the point itself.
  op->call(*car, Ref<GameObject>(spot));
  EXPECT_EQ(car->finishPos, glm::vec3(4, 0, 9));
}

}  // namespace
}  // namespace tl::test
