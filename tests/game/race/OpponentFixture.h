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

  void SetUp() override {
    Log::SetEcho(false);
    Engine::Reset();
    Log::ClearRecent();
    RegisterGameTypes();
    GameConstants::Reset();
    Random::Seed(11);
    MakeLevel();
    path = MakePath("Path", {{0, 0, 0}, {0, 0, 2000}});
  }
  // Objects left at exit would outlive the engine's handle table.
  void TearDown() override {
    Engine::Reset();
    GameConstants::Reset();
  }

  /// A level manager that is never started: only its finish spots, crash distance and events are used.
  void MakeLevel() {
    GameObject* holder = GameObject::Create("GameManager");
    holder->SetActive(false);
    level = holder->AddComponent<GameManager1>();
    roster = holder->AddComponent<CarsController1>();
    level->CarsController = roster;
    spots = GameObject::Create("EndPoints");
    for (int s = 0; s < 6; ++s)
      GameObject::Create("Spot" + std::to_string(s + 1), &spots->transform())
          ->transform()
          .SetLocalPosition({float(2 * s) - 5, 0.0f, 900.0f});
    roster->EndPoints = spots;
    GameManager1::inst = level;
  }

  /// A static box: road, wall or obstacle.
  static GameObject* Box(const glm::vec3& center, const glm::vec3& size, const std::string& tag,
                         bool trigger = false) {
    GameObject* b = GameObject::Create(tag);
    b->tag = tag;
    b->transform().SetPosition(center);
    auto* c = b->AddComponent<BoxCollider>();
    c->size = size;
    c->isTrigger = trigger;
    return b;
  }
  /// Road from z0 to z1, 20 wide, its top at y 0.
  static GameObject* Road(float z0 = -50, float z1 = 1500) {
    return Box({0, -0.5f, (z0 + z1) / 2}, {20, 1, z1 - z0}, "Road");
  }

  /// An opponent as the roster leaves it: fields set, carrier on the path start; it starts next frame.
  OpponentCar Car(float posX = 0, float startSpeed = 0, float lift = 0.05f) {
    OpponentCar c;
    c.carrier = GameObject::Create("Opponent");
    c.mover = c.carrier->AddComponent<splineMove>();
    c.mover->pathContainer = Ref<PathManager>(path);
    c.mover->pathType = PathType::Linear;
    c.body = GameObject::Create("Body", &c.carrier->transform());
    c.body->tag = "Car";
    c.body->transform().SetLocalPosition({posX, lift, 0});
    c.model = GameObject::Create("Model", &c.body->transform());  // the first child
    const char* wheels[] = {"FL", "FR", "BL", "BR"};
    const glm::vec3 at[] = {
        {-0.9f, 0.35f, 1.4f}, {0.9f, 0.35f, 1.4f}, {-0.9f, 0.35f, -1.4f}, {0.9f, 0.35f, -1.4f}};
    GameObject* w[4];
    for (int i = 0; i < 4; ++i) {
      w[i] = GameObject::Create(wheels[i], &c.body->transform());
      w[i]->transform().SetLocalPosition(at[i]);
    }
    c.label = GameObject::Create("PosLabel", &c.body->transform());
    c.label->transform().SetLocalPosition({0, 2.2f, 0});
    auto* text = c.label->AddComponent<TextLabel3D>();
    GameObject* fx = GameObject::Create("CrashFx", &c.body->transform());
    c.crash = fx->AddComponent<ParticleEffect>();
    c.crash->playOnAwake = false;

    c.rb = c.body->AddComponent<Rigidbody>();
    c.rb->isKinematic = true;  // the template's state until Stop
    c.box = c.body->AddComponent<BoxCollider>();
    c.box->center = {0, 0.5f, 0};
    c.box->size = {2, 1, 4};
    c.box->SetEnabled(false);

    c.ai = c.body->AddComponent<AIFollowerController>();
    c.ai->FLWheel = w[0];
    c.ai->FRWheel = w[1];
    c.ai->BLWheel = w[2];
    c.ai->BRWheel = w[3];
    c.ai->posText = text;
    c.ai->crashParticle = c.crash;
    c.ai->playerRb = c.rb;
    c.ai->follower = c.mover;
    c.ai->posX = posX;
    c.ai->startSpeed = startSpeed;
    c.ai->acclSpeed = 14;
    c.ai->carMaxSpeed = 40;
    c.ai->brakeSpeed = 15;
    return c;
  }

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
