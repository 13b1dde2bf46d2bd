#pragma once
// Small worlds for the opponent car tests: a box road (optionally with a gap), a
// straight path, a level manager with finish spots, and opponent cars built the way
// the car template builds them (carrier with path mover; car body with rigid body,
// box collider, model, wheels, place label, crash particle and the driver).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/frame/Engine.h"
#include "engine/log/Log.h"
#include "engine/objects/GameObject.h"
#include "engine/physics/Physics.h"
#include "engine/render/Render.h"
#include "engine/time/Random.h"
#include "engine/time/Time.h"
#include "engine/tween/Tween.h"
#include "engine/ui/TextLabel3D.h"
#include "game/GameTypes.h"
#include "game/core/GameConstants.h"
#include "game/race/AIFollowerController.h"
#include "game/race/CarsController1.h"
#include "game/race/GameManager1.h"
#include "game/vehicles/splineMove.h"
#include "tests/game/vehicles/PathFixture.h"

namespace tl::test {

struct OpponentCar {
  GameObject* carrier = nullptr;
  GameObject* body = nullptr;
  splineMove* mover = nullptr;
  AIFollowerController* ai = nullptr;
  Rigidbody* rb = nullptr;
  BoxCollider* box = nullptr;
  GameObject* model = nullptr;
  GameObject* label = nullptr;
  ParticleEffect* crash = nullptr;

  Transform& t() const { return body->transform(); }
  float carrierZ() const { return carrier->transform().position().z; }
  float yaw() const {  // body's local yaw, degrees in (−180, 180]
    float y = EulerAngles(body->transform().localRotation()).y;
    return y > 180 ? y - 360 : y;
  }
};

struct OpponentTest : ::testing::Test {
  GameManager1* level = nullptr;
  CarsController1* roster = nullptr;
  GameObject* spots = nullptr;
  PathManager* path = nullptr;

  void SetUp() override;
  // Objects left at exit would outlive the engine's handle table.
  void TearDown() override;

  /// A level manager that is never started: only its finish spots, crash distance and events are used.
  void MakeLevel();

  /// A static box: road, wall or obstacle.
  static GameObject* Box(const glm::vec3& center, const glm::vec3& size, const std::string& tag,
                         bool trigger = false);
  /// Road from z0 to z1, 20 wide, its top at y 0.
  static GameObject* Road(float z0 = -50, float z1 = 1500) {
    return Box({0, -0.5f, (z0 + z1) / 2}, {20, 1, z1 - z0}, "Road");
  }

  /// An opponent as the roster leaves it: fields set, carrier on the path start; it starts next frame.
  OpponentCar Car(float posX = 0, float startSpeed = 0, float lift = 0.05f);

  /// A car that has started, ended its start spread and settled on the road.
  OpponentCar SettledCar(float posX = 0) {
    OpponentCar c = Car(posX);
    Steps(25);
    return c;
  }

  /// Frames of one physics step each.
  static void Steps(int n) {
    for (int i = 0; i < n; ++i) Engine::Tick(Time::fixedDeltaTime());
  }
  static void Run(float seconds) { Steps(int(std::lround(seconds / Time::fixedDeltaTime()))); }

  static int ErrorLines() {
    int n = 0;
    for (const LogLine& l : Log::Recent()) n += l.level == LogLevel::Error;
    return n;
  }
};

}  // namespace tl::test
