#pragma once
// Engine-internal: the Bullet world behind Physics.h. Game code never includes it.
#include <BulletCollision/CollisionShapes/btTriangleInfoMap.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/objects/Transform.h"
#include "engine/physics/BoxTriangle.h"
#include "engine/physics/Physics.h"
#include "engine/physics/RayIndex.h"

namespace tl::physics {

/// Values a shape is built from; a change means a rebuild.
struct ShapeKey {
  glm::vec3 scale{1.0f};   // the transform's lossy scale
  glm::vec3 center{0.0f};  // local; zero for meshes
  glm::vec3 size{0.0f};    // box: full size
  float radius = 0;        // sphere, capsule
  float height = 0;        // capsule, caps included
  int direction = 1;       // capsule axis: 0 x, 1 y, 2 z
  uint32_t meshVersion = 0;
  bool trigger = false;
  /// Equal within float noise (a rotated object's scale is not exactly 1). A key always
  /// equals itself, infinite or NaN fields included, so such a shape is built once.
  bool operator==(const ShapeKey& o) const {
    return Near(scale, o.scale) && Near(center, o.center) && Near(size, o.size) && Near(radius, o.radius) &&
           Near(height, o.height) && direction == o.direction && meshVersion == o.meshVersion &&
           trigger == o.trigger;
  }
  /// Whether a key made with the scale s would have a scale equal to this one's.
  bool ScaleNear(const glm::vec3& s) const { return Near(s, scale); }

 private:
  static bool Near(float a, float b) {
    return a == b || (std::isnan(a) && std::isnan(b)) || std::abs(a - b) <= 1e-5f * (1 + std::abs(a));
  }
  static bool Near(const glm::vec3& a, const glm::vec3& b) {
    return Near(a.x, b.x) && Near(a.y, b.y) && Near(a.z, b.z);
  }
};

struct ObjectTag {
  BodyState* body = nullptr;          // set on a body's own Bullet object
  ColliderState* collider = nullptr;  // set on standalone collider objects
  int rayEntry = -1;                  // the broadphase's ray index entry while in the world
};

/// Triangles of a static mesh bucketed on a grid over x and z for ray casts: a ray visits
/// the cells along its path (a wheel ray one or two) instead of walking the whole BVH.
/// A triangle sits only in the cells its footprint overlaps.
struct MeshGrid {
  /// One triangle, ready for the ray test.
  struct Tri {
    btVector3 a, e1, e2;  // first corner and its two edges
    btVector3 normal;     // unit, e1 x e2
  };
  /// A triangle's bounds, widened past float noise: most triangles a ray meets in a cell
  /// are out of its reach.
  struct Box {
    float lo[3], hi[3];
  };
  float x0 = 0, z0 = 0, cell = 1;  // grid origin and cell size, units
  int nx = 0, nz = 0;
  std::vector<uint32_t> start;  // per cell, into tris; nx * nz + 1 entries
  std::vector<uint32_t> tris;
  std::vector<float> cellY;  // per cell, its triangles' lowest and highest y (widened)
  std::vector<Tri> data;
  std::vector<Box> boxes;
  std::vector<uint32_t> mark;  // last query that tested each triangle
  uint32_t query = 0;
  bool finite = true;  // every triangle's corner and edges are finite numbers
  void Build(const std::vector<btVector3>& v, const std::vector<int>& idx);
  /// Closest hit of o + d t (mesh space) on either face of a triangle, with t below best, or
  /// equal to it when tieWins; among equal distances the lowest triangle index. On a hit,
  /// best becomes its t and normal its face normal turned against the ray.
  bool Raycast(const btVector3& o, const btVector3& d, bool tieWins, btScalar& best, btVector3& normal);
  /// Raycast for a ray straight up or down (d.x and d.z zero) from a finite origin, on a
  /// finite mesh: one cell, no marks, the same answer.
  bool RaycastUpright(const btVector3& o, const btVector3& d, bool tieWins, btScalar& best,
                      btVector3& normal) const;
};

/// A collider's Bullet shape and what it was built from.
struct ColliderShape {
  ShapeKey key;
  std::unique_ptr<btCollisionShape> bullet;
  // Mesh data kept alive for Bullet.
  std::vector<btVector3> meshVertices;
  std::vector<int> meshIndices;
  std::unique_ptr<btTriangleIndexVertexArray> meshArray;
  std::unique_ptr<btTriangleInfoMap> edgeInfo;
};

/// Where a collider was when Bullet last took its pose.
struct ColliderPose {
  uint64_t stamp = ~0ull;   // transform stamp the pose was taken at
  glm::vec3 scale{1.0f};    // lossy scale at that stamp
  int childIndex = -1;      // index in the body's compound
  btTransform local;        // pose relative to the body's centre of mass
  bool offsetOnly = false;  // local's basis is exactly the identity (a collider only offset on its body)
  /// Sets local, and whether it is a plain offset (ray casts then skip a matrix product).
  void SetLocal(const btTransform& t) {
    local = t;
    const btMatrix3x3& r = t.getBasis();
    offsetOnly = r[0][0] == 1 && r[1][1] == 1 && r[2][2] == 1 && r[0][1] == 0 && r[0][2] == 0 &&
                 r[1][0] == 0 && r[1][2] == 0 && r[2][0] == 0 && r[2][1] == 0;
  }
};

/// What ray casts read besides Bullet: the shape's measures in its own frame (for the "ray
/// starts inside" test and the sweeps) and a mesh's ray grid.
struct ColliderQuery {
  glm::vec3 halfExtents{0.0f};
  float radius = 0, halfHeight = 0;
  int axis = 1;
  MeshGrid grid;
};

struct ColliderState {
  Collider* owner = nullptr;
  ObjectTag tag;
  Transform* transform = nullptr;  // the owner's
  ColliderKind kind = ColliderKind::Box;
  uint32_t id = 0;            // unique for the whole run: keys of touching pairs
  BodyState* body = nullptr;  // the body it belongs to (solid colliders are in its shape)
  bool attached = false;      // in the body's shape or in the world on its own
  bool inWorld = false;       // the standalone object is in the world
  bool meshErrorLogged = false;
  // Standalone object: static colliders and every trigger (triggers have no contact response).
  std::unique_ptr<btCollisionObject> object;
  ColliderShape shape;
  ColliderPose pose;
  ColliderQuery query;
};

struct BodyState {
  Rigidbody* owner = nullptr;
  Transform* transform = nullptr;  // the owner's
  ObjectTag tag;
  std::unique_ptr<btRigidBody> rb;
  std::unique_ptr<btCompoundShape> compound;
  btCollisionShape* shape = nullptr;      // compound, a single child's shape, or the empty shape
  std::vector<ColliderState*> colliders;  // solid colliders only
  bool shapeDirty = true;
  bool inWorld = false;
  bool broadphaseStale = false;  // placed for a query: Bullet's broadphase has older bounds
  bool settled = false;          // the last SyncSettings found every setting as applied
  uint64_t stamp = ~0ull;
  // Settings as applied to Bullet.
  float mass = -1, drag = -1, angularDrag = -1;
  bool useGravity = false, isKinematic = false;
  glm::vec3 centerOfMass{0.0f};
  int constraints = -1;
  CollisionDetectionMode ccd = CollisionDetectionMode::Discrete;
  // Step bookkeeping.
  btVector3 velocityBefore{0, 0, 0};
  float sweepThreshold = 0.1f;  // step motion above which continuous modes sweep
  btTransform poseBefore;
  bool gravityApplied = false;
};

/// What the world keeps on a transform that carries bodies or colliders (its track slot).
struct TrackedTransform {
  Transform* transform = nullptr;
  std::vector<BodyState*> bodies;
  std::vector<ColliderState*> colliders;
};

/// What a sync is for: the step, or a query between steps.
enum class SyncFor { Step, Query };

class PhysicsWorld {
 public:
  // Inline: every ray cast and body call starts here.
  static PhysicsWorld& Get() { return instance_ ? *instance_ : Create(); }
  static PhysicsWorld* IfExists() { return instance_; }
  /// Ends the world (what is left in it is dropped first); the next Get makes a fresh one, so
  /// nothing of one scene's contacts, pair order or counters reaches the next.
  static void Renew();

  void AddBody(Rigidbody& rb);
  void RemoveBody(Rigidbody& rb);
  void AddCollider(Collider& c);
  void RemoveCollider(Collider& c);
  void ShapeChanged(Collider& c);

  /// Brings Bullet up to date (structure, settings, shapes and poses) for a step, or for a
  /// query: then moved bodies' broadphase bounds wait for the step's sync (the ray index has
  /// them at once), so a query sees every transform change made before it.
  void Sync(SyncFor why);
  void Step(float dt);
  /// `sync` false: against the world as the last step or query left it (an outside look).
  std::optional<RaycastHit> Raycast(const glm::vec3& origin, const glm::vec3& dir, float length, int mask,
                                    bool sync = true);
  std::pair<glm::vec3, glm::vec3> Bounds(const Collider& c);
  void SetGravity(const glm::vec3& g);
  void SendMouseDrag(Collider& c);
  /// Settings changed since the last sync take effect now (before a force or velocity change).
  void ApplySettings(Rigidbody& rb);
  void Clear();

  bool Collides(const btCollisionObject* a, const btCollisionObject* b) const;
  /// The collider of a Bullet object (a body's collider by child index).
  ColliderState* ColliderAt(const ObjectTag* t, int index) const;
  bool queriesHitTriggers = false;
  glm::vec3 gravity{0, -9.81f, 0};
  uint32_t layerMask[32];

 private:
  PhysicsWorld();
  static PhysicsWorld& Create();
  static inline PhysicsWorld* instance_ = nullptr;
  ShapeKey KeyOf(const ColliderState& c, const glm::vec3& scale) const;
  // The collider's shape fields are exactly those its key was made from (the scale aside).
  bool FieldsAsKeyed(const ColliderState& c) const;
  glm::vec3 CenterOf(const ColliderState& c) const;
  void BuildShape(ColliderState& c);
  btTransform StandalonePose(const ColliderState& c) const;
  btTransform LocalPose(const ColliderState& c, const BodyState& b) const;
  void Attach(ColliderState& c, BodyState* body);
  void Detach(ColliderState& c);
  void SyncSettings(BodyState& b);
  void RebuildBody(BodyState& b);
  /// Moves Bullet's body to the transform's pose; forQuery: only the ray index sees the new
  /// bounds until the next Sync.
  void PlaceBody(BodyState& b, bool forQuery = false);
  void PlaceBody(BodyState& b, bool forQuery, uint64_t stamp);  // stamp: the transform's, already read
  void WriteBack();
  void SweepFastBodies();
  void FindEnters();
  void SendEvents();
  template <typename Fn>
  void Send(Collider* from, Fn&& fn);
  void RemoveFromWorld(BodyState& b);
  void AddToWorld(BodyState& b);
  /// Whether c may have something to bring over to Bullet: not attached, its transform on
  /// the moved queue, or its shape fields other than those its key was made from.
  bool NeedsSync(const ColliderState& c) const;
  void SyncCollider(ColliderState& c);
  void SyncBody(BodyState& b, SyncFor why);
  TrackedTransform& Track(Transform& t);
  void Untrack(Transform& t);
  void WakeBodiesNear(const btCollisionObject& o);
  Rigidbody* OwnerBody(const Collider& c) const;

  BoxRoadContacts boxRoad_;  // before the dispatcher, which points into it
  std::unique_ptr<btDefaultCollisionConfiguration> config_;
  std::unique_ptr<btCollisionDispatcher> dispatcher_;
  std::unique_ptr<RayBroadphase> broadphase_;
  std::unique_ptr<btSequentialImpulseConstraintSolver> solver_;
  std::unique_ptr<btDiscreteDynamicsWorld> world_;
  std::unique_ptr<btOverlapFilterCallback> filter_;
  btEmptyShape emptyShape_;

  std::vector<std::unique_ptr<BodyState>> bodies_;
  std::vector<std::unique_ptr<ColliderState>> colliders_;
  std::vector<TrackedTransform> tracks_;  // by track slot - 1
  std::vector<uint32_t> freeTracks_;
  bool structureDirty_ = true;
  uint32_t nextId_ = 1;

  // Touching pairs, as (smaller id << 32 | larger id), sorted.
  struct Pair {
    uint64_t key;
    const btPersistentManifold* manifold;
    ColliderState* a;
    ColliderState* b;
    float distance;  // closest contact point
  };
  std::vector<Pair> touching_, previous_;
  struct Event {
    bool trigger = false;
    Ref<Collider> a, b;
    glm::vec3 relativeVelocity{0.0f};    // b's body relative to a's
    std::vector<ContactPoint> contacts;  // from a's side
  };
  // Slots are reused (their contact lists keep their capacity): a step allocates nothing.
  std::vector<Event> events_, sending_;
  size_t eventCount_ = 0;
  Collision collision_;  // what OnCollisionEnter receives, reused
  std::vector<Ref<Component>> receivers_;
};

// ---- helpers shared by the world's sources ----------------------------------------

inline btVector3 Bt(const glm::vec3& v) { return {v.x, v.y, v.z}; }
inline glm::vec3 Glm(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
inline btQuaternion Bt(const glm::quat& q) { return {q.x, q.y, q.z, q.w}; }
inline glm::quat Glm(const btQuaternion& q) { return glm::normalize(glm::quat(q.w(), q.x(), q.y(), q.z())); }

inline ObjectTag* TagOf(const btCollisionObject* o) { return static_cast<ObjectTag*>(o->getUserPointer()); }

inline BodyState* BodyOf(const ObjectTag* t) { return t->body ? t->body : t->collider->body; }

inline GameObject& ObjectOf(const ObjectTag* t) {
  return t->collider ? t->collider->owner->gameObject() : t->body->owner->gameObject();
}

inline bool IsTrigger(const ObjectTag* t) { return t->collider && t->collider->shape.key.trigger; }

}  // namespace tl::physics
