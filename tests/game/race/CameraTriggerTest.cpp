// Camera triggers of the set-pieces: the camera shot and its end, speed floors,
// gravity switches, the race camera hand-over, and the car raising a trigger's
// event list from scene data.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/scenes/SceneLoader.h"
#include "game/race/CameraTrigger.h"
#include "tests/game/race/PlayerFixture.h"
#include "tests/support/Json.h"

namespace tl::test {
namespace {

// Puts one car on a road with a trigger that has no volume of its own, then calls the trigger's
// operations directly and reads the effect back from the car's speed, gravity flag and rotation
// and from which camera is active. The last test goes the whole way instead, from scene data
// through the car entering a volume to the calls in its event list. CameraTrigger::playerCar is
// static and outlives a single trigger, so tests that depend on it set it first, to null or to the
// car. A test that starts a shot calls MakeCams beforehand, and StratMainCamera ends a shot early.
struct CameraTriggerTest : test::PlayerFixture {
  CameraTrigger* trigger = nullptr;
  std::vector<GameObject*> cams;

  void SetUp() override {
    PlayerFixture::SetUp();
    Road();
    MakeCar();
    trigger = GameObject::Create("SetPiece")->AddComponent<CameraTrigger>();
    Frames(1);
  }

  // Replaces the set-piece cameras, so a test can call it once per case. Both lists are filled in
  // the same order, which lets vCamIndex be compared with Shown(), and the cameras start inactive
  // so that Shown() is -1 until a shot begins.
  void MakeCams(int n) {
    for (GameObject* c : cams) Destroy(c);
    cams.clear();
    trigger->vCams.clear();
    for (int i = 0; i < n; ++i) {
      GameObject* c = GameObject::Create("SetPieceCam" + std::to_string(i));
      c->AddComponent<VirtualCamera>();
      c->SetActive(false);
      cams.push_back(c);
      trigger->vCams.emplace_back(c);
    }
  }
  // Index of the active set-piece camera, or -1 for none. With several active it gives the
  // highest.
  int Shown() const {
    int shown = -1;
    for (size_t i = 0; i < cams.size(); ++i)
      if (cams[i]->activeSelf()) shown = int(i);
    return shown;
  }
  float wingYaw() const { return Yaw(car->leftFlyWing->transform().localRotation()); }
};

// A lone camera has to be used, since leaving out the last would leave none. With four cameras, 60
// even draws among the first three would miss one of them less than once in a billion runs.
TEST_F(CameraTriggerTest, TheShotNeverUsesTheLastOfTwoOrMoreCameras) {
  struct Case {
    int cams;
    std::set<int> drawn;
  };
  for (const Case& c : {Case{1, {0}}, {2, {0}}, {3, {0, 1}}, {4, {0, 1, 2}}}) {
    SCOPED_TRACE(c.cams);
    MakeCams(c.cams);
    std::set<int> drawn;
    for (int i = 0; i < 60; ++i) {
      trigger->CameraEffect();
      EXPECT_EQ(trigger->vCamIndex, Shown());
      // If no camera is shown, -1 becomes a huge index and at() throws, so the test fails instead
      // of reading outside the list.
      EXPECT_EQ(cams.at(size_t(Shown()))->GetComponent<VirtualCamera>()->lookAt.get(), &body->transform());
      drawn.insert(trigger->vCamIndex);
      trigger->StratMainCamera();
      EXPECT_EQ(Shown(), -1);
    }
    EXPECT_EQ(drawn, c.drawn);
  }
}

TEST_F(CameraTriggerTest, TheShotSlowsTimeLiftsTheSpeedAndEndsAfterOneSecondOfGameTime) {
  struct Case {
    float speed, want;
  };
  // 12 is under the shot's floor of 20 and is lifted to it; 35 is above and stays.
  for (const Case& c : {Case{12, 20}, {35, 35}}) {
    SCOPED_TRACE(c.speed);
    MakeCams(3);
    controller->speed = c.speed;
    // The case before leaves gravity off, so it is turned on again for the check below to mean
    // something.
    rb->useGravity = true;
    // With no car known, CameraEffect has to find it by itself.
    CameraTrigger::playerCar = nullptr;
    trigger->CameraEffect();
    EXPECT_EQ(CameraTrigger::playerCar.get(), body);
    EXPECT_EQ(controller->speed, c.want);
    EXPECT_FALSE(rb->useGravity);
    EXPECT_FALSE(raceCam->activeSelf());
    EXPECT_NE(Shown(), -1);
    EXPECT_FLOAT_EQ(Time::timeScale(), 0.5f);
    Run(0.5);  // 0.25 s of game time
    EXPECT_NEAR(wingYaw(), 90, 0.01f);

    Run(1.4);  // 0.95 s of game time in all
    EXPECT_FLOAT_EQ(Time::timeScale(), 0.5f);
    // Run counts unscaled seconds: 0.5 + 1.4 + 0.15 = 2.05 s at half speed is 1.025 s of game
    // time, just past the shot's end.
    Run(0.15);
    EXPECT_FLOAT_EQ(Time::timeScale(), 1);
    EXPECT_EQ(Shown(), -1);
    EXPECT_TRUE(raceCam->activeSelf());
    Run(1.05);
    EXPECT_NEAR(wingYaw(), 0, 0.01f);
    EXPECT_FALSE(rb->useGravity);  // gravity stays off until a trigger or a reset turns it on
  }
}

TEST_F(CameraTriggerTest, SpeedFloorsAndGravitySwitches) {
  CameraTrigger::playerCar = body;
  struct Case {
    const char* what;
    float speed;
    // A plain function pointer, which lambdas without captures convert to, so one table can hold
    // different calls.
    void (*op)(CameraTrigger&);
    bool gravityBefore;
    float want;
    // levels: whether the call sets the body's local rotation to identity.
    bool gravity, levels;
  };
  // Only SetGravity levels the car, whichever way it switches, and only switching off brings the
  // floor of 20. ResetTrigger and StartAirPlan change gravity alone.
  const Case cases[] = {
      {"SetSpeed(25) at 30", 30, [](CameraTrigger& t) { t.SetSpeed(25); }, true, 30, true, false},
      {"SetSpeed(25) at 10", 10, [](CameraTrigger& t) { t.SetSpeed(25); }, true, 25, true, false},
      {"SetGravity(false) at 5", 5, [](CameraTrigger& t) { t.SetGravity(false); }, true, 20, false, true},
      {"SetGravity(false) at 33", 33, [](CameraTrigger& t) { t.SetGravity(false); }, true, 33, false, true},
      {"SetGravity(true) at 5", 5, [](CameraTrigger& t) { t.SetGravity(true); }, false, 5, true, true},
      {"ResetTrigger at 5", 5, [](CameraTrigger& t) { t.ResetTrigger(); }, false, 5, true, false},
      {"StartAirPlan at 5", 5, [](CameraTrigger& t) { t.StartAirPlan(); }, false, 5, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    controller->speed = c.speed;
    rb->useGravity = c.gravityBefore;
    // Tilted before each call, so a levelled car can be told from one left as it was.
    body->transform().SetLocalRotation(Euler(5, 20, 0));
    c.op(*trigger);
    EXPECT_EQ(controller->speed, c.want);
    EXPECT_EQ(rb->useGravity, c.gravity);
    // Compared exactly: levelling must happen at once, not ease in over frames.
    EXPECT_EQ(body->transform().localRotation() == glm::quat(1, 0, 0, 0), c.levels);
  }
  // The car's own switch, bound by the scene events of the set-pieces.
  rb->useGravity = false;
  car->ResetGravity();
  EXPECT_TRUE(rb->useGravity);
}

TEST_F(CameraTriggerTest, GravityOffStopsTheFallTheCarWasIn) {
  // A car put back after a crash, still dropping onto the ramp as it reaches the set-piece:
  // carried through the span by its carrier, it keeps its height above the path.
  MakeCams(2);
  CameraTrigger::playerCar = body;
  // The unary plus turns each lambda into a function pointer; two lambdas have different types and
  // could not share the braced list.
  for (void (*start)(CameraTrigger&) :
       {+[](CameraTrigger& t) { t.CameraEffect(); }, +[](CameraTrigger& t) { t.SetGravity(false); }}) {
    rb->useGravity = true;
    body->transform().SetLocalPosition({0, 5, 0});  // over the span, clear of the road
    rb->SetVelocity({0, -4, 0});
    rb->SetAngularVelocity({1, 0, 0});
    start(*trigger);
    // Read after the call, so only movement from here on counts. A fall kept at 4 units a second
    // would cost about 2 units in the half second, or 1 in the slowed shot, far over the 0.05
    // allowed.
    const float y = body->transform().localPosition().y;
    Run(0.5);
    EXPECT_NEAR(body->transform().localPosition().y, y, 0.05f);
    trigger->StratMainCamera();
  }
}

TEST_F(CameraTriggerTest, AChangedRaceCameraIsTheOneACrashHidesAndTheResetShows) {
  GameObject* x = GameObject::Create("CamX");
  x->AddComponent<VirtualCamera>();
  x->SetActive(false);
  trigger->ChangeVirtualCam(x);
  EXPECT_EQ(gm->camVirtual.get(), x);
  EXPECT_TRUE(x->activeSelf());
  EXPECT_FALSE(raceCam->activeSelf());
  EXPECT_EQ(x->GetComponent<VirtualCamera>()->lookAt.get(), &body->transform());
  EXPECT_EQ(CameraTrigger::playerCar.get(), body);

  GameObject* wall = Box("Wall", "HardObstacle", {0, 1, 15}, {6, 2, 1});
  // The hit is built by hand and passed straight to the car, so the crash comes at once without
  // driving to the wall.
  Collision hit;
  hit.gameObject = wall;
  hit.collider = wall->GetComponent<Collider>();
  hit.contacts.resize(1);
  car->OnCollisionEnter(hit);
  EXPECT_FALSE(x->activeSelf());
  // Asserted, because the camera checks after it mean nothing until the reset has ended the crash.
  ASSERT_TRUE(RunUntil([&] { return !car->isCrashed; }, 3));
  EXPECT_TRUE(x->activeSelf());
  EXPECT_FALSE(raceCam->activeSelf());
}

TEST_F(CameraTriggerTest, TheCarRaisesTheEventListsOfTheSetPieceVolumesItEnters) {
  SceneLoader::Spawn(tl::test::ParseJson(R"([
    {"name": "JumpStart", "tag": "CameraTrigger", "position": [0, 1, 10],
     "components": [{"type": "BoxCollider", "isTrigger": true, "size": [6, 2, 1]},
                    {"type": "CameraTrigger", "onTriggerEnter": [
                       {"target": "JumpStart", "component": "CameraTrigger", "op": "SetGravity", "arg": false},
                       {"target": "JumpStart", "component": "CameraTrigger", "op": "SetSpeed", "arg": 45}]}]},
    {"name": "JumpEnd", "tag": "ResetCameraTrigger", "position": [0, 1, 30],
     "components": [{"type": "BoxCollider", "isTrigger": true, "size": [6, 2, 1]},
                    {"type": "CameraTrigger", "onTriggerEnter": [
                       {"target": "JumpEnd", "component": "CameraTrigger", "op": "ResetTrigger"}]}]}
  ])"),
                     "set-piece");
  // Cleared so that the check below proves the car was set on entering the volume.
  CameraTrigger::playerCar = nullptr;
  DriveWithController(10);
  Hold(true);
  ASSERT_TRUE(RunUntil([&] { return !rb->useGravity; }, 3));
  EXPECT_EQ(CameraTrigger::playerCar.get(), body);
  // SetGravity comes first in the list and lifts 10 only to 20, so reaching 45 shows that the
  // second call ran too.
  EXPECT_GE(controller->speed, 45);
  EXPECT_TRUE(RunUntil([&] { return rb->useGravity; }, 3));
  EXPECT_FALSE(car->isCrashed);
}

}  // namespace
}  // namespace tl::test
