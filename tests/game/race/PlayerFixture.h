#pragma once
// A small race for the player's car: a box road tagged "Road" along +z, a straight path,
// the player's carrier (path mover + follower controller) with the car body under it
// (rigid body, box collider, engine sound, model, four wheels, effects), a level manager
// with just the pieces the car talks to, a sound manager and recorded haptics.
//
// The level manager sits on an inactive object, so its scene set-up never runs; the
// fixture points GameManager1::inst at it and wires the speed controller's level link.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioSource.h"
#include "engine/camera/VirtualCamera.h"
#include "engine/input/Input.h"
#include "engine/objects/GameObject.h"
#include "engine/physics/Physics.h"
#include "engine/render/Render.h"
#include "engine/time/Random.h"
#include "engine/time/Time.h"
#include "engine/ui/UI.h"
#include "game/core/GameConstants.h"
#include "game/core/ScriptableCar.h"
#include "game/core/SoundManager.h"
#include "game/race/CarsController1.h"
#include "game/race/GameManager1.h"
#include "game/race/PlayerMove.h"
#include "game/vehicles/FollowerController.h"
#include "game/vehicles/splineMove.h"
#include "services/haptics/Haptics.h"
#include "tests/game/core/CoreFixture.h"
#include "tests/game/vehicles/PathFixture.h"

namespace tl::test {

// The speed controller's view of the level, answered from the fixture's level manager.
class FixtureLevel : public Component, public FollowerLevel {
 public:
  Ref<GameManager1> gm;
  CarAttributes& followedCar() override { return gm->PlayerCar(); }
  std::shared_ptr<AudioClip> raceBgMusic() override { return gm->raceBgMusic; }
  void LevelStarted(float maxPathLength) override { gm->LevelStarted(maxPathLength); }
  void SetSpeedBarFill(float fill) override { gm->UpdateSpeedBar(fill); }
  void SetProgress(float distTravelled) override { gm->UpdateLevelBar(distTravelled); }
};

struct PlayerFixture : CoreFixture {
  static constexpr double kFrame = 1.0 / 60;

  std::shared_ptr<LogHaptics> haptics = std::make_shared<LogHaptics>();
  std::shared_ptr<ScriptableCar> cars = std::make_shared<ScriptableCar>();
  GameManager1* gm = nullptr;
  CarsController1* roster = nullptr;
  SoundManager* sound = nullptr;
  GameObject* carrier = nullptr;
  GameObject* body = nullptr;
  GameObject* model = nullptr;
  GameObject* raceCam = nullptr;
  splineMove* mover = nullptr;
  FollowerController* controller = nullptr;
  PlayerMove* car = nullptr;
  Rigidbody* rb = nullptr;
  std::shared_ptr<AudioClip> crashClip = AudioClip::Tone(200, 0.5f, 8000);
  std::shared_ptr<AudioClip> collisionClip = AudioClip::Tone(300, 0.5f, 8000);
  std::shared_ptr<AudioClip> cheerClip = AudioClip::Tone(500, 0.5f, 8000);
  std::shared_ptr<AudioClip> completeMusic = AudioClip::Tone(600, 2.0f, 8000);

  void SetUp() override;

  void TearDown() override;

  void MakeSound();

  /// The clip the sound manager's effects source played last (null when none).
  std::shared_ptr<AudioClip> lastEffect() const { return sound->EffectsSource->clip; }

  void MakeLevel();

  /// A static box; `top` is the world height of its upper face.
  static GameObject* Box(const std::string& name, const std::string& tag, glm::vec3 center, glm::vec3 size,
                         bool trigger = false);

  /// A flat road of width 20 from z = zFrom to z = zTo with its top at y = 0.
  static GameObject* Road(float zFrom = -50, float zTo = 300) {
    return Box("Road", "Road", {0, -0.5f, (zFrom + zTo) / 2}, {20, 1, zTo - zFrom});
  }

  /// The carrier on a straight path along +z and the car body under it. The speed
  /// controller starts disabled (tests set the speed); DriveWithController turns it on.
  void MakeCar(glm::vec3 bodyLocal = {0, 0, 0});

  /// Switches the speed controller on (it starts the mover) and the race with it.
  void DriveWithController(float startSpeed) {
    GameConstants::gameStarted = true;
    controller->speed = startSpeed;
    controller->SetEnabled(true);
  }

  static void Hold(bool held, float mouseX = 0) {
    Input::scripted()->state.pointerDown = held;
    Input::scripted()->state.mouseX = mouseX;
  }

  static void Frames(int n) {
    for (int i = 0; i < n; ++i) Engine::Tick(kFrame);
  }
  /// Runs frames for seconds of real time.
  static void Run(double seconds) { Frames(int(seconds / kFrame + 0.5)); }
  /// Runs frames until pred holds, at most limit seconds; returns whether it held.
  template <typename P>
  static bool RunUntil(P pred, double limit = 10) {
    for (double t = 0; t < limit; t += kFrame) {
      if (pred()) return true;
      Engine::Tick(kFrame);
    }
    return pred();
  }

  /// Yaw of a local rotation in degrees, −180 … 180.
  static float Yaw(const glm::quat& q) {
    float y = EulerAngles(q).y;
    return y > 180 ? y - 360 : y;
  }

  int ErrorLines(std::string_view part) const { return LogLines(part, LogLevel::Error); }
  int LogLines(std::string_view part, LogLevel level) const {
    int n = 0;
    for (const auto& l : Log::Recent())
      if (l.level == level && l.text.find(part) != std::string::npos) ++n;
    return n;
  }
  size_t HapticCount(HapticType t) const {
    return size_t(std::count(haptics->calls().begin(), haptics->calls().end(), t));
  }
};

}  // namespace tl::test
