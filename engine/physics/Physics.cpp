/*
 * Forwards queries, gravity, layer masks and stepping to the current PhysicsWorld, and turns
 * pointer input into drag callbacks. Install hooks stepping and picking into separate engine
 * stages. The picking state is one function-local Pointer shared by PickPointer, SetPointerRay and
 * the reset hook, and picking does nothing until a ray function is set.
 */
#include "engine/physics/Physics.h"

#include "engine/scenes/SceneManager.h"

#include "engine/frame/Engine.h"
#include "engine/input/Input.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/time/Time.h"

namespace tl {

using physics::PhysicsWorld;

namespace {
struct Pointer {
  Physics::PointerRayFn ray;
  Ref<Collider> pressed;
  glm::vec2 last{0.0f};
};
Pointer& ThePointer() {
  static Pointer p;
  return p;
}

// The pointer pressed on a collider drags it until released (OnMouseDrag each frame it moves).
void PickPointer() {
  Pointer& p = ThePointer();
  if (!p.ray) return;
  const glm::vec2 pos = Input::pointerPosition();
  if (Input::PointerPressed()) {
    // Dropped before the ray is cast, so a press that hits nothing leaves no earlier collider to
    // drag.
    p.pressed.Reset();
    p.last = pos;
    glm::vec3 origin, dir;
    if (p.ray(pos, origin, dir))
      if (auto hit = Physics::Raycast(origin, dir)) p.pressed = Ref<Collider>(hit->collider);
    return;
  }
  if (!Input::PointerHeld()) {
    p.pressed.Reset();
    return;
  }
  // The reference turns null if the collider is destroyed mid-drag. Horizontal axis input counts
  // as movement even when the position stays the same.
  if (!p.pressed || (pos == p.last && Input::Axis("Mouse X") == 0)) return;
  p.last = pos;
  PhysicsWorld::Get().SendMouseDrag(*p.pressed);
}
}  // namespace

std::optional<RaycastHit> Physics::Raycast(const glm::vec3& origin, const glm::vec3& direction, float length,
                                           int layerMask) {
  return PhysicsWorld::Get().Raycast(origin, direction, length, layerMask);
}

std::optional<RaycastHit> Physics::RaycastFromOutside(const glm::vec3& origin, const glm::vec3& direction,
                                                      float length, int layerMask) {
  return PhysicsWorld::Get().Raycast(origin, direction, length, layerMask, false);
}

void Physics::SetQueriesHitTriggers(bool on) { PhysicsWorld::Get().queriesHitTriggers = on; }
glm::vec3 Physics::gravity() { return PhysicsWorld::Get().gravity; }
void Physics::SetGravity(const glm::vec3& g) { PhysicsWorld::Get().SetGravity(g); }

void Physics::IgnoreLayerPair(int a, int b, bool ignore) {
  if (a < 0 || a > 31 || b < 0 || b > 31) return;
  auto& m = PhysicsWorld::Get().layerMask;
  if (ignore) {
    // Both rows change together because Collides reads only the first body's row, and either layer
    // may come first. Ignoring 3 and 5 clears bit 5 of m[3] and bit 3 of m[5].
    m[a] &= ~(1u << b);
    m[b] &= ~(1u << a);
  } else {
    m[a] |= 1u << b;
    m[b] |= 1u << a;
  }
}

bool Physics::LayerPairIgnored(int a, int b) {
  // Out-of-range layers report as not ignored, and the check keeps the shift below 32.
  if (a < 0 || a > 31 || b < 0 || b > 31) return false;
  return !((PhysicsWorld::Get().layerMask[a] >> b) & 1u);
}

void Physics::SetPointerRay(PointerRayFn fn) {
  Install();
  ThePointer().ray = std::move(fn);
  // A collider picked through the previous ray function is not dragged under the new one.
  ThePointer().pressed.Reset();
}

void Physics::Simulate(float seconds) { PhysicsWorld::Get().Step(seconds); }
void Physics::SyncTransforms() { PhysicsWorld::Get().Sync(physics::SyncFor::Step); }

void Physics::Install() {
  // SetPointerRay calls this each time; without the flag, a repeat would register a second step
  // and advance the world twice per stage run.
  static bool installed = false;
  if (installed) return;
  installed = true;
  Engine::AddSystem(Stage::PhysicsStep, "physics", [] { PhysicsWorld::Get().Step(Time::fixedDeltaTime()); });
  Engine::AddSystem(Stage::PlatformEvents, "pointer picking", PickPointer, 100);
  // Each scene starts with a fresh world, as a replay of it does.
  SceneManager::AddBetweenScenesListener([](const std::string&) { PhysicsWorld::Renew(); });
  Engine::OnReset([] {
    ThePointer().pressed.Reset();
    if (PhysicsWorld* w = PhysicsWorld::IfExists()) w->Clear();
  });
}

}  // namespace tl
