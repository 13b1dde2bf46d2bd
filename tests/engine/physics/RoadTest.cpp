// Cars on roads: carried bodies settle and stay on the road, fall off its end, keep
// their own velocity; bodies slide across triangle edges; fast bodies do not tunnel.
#include "tests/engine/physics/PhysicsFixture.h"

namespace tl::test {
namespace {

using RoadTest = PhysicsTest;

struct HillyRoadTest : PhysicsTest, ::testing::WithParamInterface<float> {};

// The carrier's speed in units per second.
TEST_P(HillyRoadTest, CarriedBodySettlesOnACurvedHillyRoadAndFallsOffItsEnd) {
  const float speed = GetParam();
  MakeMeshRoad(RoadStrip(CurvyHills, 600, 600, 12));
  Car car = MakeCar(CurvyHills, 10);
  Steps(50);  // settles while the carrier stands
  const glm::vec3 rest = car.body->transform().localPosition();
  EXPECT_NEAR(rest.y, 0.0f, 0.05f);
  EXPECT_NEAR(rest.x, 0.0f, 0.02f);

  car.mover->speed = speed;
  float worstDrift = 0, worstLift = 0;
  while (car.mover->distance < 590) {
    Steps(1);
    const glm::vec3 local = car.body->transform().localPosition();
    worstDrift = std::max(worstDrift, std::abs(local.x - rest.x) + std::abs(local.z - rest.z));
    worstLift = std::max(worstLift, std::abs(local.y - rest.y));
  }
  EXPECT_LT(worstDrift, 0.05f);  // measured 0.002
  EXPECT_LT(worstLift, 0.03f);   // measured 0.007
  const float ground = GroundY(car.body->transform().position());
  EXPECT_NEAR(car.body->transform().position().y, ground, 0.1f);

  // Past the end of the road it falls freely, carried along by the carrier.
  while (car.mover->distance < 620) Steps(1);
  Steps(25);
  EXPECT_LT(car.body->transform().localPosition().y, -2.0f);
  EXPECT_GT(car.body->transform().position().z, 620.0f);
  EXPECT_NEAR(car.rb->velocity().y, -9.81f * (20 / speed + 0.5f), 2.5f);  // free fall since the end
}

INSTANTIATE_TEST_SUITE_P(Road, HillyRoadTest, ::testing::Values(15.0f, 50.0f),
                         [](const auto& info) { return "Speed" + std::to_string(int(info.param)); });

TEST_F(RoadTest, CarriedBodyKeepsItsOwnVelocityAndLocalOffsetChangesOnlyByPhysics) {
  Physics::SetGravity({0, 0, 0});
  Car car = MakeCar(Straight, 0, 5);
  car.mover->speed = 50;
  car.rb->SetVelocity({2, 0, 0});
  Steps(50);  // one second
  const glm::vec3 local = car.body->transform().localPosition();
  EXPECT_NEAR(local.x, 2.0f, 0.05f);  // its own 2 units per second, not the carrier's 50
  EXPECT_NEAR(local.y, 5.0f, 1e-3f);
  EXPECT_NEAR(local.z, 0.0f, 1e-3f);
  EXPECT_NEAR(car.rb->velocity().x, 2.0f, 1e-3f);
  EXPECT_NEAR(car.rb->velocity().z, 0.0f, 1e-3f);
  // Code moving the body sideways is kept too.
  car.body->transform().SetLocalPosition(local + glm::vec3(1, 0, 0));
  Steps(1);
  EXPECT_NEAR(car.body->transform().localPosition().x, local.x + 1 + 2 * 0.02f, 1e-3f);
}

TEST_F(RoadTest, PushedBoxKeepsItsSpeedAcrossTriangleEdgesWithoutHopping) {
  MakeMeshRoad(RoadStrip(CurvyHills, 400, 800, 12));  // short triangles: many edges
  GameObject* box = GameObject::Create("Box");
  box->SetLayer(kCarLayer);
  box->transform().SetPosition(CurvyHills(20) + glm::vec3(0, 0.02f, 0));
  box->transform().LookAt(CurvyHills(21));
  auto* rb = box->AddComponent<Rigidbody>();
  auto* col = box->AddComponent<BoxCollider>();
  col->center = {0, 0.5f, 0};
  col->size = {2, 1, 4};
  Steps(20);
  float d = 20, worstLift = 0, slowest = 1e9f;
  for (int i = 0; i < 1000 && d < 380; ++i) {
    // Push: hold the horizontal speed at 15 along the road; the vertical motion is physics'.
    d = box->transform().position().z;
    const glm::vec3 t = CurvyHills(d + 0.5f) - CurvyHills(d - 0.5f);
    const glm::vec3 flat = glm::normalize(glm::vec3(t.x, 0, t.z)) * 15.0f;
    rb->SetVelocity({flat.x, rb->velocity().y, flat.z});
    Steps(1);
    if (i > 10) {
      const glm::vec3 p = box->transform().position();
      worstLift = std::max(worstLift, p.y - GroundY(p));
      slowest = std::min(slowest, glm::length(glm::vec2(rb->velocity().x, rb->velocity().z)));
    }
  }
  EXPECT_GT(d, 300.0f);
  EXPECT_LT(worstLift, 0.03f);  // measured 0.003
  EXPECT_GT(slowest, 14.5f);    // friction alone takes 0.1 per step
}

TEST_F(RoadTest, BoxOnASharpRidgeNeverSinksIntoTheMesh) {
  // A steep roof: its ridge edge, not a face, meets the falling box first.
  TriangleMesh roof;
  roof.vertices = {{-4, 0, -4}, {0, 4, -4}, {4, 0, -4}, {-4, 0, 4}, {0, 4, 4}, {4, 0, 4}};
  roof.indices = {0, 1, 3, 3, 1, 4, 1, 2, 4, 4, 2, 5};
  MakeMeshRoad(roof, "Roof");
  for (float tilt : {0.0f, 30.0f}) {
    SCOPED_TRACE(tilt);
    GameObject* box = MakeBox({0.3f, 5.5f, 0}, {1, 1, 1}, "Crate");
    box->transform().SetRotation(Euler(0, 0, tilt));
    box->AddComponent<Rigidbody>();
    for (int i = 0; i < 150; ++i) {
      Steps(1);
      const glm::vec3 p = box->transform().position();
      const float roofY = 4 - std::abs(p.x);
      if (std::abs(p.x) < 3.5f) {
        ASSERT_GT(p.y, roofY + 0.3f) << "step " << i;  // the centre stays above the roof
      }
    }
    DestroyImmediate(box);
  }
}

struct LandingContacts : Component {
  std::vector<glm::vec3> points;
  void OnCollisionEnter(const Collision& c) override {
    for (const ContactPoint& p : c.contacts) points.push_back(p.point);
  }
};

// Over some 70 small triangles the face contacts far outnumber the four a manifold keeps:
// the four kept are the footprint's corners, and the box rests level on them.
TEST_F(RoadTest, BoxLandingFlatOnManySmallTrianglesTouchesAtItsFourCornersAndRestsLevel) {
  MakeMeshRoad(RoadStrip(Straight, 40, 160, 8));  // 0.25 m segments
  const glm::vec3 centre(0.3f, 0.7f, 20.1f);
  GameObject* box = MakeBox(centre, {2, 1, 4}, "Crate");
  box->AddComponent<Rigidbody>();
  auto* landing = box->AddComponent<LandingContacts>();
  Steps(100);
  ASSERT_EQ(landing->points.size(), 4u);
  for (const glm::vec2 corner : {glm::vec2(-1, -2), glm::vec2(1, -2), glm::vec2(-1, 2), glm::vec2(1, 2)}) {
    float nearest = 1e9f;
    for (const glm::vec3& p : landing->points)
      nearest = std::min(nearest, glm::distance(glm::vec2(p.x, p.z), glm::vec2(centre.x, centre.z) + corner));
    EXPECT_LT(nearest, 0.05f) << corner.x << ", " << corner.y;
  }
  const Transform& t = box->transform();
  EXPECT_GT(glm::dot(t.up(), glm::vec3(0, 1, 0)), std::cos(glm::radians(0.5f)));
  EXPECT_NEAR(t.position().y, 0.5f, 0.05f);
  EXPECT_NEAR(t.position().x, centre.x, 0.01f);
  EXPECT_NEAR(t.position().z, centre.z, 0.01f);
}

struct CarHits : Component {
  int hits = 0;
  void OnCollisionEnter(const Collision& c) override { hits += c.gameObject->CompareTag("Car"); }
};

// Two carried cars side by side; the first steers into the second by adding to its
// written-back local x, as the car components do.
struct Bump {
  Car a, b;
  CarHits *aHits, *bHits;
  float worstClimb = 0;
  Bump() {
    MakeMeshRoad(RoadStrip(CurvyHills, 400, 400, 14));
    a = MakeCar(CurvyHills, 20, 0.05f);
    b = MakeCar(CurvyHills, 20, 0.05f);
    b.body->transform().SetLocalPosition({2.6f, 0.05f, 0});
    aHits = a.body->AddComponent<CarHits>();
    bHits = b.body->AddComponent<CarHits>();
    a.mover->speed = b.mover->speed = 30;
    Steps(10);
    for (int i = 0; i < 100; ++i) {
      Transform& t = a.body->transform();
      t.SetLocalPosition(t.localPosition() + glm::vec3(0.03f, 0, 0));
      Steps(1);
      worstClimb = std::max(
          {worstClimb, a.body->transform().localPosition().y, b.body->transform().localPosition().y});
    }
  }
};

TEST_F(RoadTest, CarsBumpWithoutClimbingEachOtherAndRunsRepeatExactly) {
  glm::vec3 first[2];
  {
    Bump run;
    first[0] = run.a.body->transform().position();
    first[1] = run.b.body->transform().position();
  }
  Engine::Reset();
  Bump run;
  EXPECT_EQ(run.a.body->transform().position(), first[0]);  // deterministic to the bit
  EXPECT_EQ(run.b.body->transform().position(), first[1]);
  EXPECT_EQ(run.aHits->hits, 1);
  EXPECT_EQ(run.bHits->hits, 1);
  const float ax = run.a.body->transform().localPosition().x, bx = run.b.body->transform().localPosition().x;
  EXPECT_GT(bx, 3.3f);       // pushed aside
  EXPECT_GT(bx - ax, 1.9f);  // 2 wide: barely overlapping
  EXPECT_LT(run.worstClimb, 0.2f);
}

struct TunnelCase {
  const char* name;
  CollisionDetectionMode mode;
  bool meshRoad;
  bool wall;
};

class NoTunnelling : public PhysicsTest, public ::testing::WithParamInterface<TunnelCase> {};

TEST_P(NoTunnelling, At100UnitsPerSecond) {
  const TunnelCase& tc = GetParam();
  GameObject* body = GameObject::Create("CarBody");
  auto* rb = body->AddComponent<Rigidbody>();
  auto* col = body->AddComponent<BoxCollider>();
  col->center = {0, 0.5f, 0};
  col->size = {2, 1, 4};
  rb->collisionDetectionMode = tc.mode;
  if (tc.wall) {
    MakeBox({0, 0, 0}, {40, 0.2f, 40});
    MakeBox({10, 2, 0}, {0.2f, 4, 40}, "Wall");
    body->transform().SetPosition({-0.9f, 0.15f, 0});
    rb->SetVelocity({100, 0, 0});
  } else {
    if (tc.meshRoad)
      MakeMeshRoad(RoadStrip(Straight, 40, 20, 12));
    else
      MakeBox({0, -0.1f, 20}, {12, 0.2f, 40});
    body->transform().SetPosition({0, 30.3f, 20});
    rb->SetVelocity({0, -100, 0});
  }
  for (int i = 0; i < 50; ++i) {
    Steps(1);
    if (tc.wall)
      EXPECT_LT(body->transform().position().x, 10.0f) << "step " << i;
    else
      EXPECT_GT(body->transform().position().y, -0.25f) << "step " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, NoTunnelling,
    ::testing::Values(
        TunnelCase{"BoxRoadContinuous", CollisionDetectionMode::Continuous, false, false},
        TunnelCase{"MeshRoadContinuous", CollisionDetectionMode::Continuous, true, false},
        TunnelCase{"MeshRoadSpeculative", CollisionDetectionMode::ContinuousSpeculative, true, false},
        TunnelCase{"WallContinuous", CollisionDetectionMode::Continuous, false, true},
        TunnelCase{"WallSpeculative", CollisionDetectionMode::ContinuousSpeculative, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tl::test
