// One physics step of a race: car bodies carried along a ~2,000-triangle road with
// 20 static obstacles beside it, and the cars' ground and front ray casts.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/frame/Engine.h"
#include "engine/log/Log.h"
#include "engine/objects/GameObject.h"
#include "engine/physics/Physics.h"

namespace tl {
namespace {

// Times a race's physics step through the engine's Physics layer and, as a yardstick, similar work
// in a bare Bullet world. Line gives the road's centre at distance d, and Road builds on it the
// mesh that both worlds use. Race fills the engine with road, obstacles and cars; its Step places
// the carriers, casts the rays, then simulates. Engine state is shared, so Race resets it when
// built and when destroyed, and two must not be alive at once. The worlds are built and warmed up
// outside the timed loops.
glm::vec3 Line(float d) { return {30.0f * std::sin(d / 80.0f), 4.0f * std::sin(d / 50.0f), d}; }
constexpr float kRoadLength = 1000;

TriangleMesh Road() {
  TriangleMesh m;
  const int segments = 1000;  // 2,000 triangles
  for (int i = 0; i <= segments; ++i) {
    const float d = kRoadLength * float(i) / segments;
    const glm::vec3 t = glm::normalize(Line(d + 0.5f) - Line(d - 0.5f));
    // Up cross forward points right and stays level, so the road bends and climbs but never banks.
    const glm::vec3 right = glm::normalize(glm::cross(glm::vec3(0, 1, 0), t));
    m.vertices.push_back(Line(d) - right * 7.0f);
    m.vertices.push_back(Line(d) + right * 7.0f);
  }
  // Each cross-section has a left vertex 2i and a right vertex 2i + 1. Segment 0 gives triangles
  // 0, 2, 1 and 1, 2, 3, both wound so that their normals point up.
  for (int i = 0; i < segments; ++i)
    m.indices.insert(m.indices.end(), {2 * i, 2 * i + 2, 2 * i + 1, 2 * i + 1, 2 * i + 2, 2 * i + 3});
  return m;
}

// The pointers are borrowed from engine objects, so they must not be used after Engine::Reset. The
// lane is the sideways offset from the centre line, positive to the right.
struct Car {
  Transform* carrier;
  Transform* body;
  float distance, lane;
};

struct Race {
  std::vector<Car> cars;
  int raysPerCar;

  Race(int carCount, int rays) : raysPerCar(rays) {
    Log::SetEcho(false);
    Engine::Reset();
    RegisterPhysicsTypes();
    GameObject* road = GameObject::Create("Road");
    road->tag = "Road";
    road->AddComponent<MeshCollider>()->SetMesh(Road());
    for (int i = 0; i < 20; ++i) {
      GameObject* o = GameObject::Create("Obstacle");
      o->tag = "HardObstacle";
      const float d = 40.0f + 45.0f * float(i);
      // Sides alternate at 8.5 from the centre line while the outer lanes run at 3.5, so cars pass
      // without touching.
      o->transform().SetPosition(Line(d) + glm::vec3(i % 2 ? 8.5f : -8.5f, 1, 0));
      o->AddComponent<BoxCollider>()->size = {2, 2, 2};
    }
    for (int i = 0; i < carCount; ++i) {
      GameObject* carrier = GameObject::Create("Carrier");
      GameObject* body = GameObject::Create("CarBody", &carrier->transform());
      body->tag = "Car";
      body->SetLayer(8);
      body->transform().SetLocalPosition({0, 0.05f, 0});
      auto* rb = body->AddComponent<Rigidbody>();
      rb->collisionDetectionMode = CollisionDetectionMode::Continuous;
      auto* box = body->AddComponent<BoxCollider>();
      box->center = {0, 0.5f, 0};
      box->size = {2, 1, 4};
      // Three cars to a row, rows 8 apart: car 4 starts in row 1, middle lane, at distance 28 with
      // offset 0.
      cars.push_back({&carrier->transform(), &body->transform(), 20.0f + 8.0f * float(i / 3),
                      -3.5f + 3.5f * float(i % 3)});
    }
    // Keeps the cost of the first steps out of the timing; null because these hits are not
    // counted.
    for (int i = 0; i < 100; ++i) Step(nullptr);
  }
  ~Race() { Engine::Reset(); }

  void Step(int* hits) {
    int n = 0;
    for (Car& c : cars) {
      // 50 units a second for 0.02 s is 1 unit a step. Past 960 a car drops back 920, so 961
      // becomes 41 and the road always continues ahead of it.
      c.distance += 50 * 0.02f;
      if (c.distance > kRoadLength - 40) c.distance -= kRoadLength - 80;
      const glm::vec3 p = Line(c.distance);
      const glm::vec3 right = glm::normalize(glm::cross(glm::vec3(0, 1, 0), Line(c.distance + 1) - p));
      c.carrier->SetPosition(p + right * c.lane);
      // The target has the same lane offset as the position, so the car faces along the road;
      // aiming at the bare centre line would turn the outer cars inward.
      c.carrier->LookAt(Line(c.distance + 1) + right * c.lane);
    }
    for (Car& c : cars)
      for (int r = 0; r < raysPerCar; ++r) {
        // Rays 0 to 3 start at the wheels: odd ones right, the first two in front. Each begins 0.3
        // above a body riding 0.05 over the road, so on level ground the road is 0.35 away, within
        // the 0.5 reach.
        if (r < 4) {
          const glm::vec3 wheel = c.body->TransformPoint({r % 2 ? 0.8f : -0.8f, 0.3f, r < 2 ? 1.4f : -1.4f});
          n += Physics::Raycast(wheel, {0, -1, 0}, 0.5f).has_value();
        } else {
          n +=
              Physics::Raycast(c.body->position() + glm::vec3(0, 0.2f, 1), c.body->forward(), 10).has_value();
        }
      }
    Physics::Simulate(0.02f);
    if (hits) *hits += n;
  }
};

void BM_RaceStep(benchmark::State& state) {
  Race race(int(state.range(0)), int(state.range(1)));
  int hits = 0;
  for (auto _ : state) race.Step(&hits);
  state.counters["rays"] = double(state.range(0) * state.range(1));
  // The {6, 0} run casts no rays; the max keeps the divisor above zero, giving 0%.
  state.counters["hit%"] =
      100.0 * hits / double(state.iterations() * std::max<int64_t>(1, state.range(0) * state.range(1)));
}
// {6, 5} and {6, 0} differ only in rays, so the gap between them is the cost of 30 rays in a
// moving world.
BENCHMARK(BM_RaceStep)
    ->ArgNames({"cars", "raysPerCar"})
    ->Args({6, 5})
    ->Args({6, 0})
    ->Args({12, 5})
    ->Args({24, 5})
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The 30 rays alone, against a world that did not move since the last query.
void BM_Rays30(benchmark::State& state) {
  Race race(6, 5);
  for (auto _ : state) {
    int n = 0;
    for (Car& c : race.cars)
      for (int r = 0; r < 5; ++r) {
        const glm::vec3 from =
            r < 4 ? c.body->TransformPoint({r % 2 ? 0.8f : -0.8f, 0.3f, r < 2 ? 1.4f : -1.4f})
                  : c.body->position() + glm::vec3(0, 0.2f, 1);
        n += Physics::Raycast(from, r < 4 ? glm::vec3(0, -1, 0) : c.body->forward(), r < 4 ? 0.5f : 10.0f)
                 .has_value();
      }
    // Uses the count, so the compiler cannot drop the casts as dead work.
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_Rays30)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The yardstick: a plain Bullet world (default settings, GJK contacts) with 12 awake
// boxes resting on the same road, and 30 of Bullet's own ray tests against it.
struct PlainWorld {
  // Members are built in declaration order, and the world takes the addresses of the four above
  // it, so they must come first.
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
  TriangleMesh mesh = Road();
  btTriangleIndexVertexArray array;
  std::unique_ptr<btBvhTriangleMeshShape> roadShape;
  btCollisionObject road;
  btBoxShape box{btVector3(1, 0.5f, 2)};
  std::vector<std::unique_ptr<btRigidBody>> boxes;

  PlainWorld() {
    // Bullet keeps these pointers instead of copying the data, so the mesh's vectors must not be
    // resized afterwards. The strides and types have to match int indices and float vertices.
    btIndexedMesh im;
    im.m_numTriangles = int(mesh.indices.size() / 3);
    im.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(mesh.indices.data());
    im.m_triangleIndexStride = 3 * sizeof(int);
    im.m_numVertices = int(mesh.vertices.size());
    im.m_vertexBase = reinterpret_cast<const unsigned char*>(mesh.vertices.data());
    im.m_vertexStride = sizeof(glm::vec3);
    im.m_vertexType = PHY_FLOAT;
    array.addIndexedMesh(im, PHY_INTEGER);
    roadShape = std::make_unique<btBvhTriangleMeshShape>(&array, true);
    road.setCollisionShape(roadShape.get());
    world.addCollisionObject(&road);
    btVector3 inertia;
    box.calculateLocalInertia(1, inertia);
    for (int i = 0; i < 12; ++i) {
      const glm::vec3 p =
          Line(20.0f + 8.0f * float(i / 3)) + glm::vec3(-3.5f + 3.5f * float(i % 3), 0.55f, 0);
      auto rb =
          std::make_unique<btRigidBody>(btRigidBody::btRigidBodyConstructionInfo(1, nullptr, &box, inertia));
      rb->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z)));
      // Boxes at rest would otherwise fall asleep, and the benchmark would time an almost idle
      // world.
      rb->setActivationState(DISABLE_DEACTIVATION);
      world.addRigidBody(rb.get());
      boxes.push_back(std::move(rb));
    }
    // With zero substeps allowed, Bullet advances by exactly the time passed in, one step per
    // call. Fifty steps give the boxes a second to settle.
    for (int i = 0; i < 50; ++i) world.stepSimulation(0.02f, 0, 0.02f);
  }
};

void BM_PlainBulletStep12Boxes(benchmark::State& state) {
  PlainWorld w;
  for (auto _ : state) w.world.stepSimulation(0.02f, 0, 0.02f);
}
BENCHMARK(BM_PlainBulletStep12Boxes)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_PlainBullet30Rays(benchmark::State& state) {
  PlainWorld w;
  for (auto _ : state)
    for (int i = 0; i < 30; ++i) {
      // The start is 0.2 below the box's centre, 0.3 above its underside, so a 0.5 ray ends about
      // 0.2 below the box, enough to reach the road.
      const btVector3 from =
          w.boxes[size_t(i % 12)]->getWorldTransform() * btVector3(i % 2 ? 0.8f : -0.8f, -0.2f, 1.4f);
      btCollisionWorld::ClosestRayResultCallback cb(from, from - btVector3(0, 0.5f, 0));
      w.world.rayTest(cb.m_rayFromWorld, cb.m_rayToWorld, cb);
      benchmark::DoNotOptimize(cb.m_closestHitFraction);
    }
}
BENCHMARK(BM_PlainBullet30Rays)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace tl

// Defines main, so it has to stand outside the namespaces.
BENCHMARK_MAIN();
