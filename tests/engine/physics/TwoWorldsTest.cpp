// Two physics worlds in one process: a Bullet world of its own, with the box/road contacts
// installed, comes and goes beside the engine's while the engine's keeps stepping cars with
// compound bodies on a road. Run as one program under AddressSanitizer, this shows that no
// world keeps a pointer into another's configuration or dispatcher.
#include <btBulletDynamicsCommon.h>

#include <memory>

#include "engine/physics/BoxTriangle.h"
#include "tests/engine/physics/PhysicsFixture.h"

namespace tl::test {
namespace {

using TwoWorldsTest = PhysicsTest;

// A box dropped onto a two-triangle road, in a Bullet world of its own.
class SideWorld {
 public:
  SideWorld() : dispatcher_(&config_), world_(&dispatcher_, &broadphase_, &solver_, &config_) {
    boxRoad_.Install(dispatcher_);
    mesh_.addTriangle({-10, 0, -10}, {-10, 0, 10}, {10, 0, -10});
    mesh_.addTriangle({10, 0, -10}, {-10, 0, 10}, {10, 0, 10});
    road_ = std::make_unique<btBvhTriangleMeshShape>(&mesh_, true);
    roadObject_.setCollisionShape(road_.get());
    world_.addCollisionObject(&roadObject_);
    btVector3 inertia;
    box_.calculateLocalInertia(1, inertia);
    body_ = std::make_unique<btRigidBody>(1, nullptr, &box_, inertia);
    body_->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0, 2, 0)));
    world_.addRigidBody(body_.get());
  }
  ~SideWorld() {
    world_.removeRigidBody(body_.get());
    world_.removeCollisionObject(&roadObject_);
  }
  void Step(int n) {
    for (int i = 0; i < n; ++i) world_.stepSimulation(0.02f, 0, 0.02f);
  }
  float boxY() const { return body_->getWorldTransform().getOrigin().y(); }

 private:
  physics::BoxRoadContacts boxRoad_;  // outlives the dispatcher, which points into it
  btDefaultCollisionConfiguration config_;
  btCollisionDispatcher dispatcher_;
  btDbvtBroadphase broadphase_;
  btSequentialImpulseConstraintSolver solver_;
  btDiscreteDynamicsWorld world_;
  btTriangleMesh mesh_;
  std::unique_ptr<btBvhTriangleMeshShape> road_;
  btCollisionObject roadObject_;
  btBoxShape box_{btVector3(1, 0.5f, 2)};
  std::unique_ptr<btRigidBody> body_;
};

TEST_F(TwoWorldsTest, AWorldThatComesAndGoesLeavesTheEnginesWorldStepping) {
  MakeMeshRoad(RoadStrip(Straight, 200, 100, 12));
  Car car = MakeCar(Straight, 20, 0.05f);
  GameObject* bumper = GameObject::Create("Bumper", &car.body->transform());  // a compound body
  bumper->transform().SetLocalPosition({0, 0.5f, 2.3f});
  bumper->AddComponent<BoxCollider>()->size = {1.8f, 0.6f, 0.6f};
  GameObject* crate = MakeBox({0, 3, 20}, {1, 1, 1}, "Crate");  // lands on the car
  crate->AddComponent<Rigidbody>();
  Steps(10);
  for (int round = 0; round < 2; ++round) {
    auto side = std::make_unique<SideWorld>();
    side->Step(60);
    EXPECT_NEAR(side->boxY(), 0.5f, 0.05f);  // rests on its own road
    Steps(10);
    side.reset();
    Steps(40);
  }
  EXPECT_NEAR(car.body->transform().localPosition().y, 0.0f, 0.05f);
  EXPECT_GT(crate->transform().position().y, 1.0f);  // on the car's roof, not through it
}

}  // namespace
}  // namespace tl::test
