/*
 * Mirrors the scene's bodies and colliders into a Bullet world, steps it and writes the resulting
 * poses back to the transforms. Components are compared with what was last applied: a sync checks
 * fields, owners and transform change stamps, then rebuilds shapes and moves objects where they
 * differ. The solid colliders of a body together form its shape, while triggers and static
 * colliders are collision objects of their own. structureDirty_ makes the next sync look at every
 * collider, and a body stamp of ~0 forces that body to be placed again. Step runs in a fixed
 * order: sync, Bullet, sweeps for fast bodies, write-back, a second sync, then the callbacks.
 */
#include "engine/physics/PhysicsWorld.h"

#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>

#include <algorithm>
#include <cmath>

#include "engine/log/Log.h"

namespace tl::physics {
namespace {

// Settings measured for cars on roads (see bench/physics/README.md).
constexpr float kFriction = 0.5f;  // 0 lets a carried body yaw away
constexpr float kRestitution = 0.0f;
constexpr int kSolverIterations = 4;
constexpr float kErp2 = 0.5f;  // split-impulse recovery: halves car-car overlap
constexpr float kLinearSleep = 0.2f, kAngularSleep = 0.25f;
constexpr float kWakeMove = 1e-4f;  // units: a teleport below this leaves a body's sleep alone
constexpr float kWakeTurn = 1e-4f;  // radians

// Bodies catching on the edges between road triangles: Bullet's internal-edge fix.
bool ContactAdded(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int part0, int index0,
                  const btCollisionObjectWrapper* w1, int part1, int index1) {
  if (FaceContactScope::active()) return true;  // a road face's own normal needs no fix
  // The mesh may be on either side of the pair, and the adjusting call wants the mesh's wrapper
  // first with its part and triangle index, so the arguments swap. The test reads the object's
  // whole shape because the wrapper itself may stand for a single triangle.
  if (w1->getCollisionObject()->getCollisionShape()->getShapeType() == TRIANGLE_MESH_SHAPE_PROXYTYPE)
    btAdjustInternalEdgeContacts(cp, w1, w0, part1, index1);
  else if (w0->getCollisionObject()->getCollisionShape()->getShapeType() == TRIANGLE_MESH_SHAPE_PROXYTYPE)
    btAdjustInternalEdgeContacts(cp, w0, w1, part0, index0);
  return true;
}

// Asked at each dispatch of an overlapping pair, whereas Filter is asked only when a pair is about
// to enter the cache. A rule that can change while two bounds overlap therefore belongs in
// Collides.
void NearCallback(btBroadphasePair& pair, btCollisionDispatcher& d, const btDispatcherInfo& info) {
  auto* a = static_cast<btCollisionObject*>(pair.m_pProxy0->m_clientObject);
  auto* b = static_cast<btCollisionObject*>(pair.m_pProxy1->m_clientObject);
  if (!PhysicsWorld::IfExists()->Collides(a, b)) return;
  btCollisionDispatcher::defaultNearCallback(pair, d, info);
}

// Pairs that can never touch (static with static, colliders of one body) never enter the pair cache.
struct Filter : btOverlapFilterCallback {
  bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
    auto* ta = TagOf(static_cast<btCollisionObject*>(p0->m_clientObject));
    auto* tb = TagOf(static_cast<btCollisionObject*>(p1->m_clientObject));
    if (!ta || !tb) return false;
    BodyState* ba = BodyOf(ta);
    BodyState* bb = BodyOf(tb);
    // Two static colliders give null twice and are refused, two objects of one body give the same
    // pointer and are refused, and a body against a static collider passes. A cached pair is not
    // asked again, so a collider that changes body must leave the world and come back, as Attach
    // does.
    return (ba || bb) && ba != bb;
  }
};

float MinComponent(const glm::vec3& v) { return std::min(v.x, std::min(v.y, v.z)); }

}  // namespace

// Precondition: no world exists yet, since instance_ is simply overwritten.
PhysicsWorld& PhysicsWorld::Create() {
  instance_ = new PhysicsWorld();  // lives until the next scene (Renew)
  return *instance_;
}

void PhysicsWorld::Renew() {
  if (!instance_) return;
  // Clear must come before the delete: it resets the state_ pointers of the owners and the track
  // slots of their transforms, which may outlive this world. No new world is made here.
  instance_->Clear();
  delete instance_;
  instance_ = nullptr;
}

PhysicsWorld::PhysicsWorld() {
  config_ = std::make_unique<btDefaultCollisionConfiguration>();
  dispatcher_ = std::make_unique<btCollisionDispatcher>(config_.get());
  dispatcher_->setNearCallback(NearCallback);
  boxRoad_.Install(*dispatcher_);
  broadphase_ = std::make_unique<RayBroadphase>();
  solver_ = std::make_unique<btSequentialImpulseConstraintSolver>();
  world_ = std::make_unique<btDiscreteDynamicsWorld>(dispatcher_.get(), broadphase_.get(), solver_.get(),
                                                     config_.get());
  world_->setGravity(btVector3(0, 0, 0));  // gravity is per body
  world_->setForceUpdateAllAabbs(false);   // static objects are updated when they move
  filter_ = std::make_unique<Filter>();
  world_->getPairCache()->setOverlapFilterCallback(filter_.get());
  btContactSolverInfo& si = world_->getSolverInfo();
  si.m_numIterations = kSolverIterations;
  si.m_splitImpulse = 1;
  si.m_erp2 = kErp2;
  // Every penetration is recovered by split impulse: velocity-based recovery of shallow
  // ones makes landed boxes and teleported car bodies hop.
  si.m_splitImpulsePenetrationThreshold = 0;
  world_->getDispatchInfo().m_useContinuous = false;  // our own sweeps, which also handle compound shapes
  // A global Bullet hook, called only for contacts where an object has
  // CF_CUSTOM_MATERIAL_CALLBACK; Attach sets that flag on mesh colliders.
  gContactAddedCallback = ContactAdded;
  for (auto& m : layerMask) m = ~0u;
}

// ---- registration ------------------------------------------------------------------

void PhysicsWorld::AddBody(Rigidbody& owner) {
  auto st = std::make_unique<BodyState>();
  BodyState& b = *st;
  b.owner = &owner;
  b.transform = &owner.transform();
  b.tag.body = &b;
  btRigidBody::btRigidBodyConstructionInfo info(1, nullptr, &emptyShape_);
  info.m_friction = kFriction;
  info.m_restitution = kRestitution;
  b.rb = std::make_unique<btRigidBody>(info);
  b.rb->setUserPointer(&b.tag);
  // Without this flag Bullet overwrites a body's gravity with the world's, which is zero here,
  // whenever the body is added; RebuildBody takes bodies out and adds them again.
  b.rb->setFlags(b.rb->getFlags() | BT_DISABLE_WORLD_GRAVITY);
  b.rb->setSleepingThresholds(kLinearSleep, kAngularSleep);
  b.shape = &emptyShape_;
  owner.state_ = &b;
  Track(*b.transform).bodies.push_back(&b);
  bodies_.push_back(std::move(st));
  SyncSettings(b);
  // RemoveBody saves these two velocities, so a body that is taken out and registered again
  // resumes its motion.
  b.rb->setLinearVelocity(Bt(owner.pendingVelocity_));
  b.rb->setAngularVelocity(Bt(owner.pendingAngular_));
  AddToWorld(b);
  // Placed after it is in the world, because PlaceBody updates bounds only for bodies that are
  // there.
  PlaceBody(b);
  structureDirty_ = true;
}

// The body's colliders stay registered but unattached. The next sync gives them the nearest body
// further up, or makes them static if there is none.
void PhysicsWorld::RemoveBody(Rigidbody& owner) {
  BodyState* b = owner.state_;
  if (!b) return;
  owner.pendingVelocity_ = Glm(b->rb->getLinearVelocity());
  owner.pendingAngular_ = Glm(b->rb->getAngularVelocity());
  // Goes through all colliders and not just b->colliders, since the body's triggers are missing
  // from that list yet point at the body and have world objects of their own. Detach is not used
  // because it would rebuild the departing body once per shape.
  for (auto& c : colliders_)
    if (c->body == b) {
      if (c->inWorld) world_->removeCollisionObject(c->object.get());
      c->inWorld = false;
      c->attached = false;
      c->body = nullptr;
      c->pose.childIndex = -1;
    }
  RemoveFromWorld(*b);
  b->compound.reset();
  // The list entry must go first: Untrack gives the slot back only when the transform carries
  // neither bodies nor colliders.
  std::erase(Track(*b->transform).bodies, b);
  Untrack(*b->transform);
  owner.state_ = nullptr;
  std::erase_if(bodies_, [b](auto& p) { return p.get() == b; });
  structureDirty_ = true;
}

// Only registers the collider. Its body is chosen and its shape built at the next sync, which
// structureDirty_ makes cover every collider.
void PhysicsWorld::AddCollider(Collider& owner) {
  auto st = std::make_unique<ColliderState>();
  ColliderState& c = *st;
  c.owner = &owner;
  c.transform = &owner.transform();
  c.tag.collider = &c;
  c.id = nextId_++;
  c.kind = owner.Kind();
  switch (c.kind) {
    case ColliderKind::Box:
    case ColliderKind::Sphere:
    case ColliderKind::Capsule:
    case ColliderKind::Mesh:
      break;
    default:  // a collider type whose shape the world cannot build yet
      Log::Error("{} on \"{}\" reports collider kind {}, which physics has no shape for; it is left out",
                 owner.typeInfo().name, owner.gameObject().path(), int(c.kind));
      // Returning before state_ is set and before the lists are touched keeps this collider out of
      // every sync; the state made above is freed here.
      return;
  }
  owner.state_ = &c;
  Track(*c.transform).colliders.push_back(&c);
  colliders_.push_back(std::move(st));
  structureDirty_ = true;
}

// Takes the collider out of the world in either of its forms, an object of its own or a part of a
// body's shape. It must run before the shape is freed or rebuilt, as Bullet holds plain pointers
// to it; Attach and RemoveCollider keep that order.
void PhysicsWorld::Detach(ColliderState& c) {
  if (c.inWorld) world_->removeCollisionObject(c.object.get());
  c.inWorld = false;
  if (c.body && c.pose.childIndex >= 0) {
    BodyState* b = c.body;
    // Erased before the rebuild, which renumbers what is left: of children 0, 1 and 2, removing 1
    // turns the old 2 into 1.
    std::erase(b->colliders, &c);
    c.pose.childIndex = -1;
    RebuildBody(*b);  // its compound must not keep this shape
  }
  c.attached = false;
}

void PhysicsWorld::RemoveCollider(Collider& owner) {
  ColliderState* c = owner.state_;
  if (!c) return;
  Detach(*c);
  std::erase(Track(*c->transform).colliders, c);
  Untrack(*c->transform);
  owner.state_ = nullptr;
  std::erase_if(colliders_, [c](auto& p) { return p.get() == c; });
}

void PhysicsWorld::ShapeChanged(Collider& owner) {
  if (owner.state_) owner.state_->shape.key.meshVersion = ~0u;  // never matches: rebuilt at the next sync
  // A query's sync normally visits only transforms that moved; this makes it go through all
  // colliders, so the change is seen without a move.
  structureDirty_ = true;
}

// ---- shapes ------------------------------------------------------------------------

ShapeKey PhysicsWorld::KeyOf(const ColliderState& c, const glm::vec3& s) const {
  // Fields the kind does not use keep their initial values, so they cannot make two keys of the
  // same kind differ.
  ShapeKey k;
  const Collider& col = *c.owner;
  k.trigger = col.isTrigger;
  k.scale = s;
  switch (c.kind) {
    case ColliderKind::Box: {
      auto& b = static_cast<const BoxCollider&>(col);
      k.center = b.center;
      k.size = b.size;
      break;
    }
    case ColliderKind::Sphere: {
      auto& b = static_cast<const SphereCollider&>(col);
      k.center = b.center;
      k.radius = b.radius;
      break;
    }
    case ColliderKind::Capsule: {
      auto& b = static_cast<const CapsuleCollider&>(col);
      k.center = b.center;
      k.radius = b.radius;
      k.height = b.height;
      k.direction = b.direction;
      break;
    }
    case ColliderKind::Mesh:
      k.meshVersion = static_cast<const MeshCollider&>(col).meshVersion_;
      break;
  }
  return k;
}

// Checks the component's fields against the key its shape was built from, without making a new
// key; scale is left to the caller. It must compare every field that KeyOf copies from the
// component, or a change to the missing one would go unnoticed.
bool PhysicsWorld::FieldsAsKeyed(const ColliderState& c) const {
  const Collider& col = *c.owner;
  const ShapeKey& k = c.shape.key;
  if (col.isTrigger != k.trigger) return false;
  switch (c.kind) {
    case ColliderKind::Box: {
      auto& b = static_cast<const BoxCollider&>(col);
      return b.center == k.center && b.size == k.size;
    }
    case ColliderKind::Sphere: {
      auto& b = static_cast<const SphereCollider&>(col);
      return b.center == k.center && b.radius == k.radius;
    }
    case ColliderKind::Capsule: {
      auto& b = static_cast<const CapsuleCollider&>(col);
      return b.center == k.center && b.radius == k.radius && b.height == k.height &&
             b.direction == k.direction;
    }
    case ColliderKind::Mesh:
      return static_cast<const MeshCollider&>(col).meshVersion_ == k.meshVersion;
  }
  return false;
}

// Read from the key and not from the component, so the new key must be stored before any pose is
// computed; SyncCollider stores it before calling Attach.
glm::vec3 PhysicsWorld::CenterOf(const ColliderState& c) const { return c.shape.key.center; }

void PhysicsWorld::BuildShape(ColliderState& c) {
  const ShapeKey& k = c.shape.key;
  const glm::vec3 s = k.scale;
  // The shape goes first because it points into the triangle array and the edge map.
  c.shape.bullet.reset();
  c.shape.meshArray.reset();
  c.shape.edgeInfo.reset();
  switch (c.kind) {
    case ColliderKind::Box: {
      // A size of (2, -1, 4) at scale (1, 3, 1) gives half extents (1, 1.5, 2). A zero size
      // becomes 0.001, so the box is never flat.
      c.query.halfExtents = glm::max(glm::abs(k.size) * s * 0.5f, glm::vec3(0.001f));
      auto* box = new btBoxShape(Bt(c.query.halfExtents));
      c.shape.bullet.reset(box);
      break;
    }
    case ColliderKind::Sphere:
      // A sphere cannot be stretched, so the largest scale axis counts: radius 0.5 at scale (1, 2,
      // 3) gives 1.5.
      c.query.radius = std::max(std::abs(k.radius) * std::max(s.x, std::max(s.y, s.z)), 0.001f);
      c.shape.bullet = std::make_unique<btSphereShape>(c.query.radius);
      break;
    case ColliderKind::Capsule: {
      c.query.axis = std::clamp(k.direction, 0, 2);
      const float along = s[c.query.axis],
                  across = std::max(s[(c.query.axis + 1) % 3], s[(c.query.axis + 2) % 3]);
      c.query.radius = std::max(std::abs(k.radius) * across, 0.001f);
      // Half the distance between the cap centres, which is what Bullet's height measures. Radius
      // 0.5 and height 2 along y at scale (1, 3, 2) give radius 1 and half height 3 - 1 = 2, so
      // Bullet gets 4 and the whole capsule is 6 long. A height below the diameter gives 0, which
      // is a sphere.
      c.query.halfHeight = std::max(std::abs(k.height) * along * 0.5f - c.query.radius, 0.0f);
      if (c.query.axis == 0)
        c.shape.bullet = std::make_unique<btCapsuleShapeX>(c.query.radius, 2 * c.query.halfHeight);
      else if (c.query.axis == 1)
        c.shape.bullet = std::make_unique<btCapsuleShape>(c.query.radius, 2 * c.query.halfHeight);
      else
        c.shape.bullet = std::make_unique<btCapsuleShapeZ>(c.query.radius, 2 * c.query.halfHeight);
      break;
    }
    case ColliderKind::Mesh: {
      auto& m = static_cast<const MeshCollider&>(*c.owner).mesh;
      c.shape.meshVertices.clear();
      c.shape.meshIndices.clear();
      // The shape stays null for an empty mesh, and Attach then adds nothing to the world.
      if (m.indices.empty()) break;
      c.shape.meshVertices.reserve(m.vertices.size());
      // Scale is baked into the vertices because a Bullet pose holds only rotation and position; a
      // new scale therefore needs a new shape.
      for (const glm::vec3& p : m.vertices) c.shape.meshVertices.push_back(Bt(p * s));
      c.shape.meshIndices = m.indices;
      // Bullet keeps pointers into the two vectors and copies nothing, so they must not change or
      // grow while the shape lives. They are refilled only after the old shape was reset above.
      btIndexedMesh im;
      im.m_numTriangles = int(c.shape.meshIndices.size() / 3);
      im.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(c.shape.meshIndices.data());
      im.m_triangleIndexStride = 3 * sizeof(int);
      im.m_numVertices = int(c.shape.meshVertices.size());
      im.m_vertexBase = reinterpret_cast<const unsigned char*>(c.shape.meshVertices.data());
      im.m_vertexStride = sizeof(btVector3);
      c.shape.meshArray = std::make_unique<btTriangleIndexVertexArray>();
      c.shape.meshArray->addIndexedMesh(im, PHY_INTEGER);
      auto* shape = new btBvhTriangleMeshShape(c.shape.meshArray.get(), true);
      c.shape.bullet.reset(shape);
      c.shape.edgeInfo = std::make_unique<btTriangleInfoMap>();
      // Stores the angles between neighbouring triangles and links the map to the shape;
      // ContactAdded relies on it when it corrects normals at inner edges.
      btGenerateInternalEdgeInfo(shape, c.shape.edgeInfo.get());
      c.query.grid.Build(c.shape.meshVertices, c.shape.meshIndices);
      break;
    }
  }
}

btTransform PhysicsWorld::StandalonePose(const ColliderState& c) const {
  const Transform& t = c.owner->transform();
  return btTransform(Bt(t.rotation()), Bt(t.TransformPoint(CenterOf(c))));
}

// A body's Bullet origin is its centre of mass, not its transform's position. With an unturned
// body at (10, 0, 0), a centre of mass of (0, -0.5, 0) and a collider centre at (10, 1, 0) in the
// world, the local position is (0, 1.5, 0).
btTransform PhysicsWorld::LocalPose(const ColliderState& c, const BodyState& b) const {
  const Transform& bt = b.owner->transform();
  const Transform& ct = c.owner->transform();
  const glm::quat inv = glm::inverse(bt.rotation());
  const glm::vec3 p = inv * (ct.TransformPoint(CenterOf(c)) - bt.position()) - b.owner->centerOfMass;
  return btTransform(Bt(glm::normalize(inv * ct.rotation())), Bt(p));
}

// Builds the shape from the stored key and gives the collider its place: part of the body's shape,
// a separate object for a trigger below a body, or a static object. Detach comes first because
// BuildShape frees the shape Bullet may still be using.
void PhysicsWorld::Attach(ColliderState& c, BodyState* body) {
  Detach(c);
  BuildShape(c);
  c.body = body;
  c.pose.stamp = c.owner->transform().changeStamp();
  // Set even when the collider is then left out (an empty mesh, or a mesh below a body), so that
  // later syncs do not try again until something changes.
  c.attached = true;
  if (!c.shape.bullet) return;  // an empty mesh
  if (body && !c.shape.key.trigger) {
    if (c.kind == ColliderKind::Mesh) {
      if (!c.meshErrorLogged)
        Log::Error(
            "MeshCollider on \"{}\" is under a Rigidbody: mesh colliders are static only; it is left out",
            c.owner->gameObject().path());
      c.meshErrorLogged = true;
      return;
    }
    c.pose.childIndex = int(body->colliders.size());
    body->colliders.push_back(&c);
    RebuildBody(*body);
    return;
  }
  // Contact response is switched off per object, not per child shape, so a trigger needs an object
  // of its own even below a body.
  if (!c.object) {
    c.object = std::make_unique<btCollisionObject>();
    c.object->setUserPointer(&c.tag);
    c.object->setFriction(kFriction);
    c.object->setRestitution(kRestitution);
  }
  c.object->setCollisionShape(c.shape.bullet.get());
  int flags = btCollisionObject::CF_STATIC_OBJECT;
  if (c.shape.key.trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
  if (c.kind == ColliderKind::Mesh) flags |= btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK;
  c.object->setCollisionFlags(flags);
  c.object->setWorldTransform(StandalonePose(c));
  world_->addCollisionObject(c.object.get(), btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
  c.inWorld = true;
  // The sleeping state below is not given to a body's trigger: Bullet skips pairs in which both
  // sides are inactive, which would lose overlaps with static colliders.
  if (body) return;
  // A static collider counts as asleep, so Bullet skips its pairs with sleeping bodies
  // (parked cars on the road); moving it wakes what it touches.
  c.object->setActivationState(ISLAND_SLEEPING);
  WakeBodiesNear(*c.object);
}

// Makes the body's Bullet shape again from its collider list. Needed whenever the list, one of the
// shapes or the centre of mass changes. The body is out of the world meanwhile, so no pair or
// contact made with the old shape survives.
void PhysicsWorld::RebuildBody(BodyState& b) {
  RemoveFromWorld(b);
  b.compound.reset();
  const auto& cols = b.colliders;
  btTransform first = cols.empty() ? btTransform::getIdentity() : LocalPose(*cols[0], b);
  for (size_t i = 0; i < cols.size(); ++i) {
    // The index must equal the child's position in the compound, since SyncCollider uses it to
    // move that child.
    cols[i]->pose.childIndex = int(i);
    cols[i]->pose.SetLocal(i == 0 ? first : LocalPose(*cols[i], b));
  }
  const bool plain = cols.size() == 1 && first.getOrigin().length2() < 1e-10f &&
                     std::abs(first.getRotation().getW()) > 1 - 1e-9f;
  if (cols.empty()) {
    b.shape = &emptyShape_;
  } else if (plain) {
    b.shape = cols[0]->shape.bullet.get();
  } else {
    b.compound = std::make_unique<btCompoundShape>(cols.size() > 4, int(cols.size()));
    for (ColliderState* c : cols) b.compound->addChildShape(c->pose.local, c->shape.bullet.get());
    b.shape = b.compound.get();
  }
  b.rb->setCollisionShape(b.shape);
  // Continuous modes sweep when a step moves the body more than half its thinnest half extent.
  float thin = 1e9f;
  for (ColliderState* c : cols) {
    float r = c->kind == ColliderKind::Box ? MinComponent(c->query.halfExtents) : c->query.radius;
    thin = std::min(thin, r);
  }
  // A box with half extents (1, 0.5, 2) gives 0.25 units per step. Without colliders the limit is
  // too large to reach.
  b.sweepThreshold = cols.empty() ? 1e9f : 0.5f * thin;
  b.mass = -1;  // mass and inertia depend on the shape
  // Runs after b.shape is set, as the inertia comes from it, and before the body is added, as
  // Bullet looks at its static flag then.
  SyncSettings(b);
  // Cleared even if SyncSettings has just set it for a new centre of mass: LocalPose reads that
  // from the component, so the poses above already include it.
  b.shapeDirty = false;
  AddToWorld(b);
}

// ---- settings and poses ------------------------------------------------------------

void PhysicsWorld::SyncSettings(BodyState& b) {
  Rigidbody& o = *b.owner;
  btRigidBody& rb = *b.rb;
  bool changed = false;
  if (o.isKinematic != b.isKinematic || o.mass != b.mass) {
    changed = true;
    const bool wasIn = b.inWorld;
    if (wasIn && o.isKinematic != b.isKinematic) RemoveFromWorld(b);
    if (o.isKinematic) {
      rb.setMassProps(0, btVector3(0, 0, 0));  // sets the static flag, cleared again here
      rb.updateInertiaTensor();                // or the solver lets it absorb pushes by turning
      rb.setCollisionFlags((rb.getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT) &
                           ~btCollisionObject::CF_STATIC_OBJECT);
      // Bullet works out a kinematic body's velocity from its change of pose only while it is not
      // asleep, so it is kept from sleeping.
      rb.setActivationState(DISABLE_DEACTIVATION);
      rb.setLinearVelocity(btVector3(0, 0, 0));
      rb.setAngularVelocity(btVector3(0, 0, 0));
    } else {
      rb.setCollisionFlags(rb.getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT);
      // Bullet takes a mass of 0 to mean static, so zero and negative masses are raised to a tiny
      // positive one.
      const float m = std::max(o.mass, 1e-4f);
      btVector3 inertia(0, 0, 0);
      // Without colliders there is no shape to take inertia from, and zero inertia would stop the
      // body from turning. It gets a tenth of its mass on each axis: 20 kg gives (2, 2, 2).
      if (b.shape != &emptyShape_)
        b.shape->calculateLocalInertia(m, inertia);
      else
        inertia = btVector3(m, m, m) * 0.1f;
      rb.setMassProps(m, inertia);  // clears the static flag
      rb.updateInertiaTensor();
      if (b.isKinematic) {  // a switched-off kinematic body starts from rest where it is
        rb.setLinearVelocity(btVector3(0, 0, 0));
        rb.setAngularVelocity(btVector3(0, 0, 0));
        // Forced, because the ordinary call does not leave DISABLE_DEACTIVATION and the body could
        // then never sleep.
        rb.forceActivationState(ACTIVE_TAG);
      }
      rb.activate(true);
    }
    b.isKinematic = o.isKinematic;
    b.mass = o.mass;
    // Makes the block below set gravity again, as it also depends on whether the body is
    // kinematic.
    b.gravityApplied = false;
    if (wasIn && !b.inWorld) AddToWorld(b);
  }
  if (!b.gravityApplied || o.useGravity != b.useGravity) {
    changed = true;
    rb.setGravity(o.useGravity && !o.isKinematic ? Bt(gravity) : btVector3(0, 0, 0));
    if (o.useGravity != b.useGravity) rb.activate(true);
    b.useGravity = o.useGravity;
    b.gravityApplied = true;
  }
  if (o.drag != b.drag || o.angularDrag != b.angularDrag) {
    changed = true;
    // Bullet's damping is the share of speed lost in one second, so the rate is converted to give
    // v * exp(-drag * t). A drag of 1 becomes 0.632, leaving about 37% of the speed after a
    // second; negative drag counts as none.
    rb.setDamping(1 - std::exp(-std::max(o.drag, 0.0f)), 1 - std::exp(-std::max(o.angularDrag, 0.0f)));
    b.drag = o.drag;
    b.angularDrag = o.angularDrag;
  }
  if (o.constraints != b.constraints) {
    changed = true;
    const int c = o.constraints;
    rb.setLinearFactor(
        btVector3(c & FreezePositionX ? 0 : 1, c & FreezePositionY ? 0 : 1, c & FreezePositionZ ? 0 : 1));
    rb.setAngularFactor(
        btVector3(c & FreezeRotationX ? 0 : 1, c & FreezeRotationY ? 0 : 1, c & FreezeRotationZ ? 0 : 1));
    // The factors act on later forces and impulses only; speed the body already has along a frozen
    // axis would carry on, so it is removed here.
    rb.setLinearVelocity(rb.getLinearVelocity() * rb.getLinearFactor());
    rb.setAngularVelocity(rb.getAngularVelocity() * rb.getAngularFactor());
    b.constraints = c;
  }
  if (o.centerOfMass != b.centerOfMass) {
    changed = true;
    b.centerOfMass = o.centerOfMass;
    b.shapeDirty = true;
    // Bullet's origin sits at the centre of mass, so the whole body must be placed again as well
    // as its child shapes.
    b.stamp = ~0ull;
  }
  b.ccd = o.collisionDetectionMode;
  b.settled = !changed;
}

void PhysicsWorld::ApplySettings(Rigidbody& rb) {
  if (rb.state_) SyncSettings(*rb.state_);
}

void PhysicsWorld::PlaceBody(BodyState& b, bool forQuery) {
  PlaceBody(b, forQuery, b.transform->changeStamp());
}

void PhysicsWorld::PlaceBody(BodyState& b, bool forQuery, uint64_t stamp) {
  const Transform& t = b.owner->transform();
  const glm::quat q = t.rotation();
  // A finite turn of a +0 offset is +0 exactly: added as that, without the turn.
  const glm::vec3& com = b.centerOfMass;
  // A NaN or infinite rotation must still spoil the position as the full product would, so it does
  // not take the short way. Adding the four components tests them in one go.
  const bool plainCentre = com == glm::vec3(0) && !std::signbit(com.x) && !std::signbit(com.y) &&
                           !std::signbit(com.z) && std::isfinite(q.x + q.y + q.z + q.w);
  btTransform tr(Bt(q), Bt(t.position() + (plainCentre ? glm::vec3(0) : q * b.centerOfMass)));
  // Game code that re-sets a parked car's pose every frame (float noise only) must not keep
  // it awake: only a real move wakes a body or restarts its count towards sleep.
  const btTransform& was = b.rb->getWorldTransform();
  const bool moved = b.stamp == ~0ull ||
                     (tr.getOrigin() - was.getOrigin()).length2() > kWakeMove * kWakeMove ||
                     tr.getRotation().angleShortestPath(was.getRotation()) > kWakeTurn;
  // Must follow the comparison above, because was refers to this very transform. The pose is set
  // even when the move is too small to wake the body.
  b.rb->setWorldTransform(tr);
  // Bullet derives a kinematic body's velocity from the gap between this older pose and the new
  // one, and pushes dynamic bodies with it. The older pose is therefore kept, except on a forced
  // placement, where the jump must not count as speed.
  if (!b.isKinematic || b.stamp == ~0ull) b.rb->setInterpolationWorldTransform(tr);
  if (!b.isKinematic && moved) b.rb->activate();
  if (b.inWorld && forQuery) {
    // Ray casts only need the ray index to know the new bounds; Bullet's broadphase tree
    // is brought up to date at the next sync, once however often the body moved before it.
    btVector3 lo, hi;
    b.rb->getCollisionShape()->getAabb(tr, lo, hi);
    broadphase_->MoveForRays(b.rb->getBroadphaseHandle(), lo, hi);
    b.broadphaseStale = true;
  } else if (b.inWorld) {
    world_->updateSingleAabb(b.rb.get());
  }
  b.stamp = stamp;
}

void PhysicsWorld::AddToWorld(BodyState& b) {
  if (b.inWorld) return;
  world_->addRigidBody(b.rb.get(), btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
  b.inWorld = true;
}

void PhysicsWorld::RemoveFromWorld(BodyState& b) {
  if (!b.inWorld) return;
  world_->removeRigidBody(b.rb.get());
  b.inWorld = false;
}

// Walks up from the collider's own transform to the nearest one that carries a registered body; a
// removed body is passed over in favour of one higher up.
Rigidbody* PhysicsWorld::OwnerBody(const Collider& c) const {
  for (const Transform* t = &c.transform(); t; t = t->parent())
    if (const uint32_t slot = t->trackSlot(); slot && !tracks_[slot - 1].bodies.empty())
      return tracks_[slot - 1].bodies.front()->owner;
  return nullptr;
}

TrackedTransform& PhysicsWorld::Track(Transform& t) {
  // Slots are the index plus one, so that 0 can mean untracked: the first entry has slot 1.
  if (const uint32_t slot = t.trackSlot()) return tracks_[slot - 1];
  uint32_t slot;
  if (!freeTracks_.empty()) {
    slot = freeTracks_.back();
    freeTracks_.pop_back();
  } else {
    tracks_.emplace_back();
    slot = uint32_t(tracks_.size());
  }
  tracks_[slot - 1].transform = &t;
  t.SetTrackSlot(slot);
  return tracks_[slot - 1];
}

void PhysicsWorld::Untrack(Transform& t) {
  const uint32_t slot = t.trackSlot();
  if (!slot) return;
  TrackedTransform& tr = tracks_[slot - 1];
  if (!tr.bodies.empty() || !tr.colliders.empty()) return;  // still carries something
  tr.transform = nullptr;
  t.SetTrackSlot(0);
  freeTracks_.push_back(slot);
}

// Compares bounding boxes only, so a near miss may wake a body too. The object's own bounds must
// be up to date, so callers add it or update them first.
void PhysicsWorld::WakeBodiesNear(const btCollisionObject& o) {
  const btBroadphaseProxy* p = o.getBroadphaseHandle();
  if (!p) return;
  for (auto& b : bodies_) {
    if (b->rb->getActivationState() != ISLAND_SLEEPING) continue;
    const btBroadphaseProxy* q = b->rb->getBroadphaseHandle();
    if (q && TestAabbAgainstAabb2(p->m_aabbMin, p->m_aabbMax, q->m_aabbMin, q->m_aabbMax))
      b->rb->activate(true);
  }
}

bool PhysicsWorld::NeedsSync(const ColliderState& c) const {
  // The field check is needed because game code writes the public fields directly and physics gets
  // no notice of it.
  return structureDirty_ || !c.attached || c.transform->queuedAsMoved() || !FieldsAsKeyed(c);
}

// Settles the owning body first, then the scale, then the pose. A new owner or key goes through
// Attach, which also sets the pose and the stamp; otherwise only the pose is brought up to date.
void PhysicsWorld::SyncCollider(ColliderState& c) {
  const uint64_t stamp = c.transform->changeStamp();
  const bool moved = stamp != c.pose.stamp;
  BodyState* owner = c.body;
  if (structureDirty_ || moved || !c.attached) {  // a move may be a new parent
    Rigidbody* rb = OwnerBody(*c.owner);
    owner = rb ? rb->state_ : nullptr;
  }
  if (moved || !c.attached) c.pose.scale = glm::abs(c.transform->lossyScale());
  // Fields as keyed and the scale near its own: the key made again would equal it.
  if (!c.attached || owner != c.body || !FieldsAsKeyed(c) || !c.shape.key.ScaleNear(c.pose.scale)) {
    const ShapeKey key = KeyOf(c, c.pose.scale);
    if (!c.attached || owner != c.body || !(key == c.shape.key)) {
      c.shape.key = key;
      Attach(c, owner);
      return;
    }
  }
  if (!moved) return;
  c.pose.stamp = stamp;
  if (c.inWorld) {
    c.object->setWorldTransform(StandalonePose(c));
    world_->updateSingleAabb(c.object.get());
    if (!c.body) WakeBodiesNear(*c.object);  // a moved static collider may land on a sleeping body
  } else if (c.body && c.pose.childIndex >= 0 && &c.owner->gameObject() != &c.body->owner->gameObject()) {
    // When the whole body moves, a child's stamp changes but its pose relative to the body does
    // not. The tolerance absorbs rounding, so the body's shape is touched only when the child
    // really moved within it.
    const btTransform local = LocalPose(c, *c.body);
    if ((local.getOrigin() - c.pose.local.getOrigin()).length2() > 1e-10f ||
        local.getRotation().angleShortestPath(c.pose.local.getRotation()) > 1e-5f) {
      c.pose.SetLocal(local);
      if (c.body->compound)
        c.body->compound->updateChildTransform(c.pose.childIndex, local);
      else
        c.body->shapeDirty = true;
    }
  }
}

void PhysicsWorld::SyncBody(BodyState& b, SyncFor why) {
  if (why == SyncFor::Step && b.broadphaseStale) {
    // The step updates the bounds of every awake body itself.
    b.broadphaseStale = false;
    if (b.inWorld && !b.rb->isActive()) world_->updateSingleAabb(b.rb.get());
  }
  // Settings come first: a new centre of mass marks the shape dirty and voids the stamp, which the
  // next two checks act on.
  SyncSettings(b);
  if (b.shapeDirty) RebuildBody(b);
  // WriteBack stores the stamp its own write produced, so a body that only physics has moved is
  // queued but not placed again.
  if (b.stamp == ~0ull || b.transform->queuedAsMoved())
    if (const uint64_t stamp = b.transform->changeStamp(); stamp != b.stamp)
      PlaceBody(b, why == SyncFor::Query, stamp);
}

void PhysicsWorld::Sync(SyncFor why) {
  // What may have changed: everything after a structure change, and at the step every
  // collider, since a changed shape field queues nothing; otherwise (a query) what is on
  // the moved queue, because game code moves and casts in turn many times a step. Either
  // way in a fixed order, so Bullet sees the same calls run after run.
  if (structureDirty_ || why == SyncFor::Step) {
    for (size_t i = 0; i < colliders_.size(); ++i)
      if (NeedsSync(*colliders_[i])) SyncCollider(*colliders_[i]);
    // Cleared only after the colliders, since NeedsSync and SyncCollider read it. Bodies follow,
    // so that SyncBody rebuilds the shapes their colliders marked dirty.
    structureDirty_ = false;
    for (size_t i = 0; i < bodies_.size(); ++i) SyncBody(*bodies_[i], why);
  } else {
    const std::vector<Transform*>& moved = Transform::movedTracked();
    for (size_t i = 0; i < moved.size(); ++i) {
      if (!moved[i]->trackSlot()) continue;  // its last collider or body went after it moved
      for (ColliderState* c : tracks_[moved[i]->trackSlot() - 1].colliders) {
        if (NeedsSync(*c)) SyncCollider(*c);
        // The body's own transform may not have moved, in which case the loop below would not
        // reach it.
        if (c->body && c->body->shapeDirty) RebuildBody(*c->body);
      }
    }
    for (size_t i = 0; i < moved.size(); ++i) {
      if (!moved[i]->trackSlot()) continue;
      for (BodyState* b : tracks_[moved[i]->trackSlot() - 1].bodies) SyncBody(*b, why);
    }
  }
  Transform::ClearMovedTracked();
}

// ---- stepping ----------------------------------------------------------------------

void PhysicsWorld::WriteBack() {
  for (auto& bp : bodies_) {
    BodyState& b = *bp;
    // Kinematic bodies take their pose from the transform, and sleeping ones have not moved.
    if (b.isKinematic || !b.rb->isActive()) continue;
    const btTransform& tr = b.rb->getWorldTransform();
    const glm::quat q = Glm(tr.getRotation());
    Transform& t = *b.transform;
    // Undoes the offset PlaceBody added: an unturned body with centre of mass (0, -0.5, 0) and its
    // Bullet origin at height 1.5 puts the transform at height 2.
    t.SetPositionAndRotation(Glm(tr.getOrigin()) - q * b.centerOfMass, q);
    b.stamp = t.changeStamp();
    // Marks the solid colliders as up to date too. Triggers are not in this list, so the sync
    // after the write-back still sees that they moved.
    for (ColliderState* c : b.colliders) c->pose.stamp = c->transform->changeStamp();
  }
}

namespace {
// Finds the nearest solid hit along a body's motion, leaving out the body itself, triggers and
// pairs that do not collide.
struct SweepCallback : btCollisionWorld::ClosestConvexResultCallback {
  SweepCallback(const PhysicsWorld& w, const btCollisionObject* me, const btVector3& from,
                const btVector3& to)
      : ClosestConvexResultCallback(from, to), world(w), me(me), dir((to - from).normalized()) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    if (o == me) return false;
    const ObjectTag* t = TagOf(o);
    if (!t || IsTrigger(t)) return false;
    return world.Collides(me, o);
  }
  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorld) override {
    btVector3 n = normalInWorld ? r.m_hitNormalLocal
                                : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    // Contacts the body already rests on (the road under a car pushed sideways) do not stop it.
    if (n.dot(dir) > -0.2f) return m_closestHitFraction;
    // Reached only when the motion meets the surface at more than about 11.5 degrees (sine 0.2).
    // Driving along +x, a road normal of (0, 1, 0) gives 0 and is ignored, while a wall normal of
    // (-1, 0, 0) gives -1 and counts.
    return ClosestConvexResultCallback::addSingleResult(r, normalInWorld);
  }
  const PhysicsWorld& world;
  const btCollisionObject* me;
  btVector3 dir;
};
}  // namespace

// Runs after Bullet's step and pulls back bodies that went through something. Each shape is swept
// from the pose before the step to the new position with the old rotation, and the earliest hit
// among them decides.
void PhysicsWorld::SweepFastBodies() {
  for (auto& bp : bodies_) {
    BodyState& b = *bp;
    if (b.ccd == CollisionDetectionMode::Discrete || b.isKinematic || b.colliders.empty()) continue;
    const btTransform from = b.poseBefore;
    const btTransform to = b.rb->getWorldTransform();
    const btVector3 motion = to.getOrigin() - from.getOrigin();
    const float dist = motion.length();
    if (dist <= b.sweepThreshold) continue;
    float best = 1;
    btVector3 normal(0, 0, 0);
    for (ColliderState* c : b.colliders) {
      // The cast holds because Attach never puts a mesh into a body's list; the other kinds are
      // all convex.
      auto* convex = static_cast<btConvexShape*>(c->shape.bullet.get());
      const btTransform f = b.compound ? from * c->pose.local : from;
      const btTransform t = b.compound ? btTransform(from.getBasis(), to.getOrigin()) * c->pose.local
                                       : btTransform(from.getBasis(), to.getOrigin());
      SweepCallback cb(*this, b.rb.get(), f.getOrigin(), t.getOrigin());
      world_->convexSweepTest(convex, f, t, cb);
      if (cb.hasHit() && cb.m_closestHitFraction < best) {
        best = cb.m_closestHitFraction;
        normal = cb.m_hitNormalWorld;
      }
    }
    if (best >= 1) continue;
    // Stop just short of the hit; the next step's contacts take over from there.
    const float f = std::max(0.0f, best - 0.01f / dist);
    btTransform placed(from.getBasis(), from.getOrigin() + motion * f);
    b.rb->setWorldTransform(placed);
    b.rb->setInterpolationWorldTransform(placed);
    btVector3 v = b.rb->getLinearVelocity();
    const float into = v.dot(normal);
    // Removes only the part of the velocity that goes into the surface: (10, 0, 3) against the
    // normal (-1, 0, 0) becomes (0, 0, 3), so the body slides on.
    if (into < 0) b.rb->setLinearVelocity(v - normal * into);
    world_->updateSingleAabb(b.rb.get());
  }
}

void PhysicsWorld::Step(float dt) {
  if (dt <= 0) return;
  Sync(SyncFor::Step);
  for (auto& bp : bodies_) {
    BodyState& b = *bp;
    // Read before the step, since afterwards the solver has already changed it in response to
    // contacts.
    b.velocityBefore = b.rb->getLinearVelocity();
    if (b.ccd != CollisionDetectionMode::Discrete && !b.isKinematic)
      b.poseBefore = b.rb->getWorldTransform();  // only the sweeps read it
  }
  // With 0 substeps Bullet advances by exactly dt in a single step, with no leftover time and no
  // interpolated poses.
  world_->stepSimulation(dt, 0, dt);
  SweepFastBodies();
  WriteBack();
  Sync(SyncFor::Query);  // colliders carried by the written-back bodies (triggers below a car)
  FindEnters();
  // Last, when poses and contacts are final, because game code may move or destroy objects in a
  // callback.
  SendEvents();
}

// Bodies get the new value at their next SyncSettings. They are woken because a sleeping one would
// otherwise stay where it is under the changed gravity.
void PhysicsWorld::SetGravity(const glm::vec3& g) {
  gravity = g;
  for (auto& b : bodies_) {
    b->gravityApplied = false;
    b->rb->activate(true);
  }
}

// Bodies go before colliders, as removing a collider from a live body would rebuild that body's
// shape each time. Going through the Remove calls also clears the owners' state_ pointers.
// Gravity, the trigger setting and the layer masks return to their defaults.
void PhysicsWorld::Clear() {
  // Components remove themselves as they go; anything left over is dropped here.
  while (!bodies_.empty()) RemoveBody(*bodies_.back()->owner);
  while (!colliders_.empty()) RemoveCollider(*colliders_.back()->owner);
  touching_.clear();
  previous_.clear();
  events_.clear();
  sending_.clear();
  eventCount_ = 0;
  gravity = glm::vec3(0, -9.81f, 0);
  queriesHitTriggers = false;
  for (auto& m : layerMask) m = ~0u;
  structureDirty_ = true;
}

}  // namespace tl::physics
