#pragma once
// Rigid bodies, colliders, triggers, collision callbacks and ray casts, on Bullet.
//
// A Rigidbody makes its object move under physics; the colliders on that object and
// on its children without a Rigidbody of their own make up its shape. Colliders with
// no Rigidbody above them are static (moving their transform moves them).
// Before every step and every query, bodies whose transform changed (their own or a
// parent's) are moved there and keep their velocity; after a step, dynamic bodies
// write their world pose back. So a car body under a moving carrier is carried and
// still falls, bounces and drifts relative to it.
// After each step, OnCollisionEnter (one side on a dynamic body) and OnTriggerEnter
// (one side on any body) go to the enabled components of both sides, once per
// touching pair until it separates; a collider's callbacks go to its own object and to
// its body's object. An object destroyed or hidden in a callback gets no more that step.
// Units: world units, seconds, kilograms; directions need not be normalised.
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/objects/Component.h"
#include "engine/objects/GameObject.h"

namespace tl {

namespace physics {
struct BodyState;
struct ColliderState;
class PhysicsWorld;
}  // namespace physics

class Rigidbody;

enum class ForceKind { Force, Impulse, Acceleration, VelocityChange };
/// Discrete: overlap tests at step ends. Continuous modes also sweep the body's
/// shapes along each step's motion so that fast bodies do not pass through thin walls.
enum class CollisionDetectionMode { Discrete, Continuous, ContinuousDynamic, ContinuousSpeculative };

/// Bits of Rigidbody::constraints.
enum RigidbodyConstraints : int {
  FreezeNone = 0,
  FreezePositionX = 2,
  FreezePositionY = 4,
  FreezePositionZ = 8,
  FreezePosition = 14,
  FreezeRotationX = 16,
  FreezeRotationY = 32,
  FreezeRotationZ = 64,
  FreezeRotation = 112,
  FreezeAll = 126,
};

// ---- colliders --------------------------------------------------------------------

/// The shape a collider type stands for; the physics world builds its shape from it.
enum class ColliderKind : uint8_t { Box, Sphere, Capsule, Mesh };

/// Base of every collider. Disabling the component takes it out of the world at once;
/// changes to its fields (size, centre, isTrigger) apply at the next step.
class Collider : public Component {
 public:
  Collider() = default;
  Collider(const Collider& other);
  ~Collider() override;

  /// A trigger reports overlaps (OnTriggerEnter) and is not solid.
  bool isTrigger = false;

  /// Which shape this type is; a new collider type adds its kind and the world's shape for it.
  virtual ColliderKind Kind() const = 0;

  /// The Rigidbody this collider belongs to, or nullptr for a static collider.
  Rigidbody* attachedRigidbody() const;
  /// World-space axis-aligned bounds (min, max); zero when the collider is not in the world.
  std::pair<glm::vec3, glm::vec3> bounds() const;

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;

 protected:
  /// Shape settings changed from code: the shape is rebuilt before the next query or step.
  void ShapeChanged();

 private:
  friend class physics::PhysicsWorld;
  physics::ColliderState* state_ = nullptr;
};

/// A box: centre and full size in the object's local space (scaled by the transform).
class BoxCollider : public Collider {
 public:
  ColliderKind Kind() const override { return ColliderKind::Box; }
  glm::vec3 center{0.0f};
  glm::vec3 size{1.0f};
};

class SphereCollider : public Collider {
 public:
  ColliderKind Kind() const override { return ColliderKind::Sphere; }
  glm::vec3 center{0.0f};
  float radius = 0.5f;
};

/// A capsule along a local axis (0 x, 1 y, 2 z); height includes both caps.
class CapsuleCollider : public Collider {
 public:
  ColliderKind Kind() const override { return ColliderKind::Capsule; }
  glm::vec3 center{0.0f};
  float radius = 0.5f;
  float height = 2.0f;
  int direction = 1;
};

/// Triangles of a static mesh: vertex positions and three indices per triangle.
struct TriangleMesh {
  std::vector<glm::vec3> vertices;
  std::vector<int> indices;
};

/// A static triangle mesh (roads, ramps, walls). Only colliders without a Rigidbody
/// above them use it. Edges between triangles are smoothed so bodies slide across.
class MeshCollider : public Collider {
 public:
  ColliderKind Kind() const override { return ColliderKind::Mesh; }
  /// Scene data sets it before the collider wakes; code uses SetMesh.
  TriangleMesh mesh;
  /// Replaces the triangles; a bad index or a count not divisible by 3 is logged and
  /// leaves the collider empty.
  void SetMesh(TriangleMesh m);

 private:
  friend class physics::PhysicsWorld;
  uint32_t meshVersion_ = 0;
};

/// Why a mesh cannot be used ("index 7 is out of range for 4 vertices"), or empty when it can.
std::string CheckMesh(const TriangleMesh& m);

// ---- bodies -----------------------------------------------------------------------

/// Physics motion for its object. Settings may change at any time; they apply
/// before the next step or query.
class Rigidbody : public Component {
 public:
  Rigidbody() = default;
  Rigidbody(const Rigidbody& other);
  ~Rigidbody() override;

  /// Kilograms.
  float mass = 1.0f;
  /// Linear and angular damping, per second (0: none).
  float drag = 0.0f;
  float angularDrag = 0.05f;
  bool useGravity = true;
  /// Kinematic bodies follow their transform, push dynamic ones and are never pushed.
  bool isKinematic = false;
  /// In the object's local space (unscaled).
  glm::vec3 centerOfMass{0.0f};
  CollisionDetectionMode collisionDetectionMode = CollisionDetectionMode::Discrete;
  /// RigidbodyConstraints bits.
  int constraints = FreezeNone;

  /// World velocity, units per second (the body's own motion; a parent's motion is not in it).
  glm::vec3 velocity() const;
  void SetVelocity(const glm::vec3& v);
  /// World angular velocity, radians per second.
  glm::vec3 angularVelocity() const;
  void SetAngularVelocity(const glm::vec3& w);
  /// Force (newtons, this step), Impulse (kg·units/s, at once), Acceleration, VelocityChange.
  void AddForce(const glm::vec3& v, ForceKind mode = ForceKind::Force);
  void AddTorque(const glm::vec3& v, ForceKind mode = ForceKind::Force);
  bool IsSleeping() const;
  void WakeUp();
  /// The centre of mass in world space.
  glm::vec3 worldCenterOfMass() const;

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;

 private:
  friend class physics::PhysicsWorld;
  physics::BodyState* state_ = nullptr;
  glm::vec3 pendingVelocity_{0.0f}, pendingAngular_{0.0f};
};

// ---- callbacks --------------------------------------------------------------------

struct ContactPoint {
  glm::vec3 point{0.0f};   // world position
  glm::vec3 normal{0.0f};  // world normal, pointing from the other collider towards this one
  float separation = 0;    // negative while overlapping
  Collider* thisCollider = nullptr;
  Collider* otherCollider = nullptr;
};

/// What OnCollisionEnter receives; pointers are valid during the callback.
struct Collision {
  Collider* collider = nullptr;      // the other collider
  GameObject* gameObject = nullptr;  // the other collider's object
  Rigidbody* rigidbody = nullptr;    // the other collider's body, or nullptr
  Transform* transform = nullptr;
  /// Velocity of the other body relative to this one just before contact, units per second.
  glm::vec3 relativeVelocity{0.0f};
  std::vector<ContactPoint> contacts;
  int contactCount() const { return int(contacts.size()); }
  const ContactPoint& GetContact(int i) const { return contacts.at(size_t(i)); }
};

// ---- queries and settings ---------------------------------------------------------

/// The first thing a ray hits; pointers are valid until objects change.
struct RaycastHit {
  Collider* collider = nullptr;
  GameObject* gameObject = nullptr;
  Rigidbody* rigidbody = nullptr;
  std::string_view tag;    // the hit collider's object tag
  glm::vec3 point{0.0f};   // world position
  glm::vec3 normal{0.0f};  // world surface normal
  float distance = 0;      // from the origin, world units
  Transform& transform() const { return gameObject->transform(); }
};

class Physics {
 public:
  static constexpr int IgnoreRaycastLayer = 2;
  static constexpr int AllLayers = ~0;
  /// Every layer but 2 ("Ignore Raycast").
  static constexpr int DefaultRaycastLayers = ~(1 << IgnoreRaycastLayer);
  static constexpr float Infinity = std::numeric_limits<float>::infinity();

  /// First non-trigger collider on a layer in mask along the ray within length; a collider
  /// that contains the origin is skipped.
  static std::optional<RaycastHit> Raycast(const glm::vec3& origin, const glm::vec3& direction,
                                           float length = Infinity, int layerMask = DefaultRaycastLayers);
  /// The same, for code outside the game (the autoplay bot): against the world as the last
  /// physics step or the game's own last query left it. A look from outside then changes nothing
  /// (a query brings moved colliders into the world's tree, which orders later contacts), so a
  /// replay, which has no such looks, runs the same race.
  static std::optional<RaycastHit> RaycastFromOutside(const glm::vec3& origin, const glm::vec3& direction,
                                                      float length = Infinity,
                                                      int layerMask = DefaultRaycastLayers);
  /// Whether ray casts hit triggers (default false).
  static void SetQueriesHitTriggers(bool on);

  /// World gravity, units per second squared (default (0, -9.81, 0)).
  static glm::vec3 gravity();
  static void SetGravity(const glm::vec3& g);
  /// Stops (or restarts) collisions between two layers (0…31).
  static void IgnoreLayerPair(int layerA, int layerB, bool ignore = true);
  static bool LayerPairIgnored(int layerA, int layerB);

  /// Turns a screen point (pixels, bottom-left origin) into a world ray from the main
  /// camera; the camera module provides it. A press on a collider then sends OnMouseDrag
  /// on each later frame in which the held pointer moves. Without one there is no picking.
  using PointerRayFn = std::function<bool(glm::vec2 screenPoint, glm::vec3& origin, glm::vec3& direction)>;
  static void SetPointerRay(PointerRayFn fn);

  /// Advances the world by seconds and sends the callbacks; the engine calls it once per fixed step.
  static void Simulate(float seconds);
  /// Moves bodies to their transforms now (steps and queries do it themselves).
  static void SyncTransforms();
  /// Puts the physics step and pointer picking into the frame loop; idempotent.
  static void Install();
};

/// Registers Rigidbody, BoxCollider, SphereCollider, CapsuleCollider, MeshCollider; idempotent.
void RegisterPhysicsTypes();

}  // namespace tl
