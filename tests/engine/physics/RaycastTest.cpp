// Ray casts: first hit and its details, masks, triggers, rays starting inside colliders,
// and bodies that moved since the last step.
#include "tests/engine/physics/PhysicsFixture.h"

namespace tl::test {
namespace {

using RaycastTest = PhysicsTest;

TEST_F(RaycastTest, FirstHitGivesColliderTagPointNormalAndDistance) {
  GameObject* road = MakeBox({0, -0.5f, 0}, {20, 1, 20});
  GameObject* ramp = MakeBox({0, 0.5f, 5}, {4, 1, 4}, "Ramp");
  auto hit = Physics::Raycast({0, 3, 5}, {0, -2, 0}, 10);  // direction need not be unit
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->gameObject, ramp);
  EXPECT_EQ(hit->tag, "Ramp");
  EXPECT_NEAR(hit->point.y, 1.0f, 1e-4f);
  EXPECT_NEAR(hit->distance, 2.0f, 1e-4f);
  EXPECT_NEAR(hit->normal.y, 1.0f, 1e-4f);
  hit = Physics::Raycast({0, 3, -5}, {0, -1, 0}, 10);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->collider, road->GetComponent<BoxCollider>());
  EXPECT_FALSE(Physics::Raycast({0, 3, -5}, {0, -1, 0}, 2.9f));  // out of reach
  EXPECT_FALSE(Physics::Raycast({0, 3, -5}, {0, 0, 0}, 10));     // no direction
}

TEST_F(RaycastTest, MasksTriggersAndRaysStartingInside) {
  // A stack under the ray: trigger (y 8…9), layer-2 box (6…7), layer-9 box (4…5), ground (0…1).
  GameObject* trigger = MakeBox({0, 8.5f, 0}, {2, 1, 2}, "Trigger");
  trigger->GetComponent<BoxCollider>()->isTrigger = true;
  MakeBox({0, 6.5f, 0}, {2, 1, 2}, "Ignored")->SetLayer(Physics::IgnoreRaycastLayer);
  MakeBox({0, 4.5f, 0}, {2, 1, 2}, "Nine")->SetLayer(9);
  MakeBox({0, 0.5f, 0}, {2, 1, 2}, "Ground");
  struct Case {
    const char* name;
    float fromY;
    int mask;
    bool hitTriggers;
    const char* expected;
  };
  const Case cases[] = {
      {"default mask skips the trigger and layer 2", 10, Physics::DefaultRaycastLayers, false, "Nine"},
      {"all layers hit layer 2", 10, Physics::AllLayers, false, "Ignored"},
      {"triggers when asked", 10, Physics::DefaultRaycastLayers, true, "Trigger"},
      {"mask without layer 9", 10, Physics::DefaultRaycastLayers & ~(1 << 9), false, "Ground"},
      {"start inside a box: it is skipped", 4.5f, Physics::DefaultRaycastLayers, false, "Ground"},
      {"start inside, all layers", 6.5f, Physics::AllLayers, false, "Nine"},
      {"start on the top face counts as inside", 5.0f, Physics::DefaultRaycastLayers, false, "Ground"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Physics::SetQueriesHitTriggers(c.hitTriggers);
    auto hit = Physics::Raycast({0, c.fromY, 0}, {0, -1, 0}, 20, c.mask);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->gameObject->name, c.expected);
  }
  Physics::SetQueriesHitTriggers(false);
}

TEST_F(RaycastTest, MeshHitsAgreeForShortAndLongRays) {
  // A wall at z = 10 seen from either side; long slanted rays cross many of the grid's
  // cells before they reach it.
  TriangleMesh wall;
  wall.vertices = {{-50, 0, 10}, {50, 0, 10}, {-50, 5, 10}, {50, 5, 10}};
  wall.indices = {0, 2, 1, 1, 2, 3};
  MakeMeshRoad(wall, "Wall");
  const glm::vec3 slant = glm::normalize(glm::vec3(1, 0, 1));
  struct Case {
    glm::vec3 from, dir;
    float length, distance, normalZ;
  };
  const Case cases[] = {
      {{0, 1, 9}, {0, 0, 1}, 2, 1, -1},
      {{0, 1, 11}, {0, 0, -1}, 2, 1, 1},
      {{-40, 1, 0}, slant, 100, 10 * std::sqrt(2.0f), -1},
      {{30, 1, 20}, -slant, 100, 10 * std::sqrt(2.0f), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from.x);
    auto hit = Physics::Raycast(c.from, c.dir, c.length);
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit->distance, c.distance, 1e-3f);
    EXPECT_NEAR(hit->point.z, 10.0f, 1e-3f);
    EXPECT_NEAR(hit->normal.z, c.normalZ, 1e-4f);
  }
  EXPECT_FALSE(Physics::Raycast({0, 1, 9}, {0, 0, 1}, 0.9f));
  EXPECT_FALSE(Physics::Raycast({0, 6, 9}, {0, 0, 1}, 2));  // above the wall
}

TEST_F(RaycastTest, CarWheelRaysSkipTheCarsOwnBoxAndSeeBodiesMovedSinceTheStep) {
  MakeMeshRoad(RoadStrip(Straight, 100, 50, 12));
  Car car = MakeCar(Straight, 10, 0);
  Steps(20);
  // A wheel point inside the car's own box: the ray ignores the box and finds the road.
  const glm::vec3 wheel = car.body->transform().TransformPoint({0.8f, 0.3f, 1.5f});
  auto hit = Physics::Raycast(wheel, {0, -1, 0}, 0.5f);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->tag, "Road");
  // Rays along the car hit the car ahead, which was moved by code just now.
  Car ahead = MakeCar(Straight, 30, 0);
  Steps(20);
  ahead.carrier->transform().SetPosition({0, 0, 18});
  hit = Physics::Raycast(car.body->transform().position() + glm::vec3(0, 0.2f, 1), {0, 0, 1}, 10);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->rigidbody, ahead.rb);
  EXPECT_NEAR(hit->point.z, 16.0f, 0.05f);
}

// Queries sync only what moved since the last one: each cast still sees every move made
// before it, of a static collider, a body, and a collider moved through its parent.
TEST_F(RaycastTest, EachCastSeesEveryMoveMadeBeforeIt) {
  GameObject* wall = MakeBox({0, 0, 10}, {4, 4, 1}, "Wall");
  GameObject* holder = GameObject::Create("Holder");
  GameObject* sign = MakeBox({0, 0, 0}, {4, 4, 1}, "Sign");
  sign->transform().SetParent(&holder->transform());
  GameObject* crate = MakeBox({0, 0, 40}, {4, 4, 1}, "Crate");
  auto* rb = crate->AddComponent<Rigidbody>();
  rb->useGravity = false;
  Steps(1);
  auto firstZ = [] {
    auto hit = Physics::Raycast({0, 0, -10}, {0, 0, 1}, 100);
    return hit ? std::pair(hit->point.z, std::string(hit->tag)) : std::pair(NAN, std::string("none"));
  };
  struct Move {
    GameObject* moved;
    glm::vec3 to;
    float hitZ;
    const char* tag;
  };
  const Move moves[] = {
      {holder, {0, 0, 20}, 9.5f, "Wall"},  // behind the wall: still the wall
      {wall, {0, 0, 30}, 19.5f, "Sign"},   // the wall goes back: the sign shows
      {crate, {0, 0, 5}, 4.5f, "Crate"},   // the body comes in front
      {holder, {0, 0, 2}, 1.5f, "Sign"},   // the sign in front of everything
      {holder, {0, 50, 2}, 4.5f, "Crate"}, {crate, {0, 50, 5}, 29.5f, "Wall"},
  };
  for (const Move& m : moves) {
    m.moved->transform().SetPosition(m.to);
    auto [z, tag] = firstZ();
    EXPECT_NEAR(z, m.hitZ, 1e-3f) << m.moved->name << " to z " << m.to.z;
    EXPECT_EQ(tag, m.tag) << m.moved->name << " to z " << m.to.z;
  }
  // Moved and gone before the next cast: nothing of it is left to hit.
  wall->transform().SetPosition({0, 0, 3});
  DestroyImmediate(wall);
  EXPECT_TRUE(std::isnan(firstZ().first));
  Steps(1);
}

// Short rays on a fine mesh use its grid: rays through vertices, along shared edges and
// across many cells must all find the surface, at the right distance.
TEST_F(RaycastTest, FineMeshIsHitEverywhereByShortRays) {
  auto height = [](float x, float z) { return 0.1f * x + 0.2f * z; };
  TriangleMesh plane;
  constexpr int kQuads = 20;
  for (int k = 0; k <= kQuads; ++k)
    for (int i = 0; i <= kQuads; ++i)
      plane.vertices.push_back({float(i), height(float(i), float(k)), float(k)});
  for (int k = 0; k < kQuads; ++k)
    for (int i = 0; i < kQuads; ++i) {
      const int a = k * (kQuads + 1) + i, b = a + 1, c = a + kQuads + 1, d = c + 1;
      plane.indices.insert(plane.indices.end(), {a, c, d, a, d, b});  // split along x = z in each quad
    }
  MakeMeshRoad(plane);
  const glm::vec3 up = glm::normalize(glm::vec3(-0.1f, 1, -0.2f));
  std::vector<std::pair<glm::vec2, glm::vec3>> rays = {
      {{5, 5}, {0, -1, 0}},     {{5.5f, 5}, {0, -1, 0}},         {{5.5f, 5.5f}, {0, -1, 0}},
      {{0, 0}, {0, -1, 0}},     {{19.5f, 20}, {0, -1, 0}},       {{3, 3}, {1, -0.6f, 1}},
      {{9, 2}, {-1, -0.8f, 0}}, {{2, 17}, {0.7f, -0.5f, -0.6f}}, {{12, 12}, {-1, -0.7f, -1}}};
  uint32_t seed = 12345;
  auto next = [&] { return float((seed = seed * 1664525u + 1013904223u) >> 8) / float(1 << 24); };
  for (int n = 0; n < 200; ++n)
    rays.push_back({{1 + 18 * next(), 1 + 18 * next()}, {next() - 0.5f, -0.3f - next(), next() - 0.5f}});
  for (const auto& [at, dir] : rays) {
    SCOPED_TRACE(testing::Message() << "ray at " << at.x << ", " << at.y << " along " << dir.x << ", "
                                    << dir.y << ", " << dir.z);
    // Start 0.5 above the surface and reach about twice as far as the hit.
    const glm::vec3 u = glm::normalize(dir);
    const float climb = -(u.y - 0.1f * u.x - 0.2f * u.z);  // height lost per unit along the ray
    const float distance = 0.5f / climb;
    const glm::vec3 hitAt(at.x, height(at.x, at.y), at.y);
    const glm::vec3 from = hitAt - u * distance;
    auto hit = Physics::Raycast(from, u, 2 * distance);
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit->distance, distance, 1e-3f);
    EXPECT_NEAR(glm::dot(hit->normal, up), 1.0f, 1e-4f);
  }
}

// Surfaces met at exactly the same distance: the collider made first wins, whichever of
// them the index hands over first (bodies that moved are looked at before what stays put).
TEST_F(RaycastTest, EqualDistancesGoToTheColliderMadeFirst) {
  enum Kind { Box, Mesh, Body };
  auto make = [](Kind kind, const char* name) {
    if (kind == Mesh) {  // a 4 x 4 quad at y = 1, exact in floats like the box's top face
      TriangleMesh quad;
      quad.vertices = {{-2, 1, -2}, {2, 1, -2}, {-2, 1, 2}, {2, 1, 2}};
      quad.indices = {0, 2, 1, 1, 2, 3};
      GameObject* o = MakeMeshRoad(quad, name);
      o->tag = name;
      return o;
    }
    GameObject* o = MakeBox({0, 0.5f, 0}, {4, 1, 4}, name);
    if (kind == Body) o->AddComponent<Rigidbody>()->isKinematic = true;
    return o;
  };
  const std::pair<Kind, Kind> cases[] = {{Box, Body}, {Body, Box}, {Mesh, Box}, {Box, Mesh}, {Mesh, Body}};
  for (const auto& [firstKind, secondKind] : cases) {
    SCOPED_TRACE(testing::Message() << "first " << firstKind << ", second " << secondKind);
    GameObject* first = make(firstKind, "First");
    GameObject* second = make(secondKind, "Second");
    auto cast = [] { return Physics::Raycast({0.5f, 3, 0.5f}, {0, -1, 0}, 4); };
    ASSERT_TRUE(cast());
    // A body that moved is a mover in the index from then on.
    for (GameObject* o : {first, second})
      if (o->GetComponent<Rigidbody>()) {
        o->transform().SetPosition({0, 50, 0});
        EXPECT_EQ(cast()->gameObject, o == first ? second : first);
        o->transform().SetPosition({0, 0.5f, 0});
      }
    auto hit = cast();
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->gameObject, first);
    EXPECT_EQ(hit->distance, 2.0f);
    EXPECT_EQ(hit->normal, glm::vec3(0, 1, 0));
    DestroyImmediate(first);
    DestroyImmediate(second);
  }
}

// Ray casts look objects up in an index beside the broadphase: objects added after it was
// built, ones spread far apart and ones removed must show up (or not) as in the world.
TEST_F(RaycastTest, ManyStaticsAddedAndRemovedAfterTheFirstCast) {
  MakeBox({0, -0.5f, 0}, {4, 1, 4}, "First");
  ASSERT_TRUE(Physics::Raycast({0, 5, 0}, {0, -1, 0}, 10));
  std::vector<GameObject*> boxes;
  for (int i = 0; i < 30; ++i)
    boxes.push_back(
        MakeBox({float(i % 6) * 150 - 400, float(i) * 0.5f, float(i / 6) * 200 - 300}, {2, 1, 2}));
  auto hitsBox = [](const GameObject* box) {
    const glm::vec3 p = box->transform().position();
    auto hit = Physics::Raycast(p + glm::vec3(0.3f, 3, -0.4f), {0, -1, 0}, 5);
    return hit && hit->gameObject == box;
  };
  for (const GameObject* box : boxes) EXPECT_TRUE(hitsBox(box)) << box->transform().position().x;
  Steps(1);
  for (size_t i = 0; i < boxes.size(); i += 2) DestroyImmediate(boxes[i]);
  for (size_t i = 1; i < boxes.size(); i += 2) EXPECT_TRUE(hitsBox(boxes[i])) << i;
  for (size_t i = 0; i < boxes.size(); i += 2)
    EXPECT_FALSE(Physics::Raycast(
        glm::vec3(float(i % 6) * 150 - 400, float(i) * 0.5f + 3, float(i / 6) * 200 - 300), {0, -1, 0}, 5))
        << i;
  GameObject* late = MakeBox({-400, 0, -300}, {2, 1, 2}, "Late");  // where a removed one was
  EXPECT_TRUE(hitsBox(late));
}

// A body's colliders are cast against where they are on it: one only offset, one turned, and
// the turned one turned back and moved between casts.
TEST_F(RaycastTest, CollidersOfABodyAreHitWhereTheyAreAfterTurningAndMoving) {
  GameObject* raft = GameObject::Create("Raft");
  raft->AddComponent<Rigidbody>()->isKinematic = true;
  raft->AddComponent<BoxCollider>()->size = {1, 1, 1};
  GameObject* plank = GameObject::Create("Plank", &raft->transform());
  plank->tag = "Plank";
  plank->transform().SetLocalPosition({0, 2, 0});
  plank->AddComponent<BoxCollider>()->size = {6, 0.5f, 0.5f};  // along x until turned
  Steps(1);
  // Rays along z at y = 2, 5 units before the raft: the plank's near face, or nothing.
  auto nearZ = [](float x) {
    auto hit = Physics::Raycast({x, 2, -5}, {0, 0, 1}, 10);
    return hit && hit->tag == "Plank" ? hit->point.z : NAN;
  };
  struct PlankPose {
    float yaw, x;          // the plank's local turn (degrees) and offset along x
    float hitAt0, hitAt2;  // near face z for rays at x = 0 and x = 2 (NaN: missed)
  };
  const PlankPose poses[] = {
      {0, 0, -0.25f, -0.25f},  // along x: both rays meet its long side
      {90, 0, -3, NAN},        // along z: only the centre ray, at its end
      {0, 0, -0.25f, -0.25f},  // turned back
      {0, 4, NAN, -0.25f},     // moved to x 1…7
  };
  for (const PlankPose& p : poses) {
    plank->transform().SetLocalRotation(Euler(0, p.yaw, 0));
    plank->transform().SetLocalPosition({p.x, 2, 0});
    SCOPED_TRACE(testing::Message() << "yaw " << p.yaw << ", x " << p.x);
    for (const auto& [rayX, want] : {std::pair(0.0f, p.hitAt0), std::pair(2.0f, p.hitAt2)}) {
      if (std::isnan(want))
        EXPECT_TRUE(std::isnan(nearZ(rayX))) << "ray at x " << rayX;
      else
        EXPECT_NEAR(nearZ(rayX), want, 1e-4f) << "ray at x " << rayX;
    }
  }
}

}  // namespace
}  // namespace tl::test
