// Rigid bodies: gravity and kinematic switches, forces, shapes made of child colliders,
// static colliders that move, disabled colliders, layers, scene data and copies.
#include "engine/scenes/Reflect.h"
#include "engine/scenes/SceneLoader.h"
#include "tests/engine/physics/PhysicsFixture.h"
#include "tests/support/Json.h"

namespace tl::test {
namespace {

using BodiesTest = PhysicsTest;

// Later rest heights of 0.5 above a ground top at 0 rely on the collider's default radius of 0.5.
GameObject* MakeBall(const glm::vec3& p) {
  GameObject* ball = GameObject::Create("Ball");
  ball->transform().SetPosition(p);
  ball->AddComponent<Rigidbody>();
  ball->AddComponent<SphereCollider>();
  return ball;
}

TEST_F(BodiesTest, GravitySwitchedOffAndOnMidFlight) {
  GameObject* ball = MakeBall({0, 100, 0});
  auto* rb = ball->GetComponent<Rigidbody>();
  rb->SetVelocity({3, 0, 0});
  // A step is 0.02 s, so 50 steps are one second and gravity alone gives -9.81. The counts in the
  // tests below convert the same way.
  Steps(50);
  EXPECT_NEAR(rb->velocity().y, -9.81f, 0.05f);
  rb->useGravity = false;
  const float y = ball->transform().position().y;
  // One second at a steady -9.81 drops the ball by 9.81 units, which the height check below
  // expects.
  Steps(50);
  EXPECT_NEAR(rb->velocity().y, -9.81f, 0.05f);  // keeps the speed it had
  EXPECT_NEAR(ball->transform().position().y, y - 9.81f, 0.05f);
  EXPECT_NEAR(rb->velocity().x, 3.0f, 1e-3f);
  rb->useGravity = true;
  Steps(50);
  // Gravity resumes from the kept -9.81 and adds another 9.81 over the second.
  EXPECT_NEAR(rb->velocity().y, -19.62f, 0.05f);
}

TEST_F(BodiesTest, KinematicBodyFollowsItsTransformPushesAndTurnsDynamicFromRest) {
  MakeBox({0, -0.5f, 0}, {100, 1, 100});
  GameObject* pusher = GameObject::Create("Pusher");
  pusher->transform().SetPosition({0, 3, 0});
  auto* rb = pusher->AddComponent<Rigidbody>();
  rb->isKinematic = true;
  // Six units tall and centred at y = 3, so its bottom is level with the ground's top at 0 and its
  // front face starts at x = 0.5.
  pusher->AddComponent<BoxCollider>()->size = {1, 6, 4};
  GameObject* crate = MakeBox({2, 0.5f, 0}, {1, 1, 1}, "Crate");
  crate->AddComponent<Rigidbody>();
  Steps(10);
  EXPECT_NEAR(pusher->transform().position().y, 3.0f, 1e-5f);  // no gravity while kinematic
  for (int i = 0; i < 50; ++i) {
    pusher->transform().Translate({0.1f, 0, 0});  // 5 units per second
    Steps(1);
  }
  EXPECT_NEAR(pusher->transform().position().x, 5.0f, 1e-4f);
  // The pusher's front face ends at 5 + 0.5 = 5.5, so a crate of half width 0.5 in front of it is
  // near x = 6. The bound of 5.4 leaves slack for the contact, yet is far beyond the crate's start
  // at 2.
  EXPECT_GT(crate->transform().position().x, 5.4f);  // pushed ahead of it

  // The jump comes while the body is still kinematic and in the same step as the switch. Taken as
  // motion, 15 units in 0.02 s would be a speed of 750, which the next check rules out.
  pusher->transform().SetPosition({-10, 10, 0});
  rb->isKinematic = false;
  Steps(1);
  EXPECT_NEAR(rb->velocity().x, 0.0f, 1e-4f);  // the teleport gave it no speed
  Steps(24);
  // 25 steps are half a second, a fall of about 1.23 units. The tolerance of 0.1 covers the
  // difference between stepwise integration and the exact formula.
  EXPECT_NEAR(pusher->transform().position().y, 10 - 0.5f * 9.81f * 0.25f, 0.1f);
  // Switched back in mid-fall, the body must hold its height and not carry on with the speed it
  // had.
  rb->isKinematic = true;
  const float y = pusher->transform().position().y;
  Steps(10);
  EXPECT_NEAR(pusher->transform().position().y, y, 1e-5f);
}

TEST_F(BodiesTest, ForcesImpulsesAndRotationConstraints) {
  Physics::SetGravity({0, 0, 0});
  GameObject* ball = MakeBall({0, 0, 0});
  auto* rb = ball->GetComponent<Rigidbody>();
  rb->mass = 2;
  Steps(1);
  rb->AddForce({4, 0, 0}, ForceKind::Impulse);
  // An impulse of 4 on mass 2 changes the speed by 2 at once, so it is read without a step. A
  // Force, below, needs a step to act.
  EXPECT_NEAR(rb->velocity().x, 2.0f, 1e-5f);
  rb->AddForce({0, 0, 100}, ForceKind::Force);  // one step: 100 / 2 × 0.02
  Steps(1);
  EXPECT_NEAR(rb->velocity().z, 1.0f, 1e-4f);
  rb->AddForce({0, 3, 0}, ForceKind::VelocityChange);
  // VelocityChange ignores the mass: 3 stays 3, where an impulse of 3 would give 1.5.
  EXPECT_NEAR(rb->velocity().y, 3.0f, 1e-5f);
  rb->constraints = FreezeRotation;
  rb->AddTorque({0, 50, 0}, ForceKind::Impulse);
  Steps(5);
  EXPECT_NEAR(glm::length(rb->angularVelocity()), 0.0f, 1e-5f);
}

TEST_F(BodiesTest, ChildCollidersShapeTheirBodyAndStaticCollidersMoveWithTheirTransform) {
  GameObject* ground = MakeBox({0, -0.5f, 0}, {100, 1, 100});
  GameObject* car = GameObject::Create("Car");
  car->transform().SetPosition({0, 5, 0});
  auto* rb = car->AddComponent<Rigidbody>();
  GameObject* bumper = GameObject::Create("Bumper", &car->transform());
  // The car itself has no collider. The box's centre is 2 below the car and its half height is
  // 0.5, so on a ground top at 0 the car's origin rests at 2.5.
  bumper->transform().SetLocalPosition({0, -2, 0});
  bumper->AddComponent<BoxCollider>()->size = {1, 1, 1};
  Steps(100);
  // The child's box is the body's shape: the body rests on it, 2 units above its bottom.
  EXPECT_NEAR(car->transform().position().y, 2.5f, 0.05f);
  // The ray comes down at x = 0 and meets the bumper's top near y = 1 before the ground. The hit
  // names the child's collider but the parent's body.
  auto hit = Physics::Raycast({0, 10, 0}, {0, -1, 0});
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->collider, bumper->GetComponent<BoxCollider>());
  EXPECT_EQ(hit->rigidbody, rb);
  EXPECT_EQ(bumper->GetComponent<BoxCollider>()->attachedRigidbody(), rb);

  // The ground is static; moving its transform moves it.
  ground->transform().SetPosition({0, -3.5f, 0});
  // No step runs between the move and this ray, so the query itself must see the new pose. The ray
  // at x = 30 is clear of the car, and the top is at -3.5 + 0.5 = -3.
  hit = Physics::Raycast({30, 10, 0}, {0, -1, 0});
  ASSERT_TRUE(hit);
  EXPECT_NEAR(hit->point.y, -3.0f, 1e-4f);
  EXPECT_EQ(ground->GetComponent<BoxCollider>()->attachedRigidbody(), nullptr);
}

// Shape fields set from code on a collider that never moves still reach the world by the next step.
TEST_F(BodiesTest, ShapeFieldsSetByCodeApplyAtTheNextStepWithoutAMove) {
  auto* col = MakeBox({0, 0, 0}, {1, 1, 1})->GetComponent<BoxCollider>();
  // This object carries a unit box as well as the sphere. The box's top is at 0.5, so a hit at 2
  // later can only come from the sphere's new radius.
  auto* ball = MakeBox({10, 0, 0}, {1, 1, 1})->AddComponent<SphereCollider>();
  auto downAt = [](float x) { return Physics::Raycast({x, 10, 0}, {0, -1, 0}, 20); };
  Steps(1);
  // The unit box reaches x = 0.5, so a ray at 1.5 misses. At size 4 it reaches 2 both sideways and
  // upwards.
  EXPECT_FALSE(downAt(1.5f));
  col->size = {4, 4, 4};
  ball->radius = 2;
  Steps(1);
  ASSERT_TRUE(downAt(1.5f));
  EXPECT_NEAR(downAt(1.5f)->point.y, 2.0f, 1e-4f);
  ASSERT_TRUE(downAt(10));
  EXPECT_NEAR(downAt(10)->point.y, 2.0f, 1e-4f);
  // Only the offset changes here: the top moves to 1 + 2 = 3 while the transform stays put.
  col->center = {0, 1, 0};
  Steps(1);
  EXPECT_NEAR(downAt(1.5f)->point.y, 3.0f, 1e-4f);
  // The ray passes a trigger by, so the same spot that was hit a step ago now gives nothing.
  col->isTrigger = true;
  Steps(1);
  EXPECT_FALSE(downAt(1.5f));
}

TEST_F(BodiesTest, DisabledColliderNeitherCollidesNorIsHitUntilEnabled) {
  GameObject* ground = MakeBox({0, -0.5f, 0}, {100, 1, 100});
  auto* col = ground->GetComponent<BoxCollider>();
  GameObject* ball = MakeBall({0, 2, 0});
  col->SetEnabled(false);
  // Disabling takes effect for queries without a step. The ray is at x = 5 so that the ball at x =
  // 0 can't be what it hits.
  EXPECT_FALSE(Physics::Raycast({5, 10, 0}, {0, -1, 0}, 20));
  // 0.8 s of free fall is a little over 3 units, which takes the ball from 2 to below -1.
  Steps(40);
  EXPECT_LT(ball->transform().position().y, -0.5f);  // fell through
  col->SetEnabled(true);
  // Enabling is also seen by the query before any step.
  auto hit = Physics::Raycast({5, 10, 0}, {0, -1, 0});
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->collider, col);
}

TEST_F(BodiesTest, IgnoredLayerPairsPassThroughEachOther) {
  MakeBox({0, -0.5f, 0}, {100, 1, 100})->SetLayer(9);
  GameObject* ball = MakeBall({0, 2, 0});
  ball->SetLayer(kCarLayer);
  Physics::IgnoreLayerPair(kCarLayer, 9);
  // The pair is set as (car, 9) and read as (9, car), so the order of the two layers must not
  // matter.
  EXPECT_TRUE(Physics::LayerPairIgnored(9, kCarLayer));
  Steps(60);
  EXPECT_LT(ball->transform().position().y, -2.0f);
  // The same call with false lets the pair collide again, and the ball then rests at its radius.
  Physics::IgnoreLayerPair(kCarLayer, 9, false);
  ball->transform().SetPosition({0, 2, 0});
  Steps(60);
  EXPECT_NEAR(ball->transform().position().y, 0.5f, 0.05f);
}

TEST_F(BodiesTest, SceneDataPlacesBodiesAndMeshesAndCopiesStartFresh) {
  auto objs = SceneLoader::Spawn(tl::test::ParseJson(R"([
    {"name": "Road", "tag": "Road", "components": [{"type": "MeshCollider",
      "mesh": {"vertices": [[-10, 0, -10], [-10, 0, 10], [10, 0, -10], [10, 0, 10]], "indices": [0, 1, 2, 2, 1, 3]}}]},
    {"name": "Crate", "position": [0, 3, 0], "components": [
      {"type": "Rigidbody", "mass": 5, "collisionDetectionMode": "continuousSpeculative", "constraints": 112},
      {"type": "BoxCollider", "size": [1, 1, 1], "center": [0, 0.5, 0]}]}
  ])"),
                                 "test");
  // The spawned objects come in the order of the JSON list, so index 1 is the crate.
  GameObject* crate = objs.at(1);
  auto* rb = crate->GetComponent<Rigidbody>();
  EXPECT_EQ(rb->mass, 5);
  EXPECT_EQ(rb->collisionDetectionMode, CollisionDetectionMode::ContinuousSpeculative);
  Steps(100);
  // The collider's centre is 0.5 above the crate's origin and its half height is 0.5, so the
  // origin itself rests on the road at y = 0.
  EXPECT_NEAR(crate->transform().position().y, 0.0f, 0.05f);

  // The copy is placed in the air at x = 5, clear of the crate and still over the road, which ends
  // at 10. It must fall by itself although the original is already at rest.
  GameObject* copy = Instantiate(*crate, glm::vec3(5, 3, 0), glm::quat(1, 0, 0, 0));
  Steps(100);
  EXPECT_NEAR(copy->transform().position().y, 0.0f, 0.05f);
  EXPECT_NEAR(crate->transform().position().x, 0.0f, 1e-3f);

  // There is one vertex, so indices 1 and 2 point past the end. From scene data this throws, while
  // the same kind of mistake made through SetMesh below does not.
  EXPECT_THROW(
      SceneLoader::Spawn(tl::test::ParseJson(R"([{"name": "Bad", "components": [{"type": "MeshCollider",
      "mesh": {"vertices": [[0, 0, 0]], "indices": [0, 1, 2]}}]}])"),
                         "bad"),
      LoadError);
}

TEST_F(BodiesTest, BadMeshFromCodeIsLoggedAndLeftEmpty) {
  GameObject* road = GameObject::Create("Road");
  auto* mesh = road->AddComponent<MeshCollider>();
  // Index 5 is out of range for two vertices. The whole mesh is dropped, not only the bad index,
  // and both the ray and the step must cope with a collider that has no triangles.
  mesh->SetMesh({{{0, 0, 0}, {1, 0, 0}}, {0, 1, 5}});
  EXPECT_TRUE(mesh->mesh.indices.empty());
  EXPECT_FALSE(Physics::Raycast({0.2f, 1, 0.1f}, {0, -1, 0}));
  Steps(1);
}

TEST_F(BodiesTest, SleepingBodyAtRestWakesWhenMoved) {
  MakeBox({0, -0.5f, 0}, {100, 1, 100});
  GameObject* crate = MakeBox({0, 0.5f, 0}, {1, 1, 1}, "Crate");
  auto* rb = crate->AddComponent<Rigidbody>();
  // Three seconds are enough for the resting crate to fall asleep.
  Steps(150);
  EXPECT_TRUE(rb->IsSleeping());
  // If the move did not wake the body, it would hang at y = 3, which the height check after one
  // step would catch.
  crate->transform().SetPosition({0, 3, 0});
  Steps(1);
  EXPECT_FALSE(rb->IsSleeping());
  EXPECT_LT(crate->transform().position().y, 3.0f);
  Steps(150);
  ASSERT_TRUE(rb->IsSleeping());
  // A static collider moved into it wakes it and pushes it out.
  GameObject* door = MakeBox({0, 0.5f, 3}, {1, 1, 1}, "Door");
  // The new door is 2 units away from the crate, so adding it must not wake anything. This shows
  // that the wake below comes from the move.
  Steps(1);
  ASSERT_TRUE(rb->IsSleeping());
  // Centres 0.9 apart with half widths adding up to 1 overlap by 0.1, so the crate has to give way
  // by about that much, more than the 0.05 checked.
  door->transform().SetPosition({0.9f, 0.5f, 0});
  Steps(10);
  EXPECT_FALSE(rb->IsSleeping());
  EXPECT_LT(crate->transform().position().x, -0.05f);
}

// Game code that re-sets a parked car's rotation every step (a lerp towards where it already
// is) leaves float noise only: the car still sleeps, and a push, a contact or a teleport wakes it.
class Fidget : public Component {
 public:
  void FixedUpdate() override {
    // The round trip through Euler angles gives the same rotation apart from rounding, but it
    // writes the transform in every step.
    transform().SetLocalRotation(Euler(EulerAngles(transform().localRotation())));
  }
};

TEST_F(BodiesTest, BodyWhosePoseIsReSetWithNoiseStillSleepsAndWakesOnForceOrContact) {
  MakeBox({0, -0.5f, 0}, {100, 1, 100});
  GameObject* car = MakeBox({0, 0.5f, 0}, {2, 1, 4}, "Car");
  auto* rb = car->AddComponent<Rigidbody>();
  car->AddComponent<Fidget>();
  Steps(150);
  ASSERT_TRUE(rb->IsSleeping());
  rb->AddForce({0, 0, 5}, ForceKind::VelocityChange);
  Steps(1);
  EXPECT_FALSE(rb->IsSleeping());
  // 5 units per second for one 0.02 s step is 0.1 units. Half of that is asked for, which leaves
  // room for friction.
  EXPECT_GT(car->transform().position().z, 0.05f);
  Steps(200);
  ASSERT_TRUE(rb->IsSleeping());
  // Read after the slide, since the push has moved the car and the crate must be dropped where it
  // now stands.
  const glm::vec3 parked = car->transform().position();
  // A box dropped on it wakes it through the contact.
  GameObject* crate = MakeBox(parked + glm::vec3(0, 3, 0), {1, 1, 1}, "Crate");
  crate->AddComponent<Rigidbody>();
  // The crate's bottom has 2 units to fall to the car's top, about 32 steps. The loop ends at the
  // first step that finds the car awake, and 60 is only an upper limit.
  for (int i = 0; i < 60 && rb->IsSleeping(); ++i) Steps(1);
  EXPECT_FALSE(rb->IsSleeping());
}

// A collider type that reports a kind the world has no shape for.
class FutureCollider : public Collider {
 public:
  ColliderKind Kind() const override { return ColliderKind(200); }
};

TEST_F(BodiesTest, ColliderOfAnUnknownKindIsAnErrorAndLeftOut) {
  // Cleared so that the last recent entry can only come from this test.
  Log::ClearRecent();
  GameObject* odd = GameObject::Create("Odd");
  odd->AddComponent<FutureCollider>();
  // The error is logged when the component is added, before any step runs.
  ASSERT_FALSE(Log::Recent().empty());
  EXPECT_EQ(Log::Recent().back().level, LogLevel::Error);
  EXPECT_NE(Log::Recent().back().text.find("\"Odd\" reports collider kind 200"), std::string::npos)
      << Log::Recent().back().text;
  EXPECT_FALSE(Physics::Raycast({0, 5, 0}, {0, -1, 0}, 10));
  odd->AddComponent<Rigidbody>();
  Steps(2);  // steps and queries go on without it
  // Removal is tested too: it must work for a collider that never got a shape in the world.
  DestroyImmediate(odd);
}

}  // namespace
}  // namespace tl::test
