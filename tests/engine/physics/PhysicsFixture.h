#pragma once
// Small worlds for physics tests: box and mesh roads, and the carrier + car body pair
// of every car (a carrier moved along a centre line, a dynamic car body under it).
// Game tests may copy it.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "engine/frame/Engine.h"
#include "engine/log/Log.h"
#include "engine/objects/GameObject.h"
#include "engine/physics/Physics.h"
#include "engine/time/Time.h"

namespace tl::test {

constexpr int kCarLayer = 8;
/// Layers a test probe sees: everything but cars and "Ignore Raycast".
constexpr int kGroundMask = Physics::DefaultRaycastLayers & ~(1 << kCarLayer);

/// A road centre line by distance along it: gentle curves and hills.
inline glm::vec3 CurvyHills(float d) { return {30.0f * std::sin(d / 80.0f), 4.0f * std::sin(d / 50.0f), d}; }
inline glm::vec3 Straight(float d) { return {0.0f, 0.0f, d}; }

/// A flat strip following a centre line: 2 triangles per segment, faces up.
inline TriangleMesh RoadStrip(const std::function<glm::vec3(float)>& line, float length, int segments,
                              float width) {
  TriangleMesh m;
  for (int i = 0; i <= segments; ++i) {
    const float d = length * float(i) / float(segments);
    const glm::vec3 p = line(d);
    const glm::vec3 t = glm::normalize(line(d + 0.5f) - line(d - 0.5f));
    const glm::vec3 right = glm::normalize(glm::cross(glm::vec3(0, 1, 0), t));
    m.vertices.push_back(p - right * (width * 0.5f));
    m.vertices.push_back(p + right * (width * 0.5f));
  }
  for (int i = 0; i < segments; ++i) {
    const int l0 = 2 * i, r0 = l0 + 1, l1 = l0 + 2, r1 = l0 + 3;
    m.indices.insert(m.indices.end(), {l0, l1, r0, r0, l1, r1});
  }
  return m;
}

inline GameObject* MakeMeshRoad(const TriangleMesh& mesh, const char* name = "Road") {
  GameObject* road = GameObject::Create(name);
  road->tag = "Road";
  road->AddComponent<MeshCollider>()->SetMesh(mesh);
  return road;
}

/// A static box (ground, wall, obstacle).
inline GameObject* MakeBox(const glm::vec3& position, const glm::vec3& size, const char* tag = "Road") {
  GameObject* box = GameObject::Create(tag);
  box->tag = tag;
  box->transform().SetPosition(position);
  box->AddComponent<BoxCollider>()->size = size;
  return box;
}

/// Moves its object along a centre line at a speed (units per second), facing along it.
class Carrier : public Component {
 public:
  std::function<glm::vec3(float)> line = Straight;
  float speed = 0;
  float distance = 0;
  void Place() {
    transform().SetPosition(line(distance));
    transform().LookAt(line(distance + 1.0f));
  }
  void FixedUpdate() override {
    distance += speed * Time::fixedDeltaTime();
    Place();
  }
};

struct Car {
  GameObject* carrier;
  GameObject* body;
  Rigidbody* rb;
  BoxCollider* box;
  Carrier* mover;
};

/// A carrier on the line at distance d with a 2 × 1 × 4 car body under it, its origin
/// at the bottom of the box, `lift` units above the carrier.
inline Car MakeCar(const std::function<glm::vec3(float)>& line, float d, float lift = 0.3f) {
  Car c;
  c.carrier = GameObject::Create("Carrier");
  c.mover = c.carrier->AddComponent<Carrier>();
  c.mover->line = line;
  c.mover->distance = d;
  c.mover->Place();
  c.body = GameObject::Create("CarBody", &c.carrier->transform());
  c.body->tag = "Car";
  c.body->SetLayer(kCarLayer);
  c.body->transform().SetLocalPosition({0, lift, 0});
  c.rb = c.body->AddComponent<Rigidbody>();
  c.box = c.body->AddComponent<BoxCollider>();
  c.box->center = {0, 0.5f, 0};
  c.box->size = {2, 1, 4};
  return c;
}

/// Height of the ground under a point (probe from 20 units above), or NaN.
inline float GroundY(const glm::vec3& p) {
  auto hit = Physics::Raycast(p + glm::vec3(0, 20, 0), {0, -1, 0}, 60, kGroundMask);
  return hit ? hit->point.y : NAN;
}

inline void Steps(int n) {
  for (int i = 0; i < n; ++i) Engine::Tick(Time::fixedDeltaTime());
}

struct PhysicsTest : ::testing::Test {
  void SetUp() override {
    Log::SetEcho(false);
    Engine::Reset();
    RegisterPhysicsTypes();
  }
  // Nothing may outlive the test: objects left at exit would die after the engine's tables.
  void TearDown() override { Engine::Reset(); }
};

}  // namespace tl::test
