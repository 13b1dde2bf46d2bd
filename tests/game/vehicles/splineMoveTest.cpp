/*
 * Drives a splineMove along short paths of known length and compares where it ends up with speed
 * times time. A typical test builds a path and a carrier, sets the options it is about, calls
 * StartMove to create the tween, and then advances the engine in ticks of 1/60 s. Options such as
 * reverse, startPoint or loopType are set before StartMove, while ChangeSpeed, Pause and Reverse
 * act on the running tween. The engine is shared by the whole process, so the fixture resets it
 * before and after each test.
 */
#include "game/vehicles/splineMove.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/frame/Engine.h"
#include "engine/log/Log.h"
#include "engine/objects/GameObject.h"
#include "engine/scenes/Reflect.h"
#include "engine/scenes/SceneLoader.h"
#include "engine/time/Time.h"
#include "game/vehicles/VehicleTypes.h"
#include "tests/game/vehicles/PathFixture.h"
#include "tests/support/Json.h"

namespace tl::test {
namespace {

// Stands in for a car's controller: each physics step one distance update, then one speed.
class TestDriver : public Component {
 public:
  float command = 0;
  bool drive = true;
  void FixedUpdate() override {
    auto* mover = GetComponent<splineMove>();
    // The distance is updated before the new command is given, so a step adds the speed that the
    // step before it set. Swapping these two calls would shift the distance sums below by one
    // step.
    mover->UpdateTravelledDistance();
    if (drive) mover->ChangeSpeed(command);
  }
};

struct SplineMoveTest : ::testing::Test {
  void SetUp() override {
    Log::SetEcho(false);
    Engine::Reset();
    // The scene-data test at the end spawns PathManager and splineMove by type name, which relies
    // on this registration.
    RegisterVehicleTypes();
  }
  // Objects left at exit would outlive the engine's handle table.
  void TearDown() override { Engine::Reset(); }

  // A carrier with a car body as its first child.
  splineMove* MakeCarrier(PathManager* path, float baseSpeed = 5) {
    GameObject* carrier = GameObject::Create("Carrier");
    // The body has to be child 0, since UpdateTravelledDistance takes carDistance from there.
    GameObject::Create("CarBody", &carrier->transform());
    auto* mover = carrier->AddComponent<splineMove>();
    mover->pathContainer = Ref<PathManager>(path);
    mover->speed = baseSpeed;
    // Linear segments keep the carrier on the straight line between waypoints, so expected
    // positions can be worked out by hand.
    mover->pathType = PathType::Linear;
    return mover;
  }

  static void Run(float seconds) {
    // int() cuts off the fraction, so 0.5 is added to round to the nearest frame: 0.2 s gives 12
    // ticks, and a product just under 54 for 0.9 s still gives 54.
    const int frames = int(seconds * 60 + 0.5f);
    for (int i = 0; i < frames; ++i) Engine::Tick(1.0 / 60);
  }

  // World z. Most paths here run along z from 0, which makes it the distance driven as well.
  static float Z(const splineMove* m) { return m->transform().position().z; }
};

// The default 200 units leave room for the speeds used here; the distance test passes 20 to run
// off the end on purpose.
PathManager* StraightPath(float length = 200) {
  return test::MakePath("Straight", {{0, 0, 0}, {0, 0, length}});
}

TEST_F(SplineMoveTest, SpeedChangesMoveHoldAndContinueWithoutRebuilding) {
  splineMove* mover = MakeCarrier(StraightPath());
  mover->StartMove();
  ASSERT_TRUE(mover->tween);
  EXPECT_NEAR(Z(mover), 0, 1e-4);

  // The base speed is 5 and the command 50, so one second must give 50 units rather than 5.
  mover->ChangeSpeed(50);
  Run(1);
  EXPECT_NEAR(Z(mover), 50, 1.0);
  EXPECT_FLOAT_EQ(mover->speed, 50);

  const float held = Z(mover);
  // Zero holds the carrier but keeps the tween, so the next command drives on from the held spot:
  // 0.2 s at 50 adds 10.
  mover->ChangeSpeed(0);
  Run(0.5f);
  EXPECT_NEAR(Z(mover), held, 1e-4);

  mover->ChangeSpeed(50);
  Run(0.2f);
  EXPECT_NEAR(Z(mover), held + 10, 0.5);
}

TEST_F(SplineMoveTest, NegativeSpeedRunsBackAndStopsAtTheStart) {
  splineMove* mover = MakeCarrier(StraightPath());
  mover->StartMove();
  mover->ChangeSpeed(50);
  Run(1);
  const float before = Z(mover);

  // From about 50, 0.4 s at -100 goes back 40 units to about 10.
  mover->ChangeSpeed(-100);
  Run(0.4f);
  EXPECT_NEAR(Z(mover), before - 40, 1.0);

  // Another second at -100 would reach about -90; the carrier must stop at the first waypoint
  // instead.
  Run(1);
  EXPECT_NEAR(Z(mover), 0, 1e-3);
  mover->ChangeSpeed(50);  // still alive at the start: drives on again
  Run(0.2f);
  EXPECT_NEAR(Z(mover), 10, 0.5);
}

TEST_F(SplineMoveTest, ChangeSpeedWithoutTweenOnlyStoresTheBaseForTheNextStart) {
  splineMove* mover = MakeCarrier(StraightPath());
  // There is no tween to steer yet, so 20 replaces the base speed of 5 and StartMove picks it up:
  // z is 20 after one second.
  mover->ChangeSpeed(20);
  EXPECT_FALSE(mover->tween);
  EXPECT_FLOAT_EQ(mover->speed, 20);
  mover->StartMove();
  Run(1);
  EXPECT_NEAR(Z(mover), 20, 0.5);
}

TEST_F(SplineMoveTest, ZeroBaseSpeedStillFollowsTheCommandedSpeed) {
  // A base of zero offers nothing to scale a command against, yet 30 must still mean 30 units per
  // second.
  splineMove* mover = MakeCarrier(StraightPath(), 0);
  mover->StartMove();
  Run(0.5f);
  EXPECT_NEAR(Z(mover), 0, 1e-4);
  mover->ChangeSpeed(30);
  Run(1);
  EXPECT_NEAR(Z(mover), 30, 0.6);
}

TEST_F(SplineMoveTest, DistanceIntegratesTheCommandedSpeedPastThePathEnd) {
  splineMove* mover = MakeCarrier(StraightPath(20));
  auto* driver = mover->gameObject().AddComponent<TestDriver>();
  mover->StartMove();
  driver->command = 30;
  Engine::Tick(0.02);  // first step adds the base speed (5), as the controllers do
  // The first tick added 5 * 0.02 = 0.1 before the command of 30 took hold. Clearing it leaves 50
  // steps of 30 * 0.02 = 0.6, which is 30 in total.
  mover->distTravelled = 0;
  for (int i = 0; i < 50; ++i) Engine::Tick(0.02);
  EXPECT_NEAR(mover->distTravelled, 30, 1e-3);
  EXPECT_NEAR(Z(mover), 20, 1e-3);  // parked at the end of the path ...

  for (int i = 0; i < 50; ++i) Engine::Tick(0.02);
  EXPECT_NEAR(mover->distTravelled, 60, 1e-3);  // ... while the distance keeps growing
  EXPECT_NEAR(Z(mover), 20, 1e-3);

  // Each step adds the previous step's speed: one more 30, then fifty of −10.
  driver->command = -10;
  // The first of the 51 ticks still adds 0.6, the other fifty take off 0.2 apiece, and 60 becomes
  // 50.6.
  for (int i = 0; i < 51; ++i) Engine::Tick(0.02);
  EXPECT_NEAR(mover->distTravelled, 60 + 0.6f - 10, 1e-3);
}

TEST_F(SplineMoveTest, CarDistanceIsTheCarBodysLocalZ) {
  splineMove* mover = MakeCarrier(StraightPath());
  // Three different values show that z is the one taken, and no StartMove is needed for it.
  mover->transform().GetChild(0).SetLocalPosition({0.4f, 0.2f, 1.5f});
  mover->UpdateTravelledDistance();
  EXPECT_FLOAT_EQ(mover->carDistance, 1.5f);
}

TEST_F(SplineMoveTest, ResetToStartParksOnTheFirstWaypoint) {
  PathManager* path = test::MakePath("Track", {{10, 0, 5}, {10, 0, 100}});
  splineMove* mover = MakeCarrier(path);
  // sizeToAdd lifts the carrier above the path, so the first waypoint (10, 0, 5) becomes (10, 0.5,
  // 5) below.
  mover->sizeToAdd = 0.5f;
  mover->StartMove();
  Run(1);
  mover->ResetToStart();
  EXPECT_FALSE(mover->tween);
  EXPECT_EQ(mover->currentPoint, 0);
  const glm::vec3 at = mover->transform().position();
  EXPECT_NEAR(glm::distance(at, glm::vec3(10, 0.5f, 5)), 0, 1e-4);
  // The reset removed the tween, so this command only stores a speed and the carrier must not
  // move.
  mover->ChangeSpeed(50);
  Run(0.5f);
  EXPECT_NEAR(glm::distance(mover->transform().position(), at), 0, 1e-4);
}

TEST_F(SplineMoveTest, SetPathMovesToTheNewPathAtOnce) {
  splineMove* mover = MakeCarrier(StraightPath());
  mover->StartMove();
  mover->ChangeSpeed(40);
  Run(0.5f);
  PathManager* other = test::MakePath("Other", {{50, 2, 0}, {50, 2, 100}});
  // The carrier jumps to the new first waypoint and keeps its speed without another ChangeSpeed:
  // 0.5 s at 40 gives z 20.
  mover->SetPath(other);
  EXPECT_EQ(mover->pathContainer.get(), other);
  EXPECT_NEAR(glm::distance(mover->transform().position(), glm::vec3(50, 2, 0)), 0, 1e-4);
  Run(0.5f);  // drives the new path at the speed in force
  EXPECT_NEAR(glm::distance(mover->transform().position(), glm::vec3(50, 2, 20)), 0, 0.5);
}

// Records the indices of passed waypoints in the order their events fire. The listeners hold a
// pointer to this object, so it must stay in place and outlive any frame in which the mover can
// still pass a waypoint.
struct EventLog {
  std::vector<int> passed;
  void Hook(splineMove* mover, int count) {
    // One event slot per waypoint; the slot number is what gets logged, captured by value for each
    // listener.
    mover->events.resize(size_t(count));
    for (int i = 0; i < count; ++i) mover->events[size_t(i)].AddListener([this, i] { passed.push_back(i); });
  }
};

TEST_F(SplineMoveTest, ReverseDrivesFromTheLastWaypointAndReportsContainerIndices) {
  PathManager* path = test::MakePath("Track", {{0, 0, 0}, {0, 0, 10}, {0, 0, 20}, {0, 0, 30}});
  splineMove* mover = MakeCarrier(path, 10);
  mover->reverse = true;
  EventLog log;
  log.Hook(mover, 4);
  mover->StartMove();
  ASSERT_EQ(mover->waypoints.size(), 4u);
  // The mover's own list is turned round, so its front is the container's last point, while events
  // and currentPoint keep the container's numbering.
  EXPECT_EQ(mover->waypoints.front(), glm::vec3(0, 0, 30));
  EXPECT_NEAR(Z(mover), 30, 1e-4);

  Run(1.5f);  // past the waypoint at z 20
  EXPECT_NEAR(Z(mover), 15, 0.5);
  // 15 units back from z 30 is z 15. The last point passed is z 20, which is index 2 in the
  // container though second in the drive.
  EXPECT_EQ(mover->currentPoint, 2);
  Run(2);
  EXPECT_EQ(log.passed, (std::vector<int>{3, 2, 1, 0}));
  EXPECT_EQ(mover->currentPoint, 0);
}

TEST_F(SplineMoveTest, ForwardEventsFireOncePerWaypointInOrder) {
  PathManager* path = test::MakePath("Track", {{0, 0, 0}, {0, 0, 10}, {0, 0, 20}});
  splineMove* mover = MakeCarrier(path, 20);
  EventLog log;
  mover->StartMove();
  // Hooked after StartMove, and waypoint 0 is still logged: its event fires in a later tick, not
  // inside StartMove.
  log.Hook(mover, 3);
  ASSERT_EQ(mover->events.size(), 3u);
  Run(2);
  EXPECT_EQ(log.passed, (std::vector<int>{0, 1, 2}));
}

TEST_F(SplineMoveTest, ClosedPathEndsBackOnItsFirstWaypoint) {
  PathManager* path = test::MakePath("Track", {{0, 0, 0}, {0, 0, 10}, {10, 0, 10}, {10, 0, 0}});
  for (bool reverse : {false, true}) {
    SCOPED_TRACE(reverse ? "reverse" : "forward");
    splineMove* mover = MakeCarrier(path, 20);
    mover->closeLoop = true;
    mover->reverse = reverse;
    EventLog log;
    log.Hook(mover, 4);
    mover->StartMove();
    // The lap takes 2 s at 20 units per second, so the mover has finished before its log goes out
    // of scope at the end of this pass.
    Run(3);  // one lap of 40 units
    // Five events for four waypoints, because the closing leg reports the first one again. In
    // reverse the lap starts and ends at index 3.
    const std::vector<int> lap = reverse ? std::vector<int>{3, 2, 1, 0, 3} : std::vector<int>{0, 1, 2, 3, 0};
    EXPECT_EQ(log.passed, lap);
    EXPECT_EQ(mover->currentPoint, lap.back());
  }
}

TEST_F(SplineMoveTest, StartPointBeginsTheDriveAtThatWaypoint) {
  PathManager* path = test::MakePath("Track", {{0, 0, 0}, {0, 0, 10}, {0, 0, 20}, {0, 0, 30}});
  splineMove* mover = MakeCarrier(path, 10);
  mover->startPoint = 2;
  mover->StartMove();
  EXPECT_NEAR(Z(mover), 20, 1e-3);
  // The start point is used up by StartMove and goes back to 0.
  EXPECT_EQ(mover->startPoint, 0);
  Run(0.5f);
  EXPECT_NEAR(Z(mover), 25, 0.5);
}

TEST_F(SplineMoveTest, LoopJumpsBackToTheStartAndPingPongTurnsBack) {
  PathManager* path = test::MakePath("Track", {{0, 0, 0}, {0, 0, 10}});
  splineMove* loop = MakeCarrier(path, 10);
  loop->loopType = splineMove::LoopType::loop;
  loop->StartMove();
  Run(1.5f);
  // The path takes 1 s; the remaining 0.5 s starts again from z 0 and reaches 5.
  EXPECT_NEAR(Z(loop), 5, 0.5);
  EXPECT_TRUE(loop->tween);

  splineMove* ping = MakeCarrier(path, 10);
  ping->loopType = splineMove::LoopType::pingPong;
  ping->StartMove();
  Run(1.5f);
  // Ping-pong is also at z 5 after 1.5 s, so position alone cannot tell it from a loop. The
  // reverse flag and the further 0.3 s, which lead to about 2, do.
  EXPECT_TRUE(ping->reverse);
  EXPECT_NEAR(Z(ping), 5, 0.5);
  Run(0.3f);
  EXPECT_LT(Z(ping), 5);  // on its way back to the first waypoint
}

TEST_F(SplineMoveTest, YoyoTurnsBackAtTheEnd) {
  PathManager* path = test::MakePath("Track", {{0, 0, 0}, {0, 0, 10}});
  splineMove* mover = MakeCarrier(path, 10);
  mover->loopType = splineMove::LoopType::yoyo;
  mover->StartMove();
  Run(1.3f);
  EXPECT_TRUE(mover->reverse);
  // 13 units of driving are 10 forward and 3 back, hence z 7.
  EXPECT_NEAR(Z(mover), 7, 0.5);
}

TEST_F(SplineMoveTest, RandomLoopVisitsEveryWaypointStartingWhereItLastWas) {
  PathManager* path = test::MakePath("Track", {{0, 0, 0}, {0, 0, 10}, {10, 0, 10}, {10, 0, 0}});
  splineMove* mover = MakeCarrier(path, 20);
  mover->loopType = splineMove::LoopType::random;
  mover->StartMove();
  ASSERT_TRUE(mover->tween);
  EXPECT_NEAR(glm::distance(mover->transform().position(), glm::vec3(0)), 0,
              1e-4);  // the tour starts at point 0
  std::vector<bool> seen(4, false);
  // 600 ticks are 10 s, or 200 units at speed 20. The longest leg is the diagonal of about 14.1,
  // so there is time for many legs.
  for (int i = 0; i < 600; ++i) {
    Engine::Tick(1.0 / 60);
    seen[size_t(mover->currentPoint)] = true;
  }
  EXPECT_EQ(seen, std::vector<bool>(4, true));
}

TEST_F(SplineMoveTest, PauseHoldsAndResumesByItself) {
  splineMove* mover = MakeCarrier(StraightPath(), 10);
  mover->StartMove();
  Run(0.5f);
  const float at = Z(mover);
  mover->Pause(1);
  // Stops short of the 1 s timer. The next 0.6 s covers its last 0.1 s and about 0.5 s of driving,
  // roughly 5 units, of which the check asks for more than 3.
  Run(0.9f);
  EXPECT_NEAR(Z(mover), at, 1e-4);
  Run(0.6f);
  EXPECT_GT(Z(mover), at + 3);

  const float again = Z(mover);
  mover->Pause(0);  // no timer: held until Resume
  Run(2);
  EXPECT_NEAR(Z(mover), again, 1e-4);
  mover->Resume();
  Run(0.5f);
  EXPECT_NEAR(Z(mover), again + 5, 0.5);
}

TEST_F(SplineMoveTest, StopLeavesTheCarrierWhereItIs) {
  splineMove* mover = MakeCarrier(StraightPath(), 10);
  mover->StartMove();
  mover->Pause(0.2f);
  // Stop has to cancel the 0.2 s timer too, as the second that follows is long enough for it to
  // run out.
  mover->Stop();
  EXPECT_FALSE(mover->tween);
  const float at = Z(mover);
  Run(1);
  EXPECT_NEAR(Z(mover), at, 1e-4);  // the timed pause did not bring anything back
}

TEST_F(SplineMoveTest, ReverseTurnsBackAtTheCurrentSpot) {
  PathManager* path = test::MakePath("Track", {{0, 0, 0}, {0, 0, 50}, {0, 0, 100}});
  splineMove* mover = MakeCarrier(path, 10);
  mover->StartMove();
  Run(3);  // z about 30, last passed waypoint 0
  const float at = Z(mover);
  // z 30 lies between the waypoints at 0 and 50. Turning round must keep that spot and not snap to
  // either of them.
  mover->Reverse();
  EXPECT_TRUE(mover->reverse);
  EXPECT_NEAR(Z(mover), at, 0.3);
  Run(1);
  EXPECT_NEAR(Z(mover), at - 10, 0.5);
}

TEST_F(SplineMoveTest, MoveToPathDrivesToTheStartFirst) {
  PathManager* path = test::MakePath("Track", {{0, 0, 0}, {0, 0, 10}, {0, 0, 20}});
  splineMove* mover = MakeCarrier(path, 10);
  mover->moveToPath = true;
  mover->transform().SetPosition({-10, 0, 0});
  EventLog log;
  log.Hook(mover, 3);
  mover->StartMove();
  EXPECT_NEAR(mover->transform().position().x, -10, 1e-4);  // no jump onto the path
  // The approach from x -10 takes 1 s at speed 10, so half a second is halfway.
  Run(0.5f);
  EXPECT_NEAR(mover->transform().position().x, -5, 0.5);
  Run(1);  // reached the path: it now drives it normally
  EXPECT_FALSE(mover->moveToPath);
  EXPECT_NEAR(mover->transform().position().x, 0, 1e-3);
  // Of the 1.5 s so far, 1 s went on the approach, which leaves about 5 units along the path.
  EXPECT_GT(Z(mover), 1);
  Run(2.5f);
  // The approach adds no event of its own; the log holds just the three waypoints.
  EXPECT_EQ(log.passed, (std::vector<int>{0, 1, 2}));
}

TEST_F(SplineMoveTest, LocalPointsFollowTheContainerOrTheCarrier) {
  // The container stands at x 5, which tells the two local modes apart.
  PathManager* path = test::MakePath("Track", {{0, 0, 0}, {0, 0, 100}}, {5, 0, 0});
  splineMove* toObject = MakeCarrier(path, 10);
  toObject->localType = splineMove::LocalType::toObject;
  toObject->transform().SetPosition({0, 3, 0});
  toObject->StartMove();
  // Points count from where the carrier stands, so it stays at (0, 3, 0) and ignores the
  // container's x 5.
  EXPECT_NEAR(glm::distance(toObject->transform().position(), glm::vec3(0, 3, 0)), 0, 1e-4);

  splineMove* toPath = MakeCarrier(path, 10);
  toPath->localType = splineMove::LocalType::toPath;
  // As a child of the container, the carrier gets the container's x 5 added to the local point (0,
  // 0, 10).
  toPath->transform().SetParent(&path->transform(), false);
  toPath->StartMove();
  Run(1);
  EXPECT_NEAR(glm::distance(toPath->transform().position(), glm::vec3(5, 0, 10)), 0, 0.5);
}

TEST_F(SplineMoveTest, WaypointRotationBlendsBetweenWaypoints) {
  PathManager* path = test::MakePath("Track", {{0, 0, 0}, {0, 0, 10}});
  path->waypoints[1]->SetRotation(Euler(0, 90, 0));
  splineMove* mover = MakeCarrier(path, 10);
  // With no path orientation, the heading comes from the waypoints' own rotations: halfway between
  // 0 and 90 degrees is 45.
  mover->pathMode = PathMode::None;
  mover->waypointRotation = splineMove::RotationType::all;
  mover->StartMove();
  Run(0.5f);
  // No target was set, so the mover turns its own transform.
  EXPECT_EQ(mover->rotationTarget.get(), &mover->transform());
  EXPECT_NEAR(mover->transform().eulerAngles().y, 45, 3);
}

TEST_F(SplineMoveTest, CopiesKeepSettingsButNotTheTween) {
  splineMove* mover = MakeCarrier(StraightPath(), 12);
  mover->StartMove();
  GameObject* copy = Instantiate(mover->gameObject());
  auto* m2 = copy->GetComponent<splineMove>();
  // A copy needs its own StartMove, while the path is shared and not duplicated.
  EXPECT_FALSE(m2->tween);
  EXPECT_FLOAT_EQ(m2->speed, 12);
  EXPECT_EQ(m2->pathContainer.get(), mover->pathContainer.get());
}

TEST_F(SplineMoveTest, DestroyingTheCarrierEndsItsTween) {
  splineMove* mover = MakeCarrier(StraightPath(), 10);
  mover->StartMove();
  // Keep a handle of our own: the mover is gone after the next line, so its tween member can no
  // longer be read.
  Tween t = mover->tween;
  DestroyImmediate(&mover->gameObject());
  EXPECT_FALSE(t);
  // Ticks on to show that nothing still tries to move the destroyed carrier.
  Run(0.1f);
}

TEST_F(SplineMoveTest, StartMoveWithoutPathDoesNothing) {
  splineMove* mover = MakeCarrier(nullptr);
  mover->StartMove();
  EXPECT_FALSE(mover->tween);
  mover->ResetToStart();
  // Without a path there is no first waypoint to park on, so the carrier stays at the origin.
  EXPECT_EQ(mover->transform().position(), glm::vec3(0));
}

TEST_F(SplineMoveTest, OnStartStartsAtComponentStart) {
  splineMove* mover = MakeCarrier(StraightPath(), 10);
  // Set after the component was added but before the first tick, which is early enough for its
  // start to see the flag.
  mover->onStart = true;
  Engine::Tick(1.0 / 60);
  EXPECT_TRUE(mover->tween);
}

TEST_F(SplineMoveTest, SceneDataSetsTheMoverByName) {
  auto objects = SceneLoader::Spawn(tl::test::ParseJson(R"([
    {"name": "Track", "components": [{"type": "PathManager", "waypoints": ["Track/A", "Track/B"]}],
     "children": [{"name": "A", "position": [0, 0, 0]}, {"name": "B", "position": [0, 0, 40]}]},
    {"name": "Carrier", "components": [{"type": "splineMove", "pathContainer": "Track", "onStart": true,
        "speed": 20, "loopType": "pingPong", "pathType": "Linear", "pathMode": "TopDown",
        "easeType": "Linear", "lockRotation": "XZ", "localType": "none", "sizeToAdd": 0.5,
        "events": [[], []]}],
     "children": [{"name": "CarBody"}]}])"),
                                    "test");
  auto* mover = objects.at(1)->GetComponent<splineMove>();
  ASSERT_NE(mover, nullptr);
  EXPECT_EQ(mover->loopType, splineMove::LoopType::pingPong);
  EXPECT_EQ(mover->pathMode, PathMode::TopDown);
  EXPECT_EQ(mover->lockRotation, AxisLock::XZ);
  // Two empty lists in the data still make two event slots.
  EXPECT_EQ(mover->events.size(), 2u);
  Run(1);
  // z 20 comes from one second at speed 20, and y 0.5 from sizeToAdd.
  EXPECT_NEAR(glm::distance(mover->transform().position(), glm::vec3(0, 0.5f, 20)), 0, 0.5);
  // An unknown enum name must raise LoadError, not fall back silently to a default.
  EXPECT_THROW(SceneLoader::Spawn(tl::test::ParseJson(R"([{"name": "Bad", "components": [
                   {"type": "splineMove", "loopType": "bounce"}]}])"),
                                  "test"),
               LoadError);
}

}  // namespace
}  // namespace tl::test
