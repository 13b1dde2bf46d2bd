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

  void SetUp() override {
    CoreFixture::SetUp();
    Audio::UseSilent();
    Time::SetFixedDeltaTime(0.02f);
    Time::SetTimeScale(1);
    Input::scripted()->state = {};
    GameConstants::Reset();
    Random::Seed(7);
    Haptics::SetBackend(haptics);
    progression->Initialize();
    events->SetAnalyticsCollectionEnabled(true);

    CarAttributes record;
    record.carName = "Test car";
    record.carCurSpeed = 50;
    record.carCurAcc = 10;
    record.carCurBrake = 50;
    record.carCurHandling = 0.5f;
    record.remainingNosCount = 3;
    cars->car = {record};

    MakeSound();
    MakeLevel();
  }

  void TearDown() override {
    Haptics::SetBackend(nullptr);
    Time::SetTimeScale(1);
    CoreFixture::TearDown();
  }

  void MakeSound() {
    GameObject* host = GameObject::Create("Sound");
    GameObject* fx = GameObject::Create("Effects", &host->transform());
    GameObject* music = GameObject::Create("Music", &host->transform());
    fx->AddComponent<AudioSource>()->playOnAwake = false;
    music->AddComponent<AudioSource>()->playOnAwake = false;
    sound = host->AddComponent<SoundManager>();
    sound->EffectsSource = fx->GetComponent<AudioSource>();
    sound->MusicSource = music->GetComponent<AudioSource>();
  }

  /// The clip the sound manager's effects source played last (null when none).
  std::shared_ptr<AudioClip> lastEffect() const { return sound->EffectsSource->clip; }

  void MakeLevel() {
    GameObject* host = GameObject::Create("GameManager");
    host->SetActive(false);
    gm = host->AddComponent<GameManager1>();
    GameManager1::inst = gm;
    gm->carSettings = cars;
    gm->s_crash = crashClip;
    gm->s_collision = collisionClip;
    gm->s_crowdCheer = cheerClip;
    gm->raceCompleteBgMusic = completeMusic;

    raceCam = GameObject::Create("RaceCam");
    raceCam->AddComponent<VirtualCamera>();
    gm->camVirtual = raceCam;
    GameObject* rig = GameObject::Create("CameraRig");
    GameObject::Create("Wind", &rig->transform());
    gm->camera = rig;
    gm->nosBlurEffect = GameObject::Create("NosBlur");

    GameObject* canvas = GameObject::Create("Canvas");
    canvas->AddComponent<Canvas>();
    gm->ui_GameUI = GameObject::Create("GameUI", &canvas->transform());
    gm->ui_LevelComplete = GameObject::Create("LevelComplete", &canvas->transform());
    gm->ui_LevelComplete->SetActive(false);
    gm->nosFillBaar = GameObject::Create("NosFill", &canvas->transform())->AddComponent<Image>();
    gm->nosFillBaar->SetFillAmount(0);
    gm->nosGlow = GameObject::Create("NosGlow", &canvas->transform());
    gm->nosGlow->SetActive(false);
    gm->nosCountText = GameObject::Create("NosCount", &canvas->transform())->AddComponent<Text>();
    gm->nosButton = GameObject::Create("NosButton", &canvas->transform());

    GameObject* rosterHost = GameObject::Create("CarsController");
    rosterHost->SetActive(false);
    roster = rosterHost->AddComponent<CarsController1>();
    GameObject* ends = GameObject::Create("EndPoints");
    GameObject::Create("Spot1", &ends->transform())->transform().SetPosition({2, 0, 130});
    GameObject::Create("Spot2", &ends->transform())->transform().SetPosition({-2, 0, 130});
    roster->endParticles = GameObject::Create("Particles", &ends->transform());
    roster->endParticles->SetActive(false);
    roster->EndPoints = ends;
    gm->CarsController = roster;

    FixtureLevel* link = host->AddComponent<FixtureLevel>();
    link->gm = gm;
    FollowerController::SetLevel(link, link);
  }

  /// A static box; `top` is the world height of its upper face.
  static GameObject* Box(const std::string& name, const std::string& tag, glm::vec3 center, glm::vec3 size,
                         bool trigger = false) {
    GameObject* o = GameObject::Create(name);
    o->tag = tag;
    o->transform().SetPosition(center);
    auto* c = o->AddComponent<BoxCollider>();
    c->size = size;
    c->isTrigger = trigger;
    return o;
  }

  /// A flat road of width 20 from z = zFrom to z = zTo with its top at y = 0.
  static GameObject* Road(float zFrom = -50, float zTo = 300) {
    return Box("Road", "Road", {0, -0.5f, (zFrom + zTo) / 2}, {20, 1, zTo - zFrom});
  }

  /// The carrier on a straight path along +z and the car body under it. The speed
  /// controller starts disabled (tests set the speed); DriveWithController turns it on.
  void MakeCar(glm::vec3 bodyLocal = {0, 0, 0}) {
    PathManager* path = MakePath("Track", {{0, 0, 0}, {0, 0, 2000}});
    carrier = GameObject::Create("Player");
    gm->Player = carrier;

    body = GameObject::Create("CarBody", &carrier->transform());
    body->transform().SetLocalPosition(bodyLocal);
    model = GameObject::Create("Model", &body->transform());
    auto wheel = [&](const char* name, glm::vec3 p) {
      GameObject* w = GameObject::Create(name, &body->transform());
      w->transform().SetLocalPosition(p);
      return &w->transform();
    };
    Transform* fl = wheel("FL", {-0.9f, 0.3f, 1.5f});
    Transform* fr = wheel("FR", {0.9f, 0.3f, 1.5f});
    Transform* bl = wheel("BL", {-0.9f, 0.3f, -1.5f});
    Transform* br = wheel("BR", {0.9f, 0.3f, -1.5f});
    auto child = [&](const char* name, bool active) {
      GameObject* o = GameObject::Create(name, &body->transform());
      o->SetActive(active);
      return o;
    };

    rb = body->AddComponent<Rigidbody>();
    rb->mass = 1;
    rb->centerOfMass = {0, -0.3f, 0};
    auto* box = body->AddComponent<BoxCollider>();
    box->center = {0, 0.5f, 0};
    box->size = {2, 1, 4};
    body->AddComponent<AudioSource>()->playOnAwake = false;

    car = body->AddComponent<PlayerMove>();
    car->FLWheel = fl;
    car->FRWheel = fr;
    car->BLWheel = bl;
    car->BRWheel = br;
    car->skidMarks = child("SkidMarks", false);
    car->smokeParticle = child("Smoke", false);
    car->NosEffects = child("NosEffects", false);
    car->crashParticle = child("CrashEffect", true)->AddComponent<ParticleEffect>();
    car->nosTriggerEffect = child("NosPickupEffect", true)->AddComponent<ParticleEffect>();
    car->leftFlyWing = child("LeftWing", true);
    car->rightFlyWing = child("RightWing", true);
    car->carFlyBloon = child("Balloon", true);
    car->carFlyBloon->transform().SetLocalScale(glm::vec3(0));
    car->collisionEffect = GameObject::Create("Spark");

    mover = carrier->AddComponent<splineMove>();
    mover->pathContainer = Ref<PathManager>(path);
    mover->pathType = PathType::Linear;
    controller = carrier->AddComponent<FollowerController>();
    controller->SetEnabled(false);
    controller->Reset();
    controller->maxPathLength = 2000;
    controller->spline = mover;
    body->transform().SetLocalPosition(bodyLocal);  // Reset centres the body
  }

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

  int ErrorLines(std::string_view part) const {
    int n = 0;
    for (const auto& l : Log::Recent())
      if (l.level == LogLevel::Error && l.text.find(part) != std::string::npos) ++n;
    return n;
  }
  size_t HapticCount(HapticType t) const {
    return size_t(std::count(haptics->calls().begin(), haptics->calls().end(), t));
  }
};

}  // namespace tl::test
