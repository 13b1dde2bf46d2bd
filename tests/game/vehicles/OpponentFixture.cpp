/*
 * Builds the small world in which a single opponent car is tested: a level with six finish spots,
 * a straight path, and cars assembled by hand instead of from a template. SetUp makes the level
 * and the path, and a test then calls Car and Box for what it needs. Car relies on that path, so
 * it works only after SetUp.
 */
#include "tests/game/race/OpponentFixture.h"

namespace tl::test {

void OpponentTest::SetUp() {
  Log::SetEcho(false);
  Engine::Reset();
  Log::ClearRecent();
  RegisterGameTypes();
  GameConstants::Reset();
  // A fixed seed gives each test the same random draws.
  Random::Seed(11);
  MakeLevel();
  // The path runs straight along z from the origin, so distance travelled equals the carrier's z.
  path = MakePath("Path", {{0, 0, 0}, {0, 0, 2000}});
}

void OpponentTest::TearDown() {
  Engine::Reset();
  GameConstants::Reset();
}

void OpponentTest::MakeLevel() {
  GameObject* holder = GameObject::Create("GameManager");
  // Switched off before the components are added, so both are created on an inactive object; the
  // static inst is set by hand below.
  holder->SetActive(false);
  level = holder->AddComponent<GameManager1>();
  roster = holder->AddComponent<CarsController1>();
  level->CarsController = roster;
  spots = GameObject::Create("EndPoints");
  // Six spots in a row across the road at z 900, 2 apart: x is -5 for the first and 5 for the
  // last.
  for (int s = 0; s < 6; ++s)
    GameObject::Create("Spot" + std::to_string(s + 1), &spots->transform())
        ->transform()
        .SetLocalPosition({float(2 * s) - 5, 0.0f, 900.0f});
  roster->EndPoints = spots;
  GameManager1::inst = level;
}

// The tag doubles as the object's name, and center is a world position.
GameObject* OpponentTest::Box(const glm::vec3& center, const glm::vec3& size, const std::string& tag,
                              bool trigger) {
  GameObject* b = GameObject::Create(tag);
  b->tag = tag;
  b->transform().SetPosition(center);
  auto* c = b->AddComponent<BoxCollider>();
  c->size = size;
  c->isTrigger = trigger;
  return b;
}

// The mover sits on the carrier and the controller on the body below it. posX goes to both the
// body's local x and the controller, so the two agree from the start; lift raises the body above
// the path.
OpponentCar OpponentTest::Car(float posX, float startSpeed, float lift) {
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
  // Wheels, label and effect are created after the model so that it stays at child index 0.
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
  // The box reaches from the body's origin to 1 above it, so a lift of 0 puts its underside at
  // path height.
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
  // Despite the field's name, this is the opponent's own rigidbody.
  c.ai->playerRb = c.rb;
  c.ai->follower = c.mover;
  c.ai->posX = posX;
  c.ai->startSpeed = startSpeed;
  // At a step of 0.02 s these give a gain of 0.28 or a braking loss of 0.3, as in the opponent
  // rules tests.
  c.ai->acclSpeed = 14;
  c.ai->carMaxSpeed = 40;
  c.ai->brakeSpeed = 15;
  return c;
}

}  // namespace tl::test
