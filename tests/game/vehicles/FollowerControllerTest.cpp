/*
 * Drives the player's speed controller by hand on a straight path 1000 units long, with a fake
 * level manager in place of the real one. A test sets the held pointer and the race flags,
 * advances the engine in steps of 0.02 s, then reads the speed from the controller, the mover and
 * the values the fake has recorded. The fake's car record gives acceleration 10 and top speed 50,
 * from which the expected numbers follow. The level must exist before the controller's Reset,
 * which reads that record.
 */
#include "game/vehicles/FollowerController.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioSource.h"
#include "engine/frame/Engine.h"
#include "engine/input/Input.h"
#include "engine/log/Log.h"
#include "engine/objects/GameObject.h"
#include "engine/scenes/Reflect.h"
#include "engine/scenes/SceneLoader.h"
#include "engine/time/Time.h"
#include "game/core/CoreTypes.h"
#include "game/core/GameConstants.h"
#include "game/core/ScriptableCar.h"
#include "game/core/SoundManager.h"
#include "game/vehicles/VehicleTypes.h"
#include "game/vehicles/splineMove.h"
#include "tests/game/vehicles/PathFixture.h"
#include "tests/support/Json.h"

namespace tl::test {
namespace {

// The level manager as far as the speed controller uses it: a car record and the HUD values.
class FakeLevel : public Component, public FollowerLevel {
 public:
  // Handed out by reference, so a test can change the car in mid-race and see which values the
  // controller reads live and which it copied at Reset.
  CarAttributes car;
  std::shared_ptr<AudioClip> music = AudioClip::Tone(400, 2.0f, 8000);
  // One entry per call, so the tests can check both how often a level started and with which path
  // length.
  std::vector<float> levelStarts;
  // -1 means that the controller has not written the value yet.
  float speedBar = -1, progress = -1;

  // Links itself while being created, so the controller can find a level at its first Reset. The
  // same object is passed both as the component and as the interface; once the component is
  // destroyed the link reads null.
  void Awake() override { FollowerController::SetLevel(this, this); }
  CarAttributes& followedCar() override { return car; }
  std::shared_ptr<AudioClip> raceBgMusic() override { return music; }
  void LevelStarted(float maxPathLength) override { levelStarts.push_back(maxPathLength); }
  void SetSpeedBarFill(float fill) override { speedBar = fill; }
  void SetProgress(float distTravelled) override { progress = distTravelled; }
};

struct FollowerControllerTest : ::testing::Test {
  // The order matters: the engine is reset first, the types are registered before the scene data
  // that names them is spawned, and the level is created before the controller.
  void SetUp() override {
    Log::SetEcho(false);
    Engine::Reset();
    RegisterCoreTypes();
    RegisterSoundManagerType();
    RegisterVehicleTypes();
    Audio::UseSilent();
    // The same as the tick length in Step, so one Step is one fixed step and speeds can be worked
    // out exactly.
    Time::SetFixedDeltaTime(0.02f);
    Input::scripted()->state = {};

    sound = SceneLoader::Spawn(tl::test::ParseJson(R"([{"name": "Sound",
        "components": [{"type": "SoundManager", "EffectsSource": "Sound/Effects", "MusicSource": "Sound/Music"}],
        "children": [{"name": "Effects", "components": [{"type": "AudioSource", "playOnAwake": false}]},
                     {"name": "Music", "components": [{"type": "AudioSource", "playOnAwake": false}]}]}])"),
                               "test")
                .at(0)
                ->GetComponent<SoundManager>();

    level = GameObject::Create("GameManager")->AddComponent<FakeLevel>();
    level->car.carCurAcc = 10;
    level->car.carCurSpeed = 50;
    level->car.carCurHandling = 0.8f;
    level->car.carCurBrake = 50;

    PathManager* path = test::MakePath("Track", {{0, 0, 0}, {0, 0, 1000}});
    GameObject* carrier = GameObject::Create("Player");
    // The body is a child of the carrier: the mover moves the carrier along the path, while Reset
    // recentres only the body.
    body = &GameObject::Create("CarBody", &carrier->transform())->transform();
    mover = carrier->AddComponent<splineMove>();
    mover->pathContainer = Ref<PathManager>(path);
    mover->pathType = PathType::Linear;
    controller = carrier->AddComponent<FollowerController>();
    controller->Reset();
    controller->maxPathLength = 1000;
    Step();  // Start: the controller finds its mover and starts it
  }
  // Objects left at exit would outlive the engine's handle table.
  void TearDown() override {
    Input::scripted()->state = {};
    Engine::Reset();
  }

  // The state stays as set until the next call, so one Hold(true) covers all the steps that
  // follow.
  static void Hold(bool held) { Input::scripted()->state.pointerDown = held; }
  static void Step(int n = 1) {
    for (int i = 0; i < n; ++i) Engine::Tick(0.02);
  }

  SoundManager* sound = nullptr;
  FakeLevel* level = nullptr;
  Transform* body = nullptr;
  splineMove* mover = nullptr;
  FollowerController* controller = nullptr;
};

TEST_F(FollowerControllerTest, StartFindsTheMoverAndResetLoadsTheCar) {
  EXPECT_EQ(controller->spline.get(), mover);
  EXPECT_TRUE(mover->tween);
  EXPECT_FLOAT_EQ(controller->acclSpeed, 10);
  EXPECT_FLOAT_EQ(controller->maxCurSpeed, 50);
  EXPECT_FLOAT_EQ(controller->steerSpeed, 0.8f);
  EXPECT_FLOAT_EQ(controller->brakeSpeed, 50);

  // Everything is put out of place first, so the checks show what Reset restores. The current
  // speed is deliberately left alone, while the flags, the body's pose and the car's figures are
  // set anew.
  controller->speed = 30;
  controller->crashed = controller->braking = controller->onceStarted = true;
  body->SetLocalPosition({1.2f, 0.3f, -2});
  body->SetLocalRotation(Euler(0, 40, 0));
  level->car.carCurSpeed = 56;  // an upgrade bought in the garage
  controller->Reset();
  EXPECT_FLOAT_EQ(controller->speed, 30);
  EXPECT_FLOAT_EQ(controller->maxCurSpeed, 56);
  EXPECT_FALSE(controller->crashed || controller->braking || controller->onceStarted);
  EXPECT_EQ(body->localPosition(), glm::vec3(0));
  EXPECT_EQ(body->localRotation(), glm::quat(1, 0, 0, 0));
}

TEST_F(FollowerControllerTest, HoldingDrivesTheMoverAndTheHud) {
  GameConstants::gameStarted = true;
  Hold(true);
  Step();
  // Acceleration 10 over 0.02 s adds 0.2 a step, so fifty steps reach 10.
  EXPECT_NEAR(controller->speed, 0.2f, 1e-5);
  Step(49);
  EXPECT_NEAR(controller->speed, 10, 1e-3);
  EXPECT_NEAR(mover->speed, 10, 1e-3);
  EXPECT_NEAR(GameConstants::carSpeed, 10, 1e-3);
  // The bar is full at 60, not at the car's top speed of 50.
  EXPECT_NEAR(level->speedBar, 10.0f / 60, 1e-4);
  EXPECT_FLOAT_EQ(level->progress, mover->distTravelled);
  EXPECT_GT(mover->distTravelled, 4);  // about the integral of the ramp, 5
  EXPECT_NEAR(mover->transform().position().z, mover->distTravelled, 0.5);
}

// The start actions are the LevelStarted call and the race music. onceStarted guards them, so
// letting go and holding again does not repeat them; only Reset clears it. The pointer is still
// held when Reset is called, so the very next step starts the level again.
TEST_F(FollowerControllerTest, StartActionsRunOncePerLevelOnTheFirstHeldStep) {
  Hold(true);
  Step(5);  // touches before the race starts do nothing
  EXPECT_TRUE(level->levelStarts.empty());
  EXPECT_FLOAT_EQ(controller->speed, 0);

  GameConstants::gameStarted = true;
  Step();
  ASSERT_EQ(level->levelStarts, std::vector<float>{1000});
  EXPECT_TRUE(controller->onceStarted);
  EXPECT_EQ(sound->MusicSource->clip, level->music);
  EXPECT_TRUE(sound->MusicSource->isPlaying());

  Hold(false);
  Step(3);
  Hold(true);
  Step(3);
  EXPECT_EQ(level->levelStarts.size(), 1u);

  controller->Reset();  // the roster sets the cars up again
  Step();
  EXPECT_EQ(level->levelStarts.size(), 2u);
}

TEST_F(FollowerControllerTest, AirborneCrashedAndNosStates) {
  GameConstants::gameStarted = true;
  Hold(true);
  controller->speed = 30;
  controller->ApplyBrake();
  Step();
  // The step takes off 0.2, as much as a held step on the ground would add. Braking at 50 would
  // have cost 1.
  EXPECT_NEAR(controller->speed, 29.8f, 1e-4);  // held, but off the ground
  controller->ReleaseBrake();

  // While crashed, the controller leaves the speed to others, even a negative one with the pointer
  // held, but still passes it to the mover.
  controller->crashed = true;
  controller->speed = -20;  // the reset sequence runs the car back
  Step(2);
  EXPECT_FLOAT_EQ(controller->speed, -20);
  EXPECT_FLOAT_EQ(mover->speed, -20);
  controller->crashed = false;

  // NOS boosts up to the catalogue's top speed + 2, read live.
  controller->nos = true;
  // The usual 0.2 and a boost of 10 give 55.2. The limit of 50 + 2 decides whether to boost, not
  // where the speed ends, so one step can overshoot it.
  controller->speed = 45;
  Step();
  EXPECT_NEAR(controller->speed, 55.2f, 1e-4);
  // Changed without a Reset, so the controller's own top speed stays 50 while the boost limit
  // rises to 62. With the old limit of 52, a speed of 55 would get no boost.
  level->car.carCurSpeed = 60;
  controller->speed = 55;
  Step();
  EXPECT_NEAR(controller->speed, 63, 1e-4);  // above its own top speed (50): −2, then +10
}

TEST_F(FollowerControllerTest, InertAfterTheFinish) {
  GameConstants::gameStarted = true;
  Hold(true);
  Step(20);
  GameConstants::gameFinished = true;
  // Taken after the finish flag is set but before the next step; the pointer stays held, so any
  // movement that still went on would show.
  const float speed = controller->speed, dist = mover->distTravelled, bar = level->speedBar,
              slider = level->progress;
  Step(10);
  EXPECT_FLOAT_EQ(controller->speed, speed);
  EXPECT_FLOAT_EQ(mover->distTravelled, dist);
  EXPECT_FLOAT_EQ(level->speedBar, bar);
  EXPECT_FLOAT_EQ(level->progress, slider);
  EXPECT_FLOAT_EQ(GameConstants::carSpeed, speed);
}

TEST_F(FollowerControllerTest, TheLevelLinkReadsNoneOnceTheLevelManagerIsGone) {
  EXPECT_EQ(FollowerController::level(), level);
  // Destroys at once rather than at the end of the frame. From here on the fixture's level pointer
  // dangles and must not be used, while the controller's link reads null and Reset throws instead
  // of following a dead pointer.
  DestroyImmediate(&level->gameObject());
  EXPECT_EQ(FollowerController::level(), nullptr);
  EXPECT_THROW(controller->Reset(), MissingReference);
}

}  // namespace
}  // namespace tl::test
