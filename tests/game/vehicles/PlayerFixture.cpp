/*
 * Sets up a playable level around the player's car without loading a scene: sound, level manager,
 * HUD, finish spots and the car itself. SetUp builds all but the car, since each test picks where
 * its body starts; MakeCar must come after it because it writes to the level manager. Tests drive
 * the car through scripted input and a fixed time step.
 */
#include "tests/game/race/PlayerFixture.h"

namespace tl::test {

void PlayerFixture::SetUp() {
  // The base set-up runs first and the base tear-down last, so this fixture's own work lies inside
  // them.
  CoreFixture::SetUp();
  Audio::UseSilent();
  Time::SetFixedDeltaTime(0.02f);
  Time::SetTimeScale(1);
  // Clears a pointer or key still held from an earlier test.
  Input::scripted()->state = {};
  GameConstants::Reset();
  Random::Seed(7);
  Haptics::SetBackend(haptics);
  progression->Initialize();
  events->SetAnalyticsCollectionEnabled(true);

  // The one car in the settings. At the 0.02 s step, 10 × 0.02 is 0.2 and 50 × 0.02 is 1, the gain
  // and loss per step in the speed law's table.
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

void PlayerFixture::TearDown() {
  // Takes this test's backend out and restores normal time, so neither carries over into the next
  // test.
  Haptics::SetBackend(nullptr);
  Time::SetTimeScale(1);
  CoreFixture::TearDown();
}

// Effects and music get separate sources on separate children, so a test can look at one without
// the other. Neither plays until told to.
void PlayerFixture::MakeSound() {
  GameObject* host = GameObject::Create("Sound");
  GameObject* fx = GameObject::Create("Effects", &host->transform());
  GameObject* music = GameObject::Create("Music", &host->transform());
  fx->AddComponent<AudioSource>()->playOnAwake = false;
  music->AddComponent<AudioSource>()->playOnAwake = false;
  sound = host->AddComponent<SoundManager>();
  sound->EffectsSource = fx->GetComponent<AudioSource>();
  sound->MusicSource = music->GetComponent<AudioSource>();
}

void PlayerFixture::MakeLevel() {
  GameObject* host = GameObject::Create("GameManager");
  // Inactive before the manager is added, and left so; inst is therefore set by hand.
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
  // The completion screen, the NOS glow and the NOS fill start hidden or empty, so a test can tell
  // when the game shows them.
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
  // The two spots are created before the particles, which makes them children 0 and 1 and the
  // particles child 2.
  GameObject* ends = GameObject::Create("EndPoints");
  GameObject::Create("Spot1", &ends->transform())->transform().SetPosition({2, 0, 130});
  GameObject::Create("Spot2", &ends->transform())->transform().SetPosition({-2, 0, 130});
  roster->endParticles = GameObject::Create("Particles", &ends->transform());
  roster->endParticles->SetActive(false);
  roster->EndPoints = ends;
  gm->CarsController = roster;

  // One object fills both roles that SetLevel asks for, and it reaches the level through gm.
  FixtureLevel* link = host->AddComponent<FixtureLevel>();
  link->gm = gm;
  FollowerController::SetLevel(link, link);
}

// Name and tag are separate here, so several boxes can share a tag and still be told apart.
GameObject* PlayerFixture::Box(const std::string& name, const std::string& tag, glm::vec3 center,
                               glm::vec3 size, bool trigger) {
  GameObject* o = GameObject::Create(name);
  o->tag = tag;
  o->transform().SetPosition(center);
  auto* c = o->AddComponent<BoxCollider>();
  c->size = size;
  c->isTrigger = trigger;
  return o;
}

// Builds a carrier that follows the path and, below it, a body with the model, wheels, physics and
// PlayerMove. bodyLocal is the body's offset from the carrier, so its x is the sideways place on
// the road.
void PlayerFixture::MakeCar(glm::vec3 bodyLocal) {
  PathManager* path = MakePath("Track", {{0, 0, 0}, {0, 0, 2000}});
  carrier = GameObject::Create("Player");
  // The level's Player is the carrier, not the body that holds PlayerMove.
  gm->Player = carrier;

  body = GameObject::Create("CarBody", &carrier->transform());
  body->transform().SetLocalPosition(bodyLocal);
  // Created before the other parts so that the model is the body's first child.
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
  // The centre of mass lies below the collision box, whose underside is at 0, which makes the car
  // hard to tip over.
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
  // Skid marks, smoke and NOS effects start inactive, while the particle effects and wings sit on
  // active objects.
  car->skidMarks = child("SkidMarks", false);
  car->smokeParticle = child("Smoke", false);
  car->NosEffects = child("NosEffects", false);
  car->crashParticle = child("CrashEffect", true)->AddComponent<ParticleEffect>();
  car->nosTriggerEffect = child("NosPickupEffect", true)->AddComponent<ParticleEffect>();
  car->leftFlyWing = child("LeftWing", true);
  car->rightFlyWing = child("RightWing", true);
  car->carFlyBloon = child("Balloon", true);
  // The balloon is active but shrunk to nothing, so it shows only once its scale grows.
  car->carFlyBloon->transform().SetLocalScale(glm::vec3(0));
  car->collisionEffect = GameObject::Create("Spark");

  mover = carrier->AddComponent<splineMove>();
  mover->pathContainer = Ref<PathManager>(path);
  mover->pathType = PathType::Linear;
  controller = carrier->AddComponent<FollowerController>();
  // Switched off before Reset and left off, so the controller does not drive the carrier until a
  // test enables it.
  controller->SetEnabled(false);
  controller->Reset();
  // Path length and spline are set after Reset so that it cannot overwrite them; 2000 is the
  // length of the track made above.
  controller->maxPathLength = 2000;
  controller->spline = mover;
  body->transform().SetLocalPosition(bodyLocal);  // Reset centres the body
}

}  // namespace tl::test
