// One physics step of a race: car bodies carried along a ~2,000-triangle road with
// 20 static obstacles beside it, and the cars' ground and front ray casts.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/log/Log.h"
#include "engine/objects/GameObject.h"
#include "engine/physics/Physics.h"
#include "engine/time/Engine.h"

namespace tl {
namespace {

glm::vec3 Line(float d) { return {30.0f * std::sin(d / 80.0f), 4.0f * std::sin(d / 50.0f), d}; }
constexpr float kRoadLength = 1000;

TriangleMesh Road() {
  TriangleMesh m;
  const int segments = 1000;  // 2,000 triangles
  for (int i = 0; i <= segments; ++i) {
    const float d = kRoadLength * float(i) / segments;
    const glm::vec3 t = glm::normalize(Line(d + 0.5f) - Line(d - 0.5f));
    const glm::vec3 right = glm::normalize(glm::cross(glm::vec3(0, 1, 0), t));
    m.vertices.push_back(Line(d) - right * 7.0f);
    m.vertices.push_back(Line(d) + right * 7.0f);
  }
  for (int i = 0; i < segments; ++i) m.indices.insert(m.indices.end(), {2 * i, 2 * i + 2, 2 * i + 1, 2 * i + 1, 2 * i + 2, 2 * i + 3});
  return m;
}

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
      cars.push_back({&carrier->transform(), &body->transform(), 20.0f + 8.0f * float(i / 3), -3.5f + 3.5f * float(i % 3)});
    }
    for (int i = 0; i < 100; ++i) Step(nullptr);
  }
  ~Race() { Engine::Reset(); }

  void Step(int* hits) {
    int n = 0;
    for (Car& c : cars) {
      c.distance += 50 * 0.02f;
      if (c.distance > kRoadLength - 40) c.distance -= kRoadLength - 80;
      const glm::vec3 p = Line(c.distance);
      const glm::vec3 right = glm::normalize(glm::cross(glm::vec3(0, 1, 0), Line(c.distance + 1) - p));
      c.carrier->SetPosition(p + right * c.lane);
      c.carrier->LookAt(Line(c.distance + 1) + right * c.lane);
    }
    for (Car& c : cars)
      for (int r = 0; r < raysPerCar; ++r) {
        if (r < 4) {
          const glm::vec3 wheel = c.body->TransformPoint({r % 2 ? 0.8f : -0.8f, 0.3f, r < 2 ? 1.4f : -1.4f});
          n += Physics::Raycast(wheel, {0, -1, 0}, 0.5f).has_value();
        } else {
          n += Physics::Raycast(c.body->position() + glm::vec3(0, 0.2f, 1), c.body->forward(), 10).has_value();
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
  state.counters["hit%"] = 100.0 * hits / double(state.iterations() * std::max<int64_t>(1, state.range(0) * state.range(1)));
}
BENCHMARK(BM_RaceStep)
    ->ArgNames({"cars", "raysPerCar"})
    ->Args({6, 5})
    ->Args({6, 0})
    ->Args({12, 5})
    ->Args({24, 5})
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace tl

BENCHMARK_MAIN();
