#include "engine/physics/PhysicsWorld.h"

#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include <algorithm>
#include <cmath>

#include "engine/log/Log.h"
#include "engine/physics/BoxTriangle.h"

namespace tl::physics {
namespace {

// Settings measured for cars on roads (see bench/physics/README.md).
constexpr float kFriction = 0.5f;       // 0 lets a carried body yaw away
constexpr float kRestitution = 0.0f;
constexpr int kSolverIterations = 4;
constexpr float kErp2 = 0.5f;           // split-impulse recovery: halves car-car overlap
constexpr float kTouchDistance = 0.01f; // contact points closer than this count as touching
constexpr float kLinearSleep = 0.2f, kAngularSleep = 0.25f;

btVector3 Bt(const glm::vec3& v) { return {v.x, v.y, v.z}; }
glm::vec3 Glm(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
btQuaternion Bt(const glm::quat& q) { return {q.x, q.y, q.z, q.w}; }
glm::quat Glm(const btQuaternion& q) { return glm::normalize(glm::quat(q.w(), q.x(), q.y(), q.z())); }

PhysicsWorld* g_world = nullptr;

ObjectTag* TagOf(const btCollisionObject* o) { return static_cast<ObjectTag*>(o->getUserPointer()); }

BodyState* BodyOf(const ObjectTag* t) { return t->body ? t->body : t->collider->body; }

GameObject& ObjectOf(const ObjectTag* t) {
  return t->collider ? t->collider->owner->gameObject() : t->body->owner->gameObject();
}

// Bodies catching on the edges between road triangles: Bullet's internal-edge fix.
bool ContactAdded(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int part0, int index0,
                  const btCollisionObjectWrapper* w1, int part1, int index1) {
  if (g_faceContact) return true;
  if (w1->getCollisionObject()->getCollisionShape()->getShapeType() == TRIANGLE_MESH_SHAPE_PROXYTYPE)
    btAdjustInternalEdgeContacts(cp, w1, w0, part1, index1);
  else if (w0->getCollisionObject()->getCollisionShape()->getShapeType() == TRIANGLE_MESH_SHAPE_PROXYTYPE)
    btAdjustInternalEdgeContacts(cp, w0, w1, part0, index0);
  return true;
}

void NearCallback(btBroadphasePair& pair, btCollisionDispatcher& d, const btDispatcherInfo& info) {
  auto* a = static_cast<btCollisionObject*>(pair.m_pProxy0->m_clientObject);
  auto* b = static_cast<btCollisionObject*>(pair.m_pProxy1->m_clientObject);
  if (!g_world->Collides(a, b)) return;
  btCollisionDispatcher::defaultNearCallback(pair, d, info);
}

// Pairs that can never touch (static with static, parts of one body) never enter the pair cache.
struct Filter : btOverlapFilterCallback {
  bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
    auto* ta = TagOf(static_cast<btCollisionObject*>(p0->m_clientObject));
    auto* tb = TagOf(static_cast<btCollisionObject*>(p1->m_clientObject));
    if (!ta || !tb) return false;
    BodyState* ba = BodyOf(ta);
    BodyState* bb = BodyOf(tb);
    return (ba || bb) && ba != bb;
  }
};

bool IsTrigger(const ObjectTag* t) { return t->collider && t->collider->key.trigger; }

float MinComponent(const glm::vec3& v) { return std::min(v.x, std::min(v.y, v.z)); }

}  // namespace

PhysicsWorld& PhysicsWorld::Get() {
  if (!g_world) g_world = new PhysicsWorld();  // lives for the whole run
  return *g_world;
}
PhysicsWorld* PhysicsWorld::IfExists() { return g_world; }

PhysicsWorld::PhysicsWorld() {
  config_ = std::make_unique<btDefaultCollisionConfiguration>();
  dispatcher_ = std::make_unique<btCollisionDispatcher>(config_.get());
  dispatcher_->setNearCallback(NearCallback);
  RegisterBoxTriangle(*dispatcher_);
  broadphase_ = std::make_unique<btDbvtBroadphase>();
  solver_ = std::make_unique<btSequentialImpulseConstraintSolver>();
  world_ = std::make_unique<btDiscreteDynamicsWorld>(dispatcher_.get(), broadphase_.get(), solver_.get(), config_.get());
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
  gContactAddedCallback = ContactAdded;
  for (auto& m : layerMask) m = ~0u;
}

// ---- registration ------------------------------------------------------------------

void PhysicsWorld::AddBody(Rigidbody& owner) {
  auto st = std::make_unique<BodyState>();
  BodyState& b = *st;
  b.owner = &owner;
  b.tag.body = &b;
  btRigidBody::btRigidBodyConstructionInfo info(1, nullptr, &emptyShape_);
  info.m_friction = kFriction;
  info.m_restitution = kRestitution;
  b.rb = std::make_unique<btRigidBody>(info);
  b.rb->setUserPointer(&b.tag);
  b.rb->setFlags(b.rb->getFlags() | BT_DISABLE_WORLD_GRAVITY);
  b.rb->setSleepingThresholds(kLinearSleep, kAngularSleep);
  b.shape = &emptyShape_;
  owner.state_ = &b;
  bodies_.push_back(std::move(st));
  SyncSettings(b);
  b.rb->setLinearVelocity(Bt(owner.pendingVelocity_));
  b.rb->setAngularVelocity(Bt(owner.pendingAngular_));
  AddToWorld(b);
  PlaceBody(b);
  structureDirty_ = true;
}

void PhysicsWorld::RemoveBody(Rigidbody& owner) {
  BodyState* b = owner.state_;
  if (!b) return;
  owner.pendingVelocity_ = Glm(b->rb->getLinearVelocity());
  owner.pendingAngular_ = Glm(b->rb->getAngularVelocity());
  for (auto& c : colliders_)
    if (c->body == b) {
      if (c->inWorld) world_->removeCollisionObject(c->object.get());
      c->inWorld = false;
      c->attached = false;
      c->body = nullptr;
      c->childIndex = -1;
    }
  RemoveFromWorld(*b);
  b->compound.reset();
  owner.state_ = nullptr;
  std::erase_if(bodies_, [b](auto& p) { return p.get() == b; });
  structureDirty_ = true;
}

void PhysicsWorld::AddCollider(Collider& owner) {
  auto st = std::make_unique<ColliderState>();
  ColliderState& c = *st;
  c.owner = &owner;
  c.tag.collider = &c;
  c.id = nextId_++;
  if (dynamic_cast<BoxCollider*>(&owner)) c.kind = ShapeKind::Box;
  else if (dynamic_cast<SphereCollider*>(&owner)) c.kind = ShapeKind::Sphere;
  else if (dynamic_cast<CapsuleCollider*>(&owner)) c.kind = ShapeKind::Capsule;
  else c.kind = ShapeKind::Mesh;
  owner.state_ = &c;
  colliders_.push_back(std::move(st));
  structureDirty_ = true;
}

void PhysicsWorld::Detach(ColliderState& c) {
  if (c.inWorld) world_->removeCollisionObject(c.object.get());
  c.inWorld = false;
  if (c.body && c.childIndex >= 0) {
    BodyState* b = c.body;
    std::erase(b->colliders, &c);
    c.childIndex = -1;
    RebuildBody(*b);  // its compound must not keep this shape
  }
  c.attached = false;
}

void PhysicsWorld::RemoveCollider(Collider& owner) {
  ColliderState* c = owner.state_;
  if (!c) return;
  Detach(*c);
  owner.state_ = nullptr;
  std::erase_if(colliders_, [c](auto& p) { return p.get() == c; });
}

void PhysicsWorld::ShapeChanged(Collider& owner) {
  if (owner.state_) owner.state_->key.meshVersion = ~0u;  // never matches: rebuilt at the next sync
  structureDirty_ = true;
}

// ---- shapes ------------------------------------------------------------------------

void MeshGrid::Build(const std::vector<btVector3>& v, const std::vector<int>& idx) {
  const size_t n = idx.size() / 3;
  btVector3 lo(BT_LARGE_FLOAT, 0, BT_LARGE_FLOAT), hi(-BT_LARGE_FLOAT, 0, -BT_LARGE_FLOAT);
  for (const btVector3& p : v) lo.setMin(p), hi.setMax(p);
  const float w = std::max(float(hi.x() - lo.x()), 1e-3f), d = std::max(float(hi.z() - lo.z()), 1e-3f);
  // A quarter of the mean triangle footprint: a short ray meets a handful of triangles.
  cell = std::clamp(0.25f * std::sqrt(w * d / float(std::max<size_t>(n, 1))), 0.25f, 1000.0f);
  cell = std::max(cell, std::max(w, d) / 4096.0f);
  x0 = float(lo.x()), z0 = float(lo.z());
  nx = int(w / cell) + 1, nz = int(d / cell) + 1;
  std::vector<int> count(size_t(nx) * size_t(nz) + 1, 0);
  auto forCells = [&](size_t t, auto&& fn) {
    const btVector3 &a = v[size_t(idx[3 * t])], &b = v[size_t(idx[3 * t + 1])], &c = v[size_t(idx[3 * t + 2])];
    const int i0 = std::clamp(int((std::min({a.x(), b.x(), c.x()}) - x0) / cell), 0, nx - 1);
    const int i1 = std::clamp(int((std::max({a.x(), b.x(), c.x()}) - x0) / cell), 0, nx - 1);
    const int k0 = std::clamp(int((std::min({a.z(), b.z(), c.z()}) - z0) / cell), 0, nz - 1);
    const int k1 = std::clamp(int((std::max({a.z(), b.z(), c.z()}) - z0) / cell), 0, nz - 1);
    for (int k = k0; k <= k1; ++k)
      for (int i = i0; i <= i1; ++i) fn(size_t(k) * size_t(nx) + size_t(i));
  };
  for (size_t t = 0; t < n; ++t) forCells(t, [&](size_t cellIndex) { ++count[cellIndex]; });
  start.assign(count.size(), 0);
  for (size_t i = 1; i < count.size(); ++i) start[i] = start[i - 1] + count[i - 1];
  tris.assign(size_t(start.back()), 0);
  std::vector<int> fill(start.begin(), start.end() - 1);
  for (size_t t = 0; t < n; ++t) forCells(t, [&](size_t cellIndex) { tris[size_t(fill[cellIndex]++)] = int(t); });
  mark.assign(n, 0);
  query = 0;
}

bool MeshGrid::Raycast(const std::vector<btVector3>& v, const std::vector<int>& idx, const btVector3& o,
                       const btVector3& d, btScalar& best, btVector3& normal, bool& hit) {
  const btVector3 e = o + d * best;
  const int i0 = std::clamp(int((std::min(o.x(), e.x()) - x0) / cell), 0, nx - 1);
  const int i1 = std::clamp(int((std::max(o.x(), e.x()) - x0) / cell), 0, nx - 1);
  const int k0 = std::clamp(int((std::min(o.z(), e.z()) - z0) / cell), 0, nz - 1);
  const int k1 = std::clamp(int((std::max(o.z(), e.z()) - z0) / cell), 0, nz - 1);
  if ((i1 - i0 + 1) * (k1 - k0 + 1) > 16) return false;
  if (++query == 0) {
    std::fill(mark.begin(), mark.end(), 0);
    query = 1;
  }
  for (int k = k0; k <= k1; ++k)
    for (int i = i0; i <= i1; ++i) {
      const size_t cellIndex = size_t(k) * size_t(nx) + size_t(i);
      for (int j = start[cellIndex]; j < start[cellIndex + 1]; ++j) {
        const size_t t = size_t(tris[size_t(j)]);
        if (mark[t] == query) continue;
        mark[t] = query;
        // Both faces count, as in Bullet's own ray test of meshes.
        const btVector3 &a = v[size_t(idx[3 * t])], &b = v[size_t(idx[3 * t + 1])], &c = v[size_t(idx[3 * t + 2])];
        const btVector3 e1 = b - a, e2 = c - a, p = d.cross(e2);
        const btScalar det = e1.dot(p);
        if (std::abs(det) < 1e-12f) continue;
        const btScalar inv = 1 / det;
        const btVector3 s = o - a;
        const btScalar u = s.dot(p) * inv;
        if (u < 0 || u > 1) continue;
        const btVector3 q = s.cross(e1);
        const btScalar w = d.dot(q) * inv;
        if (w < 0 || u + w > 1) continue;
        const btScalar t2 = e2.dot(q) * inv;
        if (t2 < 0 || t2 >= best) continue;
        best = t2;
        normal = e1.cross(e2).normalized();
        if (normal.dot(d) > 0) normal = -normal;
        hit = true;
      }
    }
  return true;
}

ShapeKey PhysicsWorld::KeyOf(const ColliderState& c, const glm::vec3& s) const {
  ShapeKey k;
  const Collider& col = *c.owner;
  k.trigger = col.isTrigger;
  k.v[0] = s.x, k.v[1] = s.y, k.v[2] = s.z;
  switch (c.kind) {
    case ShapeKind::Box: {
      auto& b = static_cast<const BoxCollider&>(col);
      k.v[3] = b.center.x, k.v[4] = b.center.y, k.v[5] = b.center.z;
      k.v[6] = b.size.x, k.v[7] = b.size.y, k.v[8] = b.size.z;
      break;
    }
    case ShapeKind::Sphere: {
      auto& b = static_cast<const SphereCollider&>(col);
      k.v[3] = b.center.x, k.v[4] = b.center.y, k.v[5] = b.center.z;
      k.v[6] = b.radius;
      break;
    }
    case ShapeKind::Capsule: {
      auto& b = static_cast<const CapsuleCollider&>(col);
      k.v[3] = b.center.x, k.v[4] = b.center.y, k.v[5] = b.center.z;
      k.v[6] = b.radius, k.v[7] = b.height, k.v[8] = float(b.direction);
      break;
    }
    case ShapeKind::Mesh:
      k.meshVersion = static_cast<const MeshCollider&>(col).meshVersion_;
      break;
  }
  return k;
}

glm::vec3 PhysicsWorld::CenterOf(const ColliderState& c) const {
  const float* v = c.key.v;
  return c.kind == ShapeKind::Mesh ? glm::vec3(0.0f) : glm::vec3(v[3], v[4], v[5]);
}

void PhysicsWorld::BuildShape(ColliderState& c) {
  const float* v = c.key.v;
  const glm::vec3 s(v[0], v[1], v[2]);
  c.shape.reset();
  c.meshArray.reset();
  c.edgeInfo.reset();
  switch (c.kind) {
    case ShapeKind::Box: {
      c.halfExtents = glm::max(glm::abs(glm::vec3(v[6], v[7], v[8])) * s * 0.5f, glm::vec3(0.001f));
      auto* box = new btBoxShape(Bt(c.halfExtents));
      c.shape.reset(box);
      break;
    }
    case ShapeKind::Sphere:
      c.radius = std::max(std::abs(v[6]) * std::max(s.x, std::max(s.y, s.z)), 0.001f);
      c.shape = std::make_unique<btSphereShape>(c.radius);
      break;
    case ShapeKind::Capsule: {
      c.axis = std::clamp(int(v[8]), 0, 2);
      const float along = s[c.axis], across = std::max(s[(c.axis + 1) % 3], s[(c.axis + 2) % 3]);
      c.radius = std::max(std::abs(v[6]) * across, 0.001f);
      c.halfHeight = std::max(std::abs(v[7]) * along * 0.5f - c.radius, 0.0f);
      if (c.axis == 0) c.shape = std::make_unique<btCapsuleShapeX>(c.radius, 2 * c.halfHeight);
      else if (c.axis == 1) c.shape = std::make_unique<btCapsuleShape>(c.radius, 2 * c.halfHeight);
      else c.shape = std::make_unique<btCapsuleShapeZ>(c.radius, 2 * c.halfHeight);
      break;
    }
    case ShapeKind::Mesh: {
      auto& m = static_cast<const MeshCollider&>(*c.owner).mesh;
      c.meshVertices.clear();
      c.meshIndices.clear();
      if (m.indices.empty()) break;
      c.meshVertices.reserve(m.vertices.size());
      for (const glm::vec3& p : m.vertices) c.meshVertices.push_back(Bt(p * s));
      c.meshIndices = m.indices;
      btIndexedMesh im;
      im.m_numTriangles = int(c.meshIndices.size() / 3);
      im.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(c.meshIndices.data());
      im.m_triangleIndexStride = 3 * sizeof(int);
      im.m_numVertices = int(c.meshVertices.size());
      im.m_vertexBase = reinterpret_cast<const unsigned char*>(c.meshVertices.data());
      im.m_vertexStride = sizeof(btVector3);
      c.meshArray = std::make_unique<btTriangleIndexVertexArray>();
      c.meshArray->addIndexedMesh(im, PHY_INTEGER);
      auto* shape = new btBvhTriangleMeshShape(c.meshArray.get(), true);
      c.shape.reset(shape);
      c.edgeInfo = std::make_unique<btTriangleInfoMap>();
      btGenerateInternalEdgeInfo(shape, c.edgeInfo.get());
      c.grid.Build(c.meshVertices, c.meshIndices);
      break;
    }
  }
}

btTransform PhysicsWorld::StandalonePose(const ColliderState& c) const {
  const Transform& t = c.owner->transform();
  return btTransform(Bt(t.rotation()), Bt(t.TransformPoint(CenterOf(c))));
}

btTransform PhysicsWorld::LocalPose(const ColliderState& c, const BodyState& b) const {
  const Transform& bt = b.owner->transform();
  const Transform& ct = c.owner->transform();
  const glm::quat inv = glm::inverse(bt.rotation());
  const glm::vec3 p = inv * (ct.TransformPoint(CenterOf(c)) - bt.position()) - b.owner->centerOfMass;
  return btTransform(Bt(glm::normalize(inv * ct.rotation())), Bt(p));
}

void PhysicsWorld::Attach(ColliderState& c, BodyState* body) {
  Detach(c);
  BuildShape(c);
  c.body = body;
  c.stamp = c.owner->transform().changeStamp();
  c.attached = true;
  if (!c.shape) return;  // an empty mesh
  if (body && !c.key.trigger) {
    if (c.kind == ShapeKind::Mesh) {
      if (!c.meshErrorLogged)
        Log::Error("MeshCollider on \"{}\" is under a Rigidbody: mesh colliders are static only; it is left out",
                   c.owner->gameObject().path());
      c.meshErrorLogged = true;
      return;
    }
    c.childIndex = int(body->colliders.size());
    body->colliders.push_back(&c);
    RebuildBody(*body);
    return;
  }
  if (!c.object) {
    c.object = std::make_unique<btCollisionObject>();
    c.object->setUserPointer(&c.tag);
    c.object->setFriction(kFriction);
    c.object->setRestitution(kRestitution);
  }
  c.object->setCollisionShape(c.shape.get());
  int flags = btCollisionObject::CF_STATIC_OBJECT;
  if (c.key.trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
  if (c.kind == ShapeKind::Mesh) flags |= btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK;
  c.object->setCollisionFlags(flags);
  c.object->setWorldTransform(StandalonePose(c));
  world_->addCollisionObject(c.object.get(), btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
  c.inWorld = true;
  if (!body) WakeBodiesNear(*c.object);
}

void PhysicsWorld::RebuildBody(BodyState& b) {
  RemoveFromWorld(b);
  b.compound.reset();
  const auto& cols = b.colliders;
  btTransform first = cols.empty() ? btTransform::getIdentity() : LocalPose(*cols[0], b);
  for (size_t i = 0; i < cols.size(); ++i) {
    cols[i]->childIndex = int(i);
    cols[i]->local = i == 0 ? first : LocalPose(*cols[i], b);
  }
  const bool plain = cols.size() == 1 && first.getOrigin().length2() < 1e-10f &&
                     std::abs(first.getRotation().getW()) > 1 - 1e-9f;
  if (cols.empty()) {
    b.shape = &emptyShape_;
  } else if (plain) {
    b.shape = cols[0]->shape.get();
  } else {
    b.compound = std::make_unique<btCompoundShape>(cols.size() > 4, int(cols.size()));
    for (ColliderState* c : cols) b.compound->addChildShape(c->local, c->shape.get());
    b.shape = b.compound.get();
  }
  b.rb->setCollisionShape(b.shape);
  // Continuous modes sweep when a step moves the body more than half its thinnest part.
  float thin = 1e9f;
  for (ColliderState* c : cols) {
    float r = c->kind == ShapeKind::Box ? MinComponent(c->halfExtents) : c->radius;
    thin = std::min(thin, r);
  }
  b.sweepThreshold = cols.empty() ? 1e9f : 0.5f * thin;
  b.mass = -1;  // mass and inertia depend on the shape
  SyncSettings(b);
  b.shapeDirty = false;
  AddToWorld(b);
}

// ---- settings and poses ------------------------------------------------------------

void PhysicsWorld::SyncSettings(BodyState& b) {
  Rigidbody& o = *b.owner;
  btRigidBody& rb = *b.rb;
  if (o.isKinematic != b.isKinematic || o.mass != b.mass) {
    const bool wasIn = b.inWorld;
    if (wasIn && o.isKinematic != b.isKinematic) RemoveFromWorld(b);
    if (o.isKinematic) {
      rb.setMassProps(0, btVector3(0, 0, 0));  // sets the static flag, cleared again here
      rb.updateInertiaTensor();                // or the solver lets it absorb pushes by turning
      rb.setCollisionFlags((rb.getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT) &
                           ~btCollisionObject::CF_STATIC_OBJECT);
      rb.setActivationState(DISABLE_DEACTIVATION);
      rb.setLinearVelocity(btVector3(0, 0, 0));
      rb.setAngularVelocity(btVector3(0, 0, 0));
    } else {
      rb.setCollisionFlags(rb.getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT);
      const float m = std::max(o.mass, 1e-4f);
      btVector3 inertia(0, 0, 0);
      if (b.shape != &emptyShape_) b.shape->calculateLocalInertia(m, inertia);
      else inertia = btVector3(m, m, m) * 0.1f;
      rb.setMassProps(m, inertia);  // clears the static flag
      rb.updateInertiaTensor();
      if (b.isKinematic) {  // a switched-off kinematic body starts from rest where it is
        rb.setLinearVelocity(btVector3(0, 0, 0));
        rb.setAngularVelocity(btVector3(0, 0, 0));
        rb.forceActivationState(ACTIVE_TAG);
      }
      rb.activate(true);
    }
    b.isKinematic = o.isKinematic;
    b.mass = o.mass;
    b.gravityApplied = false;
    if (wasIn && !b.inWorld) AddToWorld(b);
  }
  if (!b.gravityApplied || o.useGravity != b.useGravity) {
    rb.setGravity(o.useGravity && !o.isKinematic ? Bt(gravity) : btVector3(0, 0, 0));
    if (o.useGravity != b.useGravity) rb.activate(true);
    b.useGravity = o.useGravity;
    b.gravityApplied = true;
  }
  if (o.drag != b.drag || o.angularDrag != b.angularDrag) {
    rb.setDamping(1 - std::exp(-std::max(o.drag, 0.0f)), 1 - std::exp(-std::max(o.angularDrag, 0.0f)));
    b.drag = o.drag;
    b.angularDrag = o.angularDrag;
  }
  if (o.constraints != b.constraints) {
    const int c = o.constraints;
    rb.setLinearFactor(btVector3(c & FreezePositionX ? 0 : 1, c & FreezePositionY ? 0 : 1, c & FreezePositionZ ? 0 : 1));
    rb.setAngularFactor(btVector3(c & FreezeRotationX ? 0 : 1, c & FreezeRotationY ? 0 : 1, c & FreezeRotationZ ? 0 : 1));
    rb.setLinearVelocity(rb.getLinearVelocity() * rb.getLinearFactor());
    rb.setAngularVelocity(rb.getAngularVelocity() * rb.getAngularFactor());
    b.constraints = c;
  }
  if (o.centerOfMass != b.centerOfMass) {
    b.centerOfMass = o.centerOfMass;
    b.shapeDirty = true;
    b.stamp = ~0ull;
  }
  b.ccd = o.collisionDetectionMode;
}

void PhysicsWorld::ApplySettings(Rigidbody& rb) {
  if (rb.state_) SyncSettings(*rb.state_);
}

void PhysicsWorld::PlaceBody(BodyState& b) {
  const Transform& t = b.owner->transform();
  const glm::quat q = t.rotation();
  btTransform tr(Bt(q), Bt(t.position() + q * b.centerOfMass));
  b.rb->setWorldTransform(tr);
  if (!b.isKinematic || b.stamp == ~0ull) b.rb->setInterpolationWorldTransform(tr);
  if (!b.isKinematic) b.rb->activate();
  if (b.inWorld) world_->updateSingleAabb(b.rb.get());
  b.stamp = t.changeStamp();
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

Rigidbody* PhysicsWorld::OwnerBody(const Collider& c) const {
  for (const Transform* t = &c.transform(); t; t = t->parent())
    for (auto& comp : t->gameObject().components())
      if (auto* rb = dynamic_cast<Rigidbody*>(comp.get()); rb && rb->state_) return rb;
  return nullptr;
}

void PhysicsWorld::WakeBodiesNear(const btCollisionObject& o) {
  const btBroadphaseProxy* p = o.getBroadphaseHandle();
  if (!p) return;
  for (auto& b : bodies_) {
    if (b->rb->getActivationState() != ISLAND_SLEEPING) continue;
    const btBroadphaseProxy* q = b->rb->getBroadphaseHandle();
    if (q && TestAabbAgainstAabb2(p->m_aabbMin, p->m_aabbMax, q->m_aabbMin, q->m_aabbMax)) b->rb->activate(true);
  }
}

uint64_t PhysicsWorld::ProbeStamp() {
  probe_.SetLocalPosition(glm::vec3(0.0f));
  return probe_.changeStamp();
}

void PhysicsWorld::Sync() {
  // Colliders: owner body, shape settings, poses.
  for (size_t i = 0; i < colliders_.size(); ++i) {
    ColliderState& c = *colliders_[i];
    const uint64_t stamp = c.owner->transform().changeStamp();
    const bool moved = stamp != c.stamp;
    BodyState* owner = c.body;
    if (structureDirty_ || moved || !c.attached) {
      Rigidbody* rb = OwnerBody(*c.owner);
      owner = rb ? rb->state_ : nullptr;
    }
    if (moved || !c.attached) c.scale = glm::abs(c.owner->transform().lossyScale());
    const ShapeKey key = KeyOf(c, c.scale);
    if (!c.attached || owner != c.body || !(key == c.key)) {
      c.key = key;
      Attach(c, owner);
      continue;
    }
    if (!moved) continue;
    c.stamp = stamp;
    if (c.inWorld) {
      c.object->setWorldTransform(StandalonePose(c));
      world_->updateSingleAabb(c.object.get());
      if (!c.body) WakeBodiesNear(*c.object);  // a moved static collider may land on a sleeping body
    } else if (c.body && c.childIndex >= 0 && &c.owner->gameObject() != &c.body->owner->gameObject()) {
      const btTransform local = LocalPose(c, *c.body);
      if ((local.getOrigin() - c.local.getOrigin()).length2() > 1e-10f ||
          local.getRotation().angleShortestPath(c.local.getRotation()) > 1e-5f) {
        c.local = local;
        if (c.body->compound) c.body->compound->updateChildTransform(c.childIndex, local);
        else c.body->shapeDirty = true;
      }
    }
  }
  structureDirty_ = false;
  for (auto& bp : bodies_) {
    BodyState& b = *bp;
    SyncSettings(b);
    if (b.shapeDirty) RebuildBody(b);
    if (b.owner->transform().changeStamp() != b.stamp) PlaceBody(b);
  }
  probeStamp_ = ProbeStamp();
}

void PhysicsWorld::SyncForQuery() {
  if (!structureDirty_ && ProbeStamp() == probeStamp_ + 1) {
    ++probeStamp_;  // nothing moved since the last sync
    return;
  }
  Sync();
}

// ---- stepping ----------------------------------------------------------------------

void PhysicsWorld::WriteBack() {
  for (auto& bp : bodies_) {
    BodyState& b = *bp;
    if (b.isKinematic || !b.rb->isActive()) continue;
    const btTransform& tr = b.rb->getWorldTransform();
    const glm::quat q = Glm(tr.getRotation());
    Transform& t = b.owner->transform();
    t.SetPositionAndRotation(Glm(tr.getOrigin()) - q * b.centerOfMass, q);
    b.stamp = t.changeStamp();
    for (ColliderState* c : b.colliders) c->stamp = c->owner->transform().changeStamp();
  }
}

namespace {
struct SweepCallback : btCollisionWorld::ClosestConvexResultCallback {
  SweepCallback(const PhysicsWorld& w, const btCollisionObject* me, const btVector3& from, const btVector3& to)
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
    return ClosestConvexResultCallback::addSingleResult(r, normalInWorld);
  }
  const PhysicsWorld& world;
  const btCollisionObject* me;
  btVector3 dir;
};
}  // namespace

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
      auto* convex = static_cast<btConvexShape*>(c->shape.get());
      const btTransform f = b.compound ? from * c->local : from;
      const btTransform t = b.compound ? btTransform(from.getBasis(), to.getOrigin()) * c->local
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
    if (into < 0) b.rb->setLinearVelocity(v - normal * into);
    world_->updateSingleAabb(b.rb.get());
  }
}

void PhysicsWorld::Step(float dt) {
  if (dt <= 0) return;
  Sync();
  for (auto& bp : bodies_) {
    bp->velocityBefore = bp->rb->getLinearVelocity();
    bp->poseBefore = bp->rb->getWorldTransform();
  }
  world_->stepSimulation(dt, 0, dt);
  SweepFastBodies();
  WriteBack();
  probeStamp_ = ProbeStamp();
  FindEnters();
  SendEvents();
}

// ---- contacts ----------------------------------------------------------------------

bool PhysicsWorld::Collides(const btCollisionObject* a, const btCollisionObject* b) const {
  const ObjectTag* ta = TagOf(a);
  const ObjectTag* tb = TagOf(b);
  if (!ta || !tb) return false;
  BodyState* ba = BodyOf(ta);
  BodyState* bb = BodyOf(tb);
  if ((!ba && !bb) || ba == bb) return false;
  // Solid contacts need a dynamic body; triggers report kinematic bodies too.
  if (!IsTrigger(ta) && !IsTrigger(tb) && !(ba && !ba->isKinematic) && !(bb && !bb->isKinematic)) return false;
  const int la = ObjectOf(ta).layer(), lb = ObjectOf(tb).layer();
  return (layerMask[la] >> lb) & 1u;
}

ColliderState* PhysicsWorld::ColliderAt(const ObjectTag* t, int index) const {
  if (t->collider) return t->collider;
  const auto& cols = t->body->colliders;
  if (cols.size() == 1) return cols[0];
  if (index >= 0 && size_t(index) < cols.size()) return cols[size_t(index)];
  return nullptr;
}

void PhysicsWorld::FindEnters() {
  touching_.clear();
  const int n = dispatcher_->getNumManifolds();
  for (int i = 0; i < n; ++i) {
    const btPersistentManifold* m = dispatcher_->getManifoldByIndexInternal(i);
    const ObjectTag* ta = TagOf(m->getBody0());
    const ObjectTag* tb = TagOf(m->getBody1());
    if (!ta || !tb) continue;
    for (int j = 0; j < m->getNumContacts(); ++j) {
      const btManifoldPoint& p = m->getContactPoint(j);
      ColliderState* a = ColliderAt(ta, p.m_index0);
      ColliderState* b = ColliderAt(tb, p.m_index1);
      if (!a || !b) continue;
      const uint64_t key = a->id < b->id ? (uint64_t(a->id) << 32 | b->id) : (uint64_t(b->id) << 32 | a->id);
      if (!touching_.empty() && touching_.back().key == key) {
        touching_.back().distance = std::min(touching_.back().distance, p.getDistance());
        continue;
      }
      touching_.push_back({key, m, a, b, p.getDistance()});
    }
  }
  // A pair starts touching within kTouchDistance and stays touching while Bullet keeps
  // any contact point for it, so a resting box does not flicker in and out.
  std::sort(touching_.begin(), touching_.end(), [](const Pair& x, const Pair& y) {
    return x.key != y.key ? x.key < y.key : x.distance < y.distance;
  });
  touching_.erase(std::unique(touching_.begin(), touching_.end(), [](const Pair& x, const Pair& y) { return x.key == y.key; }),
                  touching_.end());
  events_.clear();
  size_t k = 0, kept = 0;
  for (const Pair& p : touching_) {
    while (k < previous_.size() && previous_[k].key < p.key) ++k;
    const bool was = k < previous_.size() && previous_[k].key == p.key;
    if (!was && p.distance > kTouchDistance) continue;  // near, not yet touching
    touching_[kept++] = p;
    if (was) continue;
    Event e;
    e.a = Ref<Collider>(p.a->owner);
    e.b = Ref<Collider>(p.b->owner);
    e.trigger = p.a->key.trigger || p.b->key.trigger;
    if (!e.trigger) {
      const btVector3 va = p.a->body ? p.a->body->velocityBefore : btVector3(0, 0, 0);
      const btVector3 vb = p.b->body ? p.b->body->velocityBefore : btVector3(0, 0, 0);
      e.relativeVelocity = Glm(vb - va);
      // a is on the manifold's body 0, so Bullet's normal (from b towards a) is a's normal.
      const ObjectTag* t0 = TagOf(p.manifold->getBody0());
      const ObjectTag* t1 = TagOf(p.manifold->getBody1());
      for (int j = 0; j < p.manifold->getNumContacts(); ++j) {
        const btManifoldPoint& mp = p.manifold->getContactPoint(j);
        if (mp.getDistance() > kTouchDistance) continue;
        if (ColliderAt(t0, mp.m_index0) != p.a || ColliderAt(t1, mp.m_index1) != p.b) continue;
        ContactPoint cp;
        cp.point = Glm((mp.getPositionWorldOnA() + mp.getPositionWorldOnB()) * 0.5f);
        cp.normal = Glm(mp.m_normalWorldOnB);
        cp.separation = mp.getDistance();
        cp.thisCollider = p.a->owner;
        cp.otherCollider = p.b->owner;
        e.contacts.push_back(cp);
      }
    }
    events_.push_back(std::move(e));
  }
  touching_.resize(kept);
  previous_.swap(touching_);
}

namespace {
// The objects a collider's callbacks go to: its own, and its body's when that is another.
void Receivers(Collider* c, GameObject* out[2]) {
  out[0] = &c->gameObject();
  Rigidbody* rb = c->attachedRigidbody();
  out[1] = rb && &rb->gameObject() != out[0] ? &rb->gameObject() : nullptr;
}
bool CanReceive(const GameObject* o) { return o && o->activeInHierarchy() && !o->isDestroying(); }
}  // namespace

template <typename Fn>
void PhysicsWorld::Send(Collider* from, Fn&& fn) {
  GameObject* objs[2];
  Receivers(from, objs);
  for (GameObject* o : objs) {
    if (!CanReceive(o)) continue;
    Ref<GameObject> obj(o);
    receivers_.clear();
    for (auto& c : o->components()) receivers_.emplace_back(c.get());
    for (size_t i = 0; i < receivers_.size(); ++i) {
      Component* c = receivers_[i].get();
      if (!obj || !CanReceive(obj.get())) break;  // destroyed or hidden by an earlier callback
      if (!c || !c->isActiveAndEnabled()) continue;
      try {
        fn(*c);
      } catch (const std::exception& e) {
        Log::Error("{} on \"{}\": {}", c->typeInfo().name, obj->path(), e.what());
      }
    }
  }
}

void PhysicsWorld::SendMouseDrag(Collider& c) {
  Send(&c, [](Component& comp) { comp.OnMouseDrag(); });
}

void PhysicsWorld::SendEvents() {
  if (events_.empty()) return;
  std::vector<Event> events;
  events.swap(events_);  // callbacks may step queries that touch events_
  for (Event& e : events) {
    if (!e.a || !e.b) continue;
    if (e.trigger) {
      Send(e.a.get(), [&](Component& c) { if (e.b) c.OnTriggerEnter(*e.b); });
      if (e.a && e.b) Send(e.b.get(), [&](Component& c) { if (e.a) c.OnTriggerEnter(*e.a); });
      continue;
    }
    Collision col;
    for (int side = 0; side < 2; ++side) {
      Collider* self = side == 0 ? e.a.get() : e.b.get();
      Collider* other = side == 0 ? e.b.get() : e.a.get();
      if (!self || !other) break;
      col.collider = other;
      col.gameObject = &other->gameObject();
      col.rigidbody = other->attachedRigidbody();
      col.transform = &other->transform();
      col.relativeVelocity = side == 0 ? e.relativeVelocity : -e.relativeVelocity;
      col.contacts = e.contacts;
      if (side == 1)
        for (ContactPoint& cp : col.contacts) {
          cp.normal = -cp.normal;
          std::swap(cp.thisCollider, cp.otherCollider);
        }
      Ref<Collider> selfRef(self), otherRef(other);
      Send(self, [&](Component& c) {
        if (selfRef && otherRef) c.OnCollisionEnter(col);  // neither destroyed by an earlier callback
      });
    }
  }
  if (events_.empty()) events_.swap(events);  // keep the buffer
}

// ---- queries -----------------------------------------------------------------------

namespace {
bool Inside(const ColliderState& c, const btTransform& pose, const btVector3& worldPoint) {
  const btVector3 p = pose.invXform(worldPoint);
  switch (c.kind) {
    case ShapeKind::Box:
      return std::abs(p.x()) <= c.halfExtents.x && std::abs(p.y()) <= c.halfExtents.y &&
             std::abs(p.z()) <= c.halfExtents.z;
    case ShapeKind::Sphere:
      return p.length2() <= c.radius * c.radius;
    case ShapeKind::Capsule: {
      btVector3 q = p;
      q[c.axis] -= std::clamp(float(p[c.axis]), -c.halfHeight, c.halfHeight);
      return q.length2() <= c.radius * c.radius;
    }
    case ShapeKind::Mesh:
      return false;
  }
  return false;
}

// Closest hit of the ray from + (to - from) * t, t in [0, best), on one collider.
struct MeshRay : btTriangleRaycastCallback {
  MeshRay(const btVector3& from, const btVector3& to, btScalar best) : btTriangleRaycastCallback(from, to) {
    m_hitFraction = best;
  }
  btScalar reportHit(const btVector3& n, btScalar t, int, int) override {
    normal = n;
    return t;
  }
  btVector3 normal{0, 0, 0};
};

// Broadphase candidates come here; shapes are tested directly (no GJK for boxes and
// spheres), keeping the closest hit.
struct RayQuery : btBroadphaseRayCallback {
  RayQuery(const PhysicsWorld& w, const btVector3& from, const btVector3& to, int mask)
      : world(w), from(from), to(to), mask(uint32_t(mask)) {
    const btVector3 dir = (to - from).normalized();
    for (int i = 0; i < 3; ++i) {
      m_rayDirectionInverse[i] = dir[i] == 0 ? btScalar(BT_LARGE_FLOAT) : 1 / dir[i];
      m_signs[i] = m_rayDirectionInverse[i] < 0;
    }
    m_lambda_max = dir.dot(to - from);
  }

  bool process(const btBroadphaseProxy* proxy) override {
    auto* obj = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    const ObjectTag* t = TagOf(obj);
    if (!t) return true;
    if (t->collider) {
      if (IsTrigger(t) && !world.queriesHitTriggers) return true;
      if ((mask >> t->collider->owner->gameObject().layer()) & 1u) Test(*t->collider, obj, obj->getWorldTransform());
      return true;
    }
    const BodyState& b = *t->body;
    for (ColliderState* c : b.colliders)
      if ((mask >> c->owner->gameObject().layer()) & 1u)
        Test(*c, obj, b.compound ? obj->getWorldTransform() * c->local : obj->getWorldTransform());
    return true;
  }

  void Test(ColliderState& c, const btCollisionObject* obj, const btTransform& pose) {
    if (Inside(c, pose, from)) return;  // a ray that starts inside a collider ignores it
    const btVector3 o = pose.invXform(from);
    const btVector3 d = pose.getBasis().transpose() * (to - from);
    btScalar t = best;
    btVector3 n(0, 0, 0);
    switch (c.kind) {
      case ShapeKind::Box: {
        btScalar lo = 0, hi = best;
        for (int i = 0; i < 3; ++i) {
          const btScalar h = c.halfExtents[i];
          if (std::abs(d[i]) < 1e-12f) {
            if (std::abs(o[i]) > h) return;
            continue;
          }
          btScalar t1 = (-h - o[i]) / d[i], t2 = (h - o[i]) / d[i];
          btScalar side = -1;
          if (t1 > t2) std::swap(t1, t2), side = 1;
          if (t1 > lo) {
            lo = t1;
            n = btVector3(0, 0, 0);
            n[i] = side;
          }
          hi = std::min(hi, t2);
          if (lo > hi) return;
        }
        t = lo;
        break;
      }
      case ShapeKind::Sphere: {
        const btScalar a = d.length2(), b = o.dot(d), k = o.length2() - c.radius * c.radius;
        const btScalar disc = b * b - a * k;
        if (disc < 0 || a <= 0) return;
        t = (-b - std::sqrt(disc)) / a;
        if (t < 0) return;
        n = (o + d * t).normalized();
        break;
      }
      case ShapeKind::Capsule: {
        btCollisionWorld::ClosestRayResultCallback cb(from, to);
        btCollisionWorld::rayTestSingle(btTransform(btQuaternion::getIdentity(), from),
                                        btTransform(btQuaternion::getIdentity(), to),
                                        const_cast<btCollisionObject*>(obj), c.shape.get(), pose, cb);
        if (!cb.hasHit()) return;
        t = cb.m_closestHitFraction;
        n = pose.getBasis().transpose() * cb.m_hitNormalWorld;
        break;
      }
      case ShapeKind::Mesh: {
        bool gridHit = false;
        btScalar gridBest = best;
        if (c.grid.Raycast(c.meshVertices, c.meshIndices, o, d, gridBest, n, gridHit)) {
          if (!gridHit) return;
          t = gridBest;
          break;
        }
        MeshRay cb(o, o + d, best);
        static_cast<btBvhTriangleMeshShape*>(c.shape.get())->performRaycast(&cb, o, o + d);
        if (cb.m_hitFraction >= best) return;
        t = cb.m_hitFraction;
        n = cb.normal;
        break;
      }
    }
    if (t >= best) return;
    best = t;
    hit = &c;
    normal = pose.getBasis() * n;
  }

  const PhysicsWorld& world;
  btVector3 from, to;
  uint32_t mask;
  btScalar best = 1;
  ColliderState* hit = nullptr;
  btVector3 normal{0, 0, 0};
};
}  // namespace

std::optional<RaycastHit> PhysicsWorld::Raycast(const glm::vec3& origin, const glm::vec3& dir, float length, int mask) {
  const float len2 = glm::dot(dir, dir);
  if (!(len2 > 0) || !(length > 0)) return std::nullopt;
  SyncForQuery();
  const glm::vec3 d = dir / std::sqrt(len2);
  const float reach = std::min(length, 1e5f);
  const btVector3 from = Bt(origin), to = Bt(origin + d * reach);
  RayQuery q(*this, from, to, mask);
  broadphase_->rayTest(from, to, q);
  if (!q.hit) return std::nullopt;
  RaycastHit h;
  h.collider = q.hit->owner;
  h.gameObject = &h.collider->gameObject();
  h.rigidbody = q.hit->body ? q.hit->body->owner : nullptr;
  h.tag = h.gameObject->tag;
  h.distance = q.best * reach;
  h.point = origin + d * h.distance;
  h.normal = glm::normalize(Glm(q.normal));
  return h;
}

std::pair<glm::vec3, glm::vec3> PhysicsWorld::Bounds(const Collider& owner) {
  const ColliderState* c = owner.state_;
  if (!c) return {};
  SyncForQuery();
  btVector3 lo, hi;
  if (c->inWorld) {
    c->object->getCollisionShape()->getAabb(c->object->getWorldTransform(), lo, hi);
  } else if (c->body && c->childIndex >= 0) {
    c->shape->getAabb(c->body->rb->getWorldTransform() * (c->body->compound ? c->local : btTransform::getIdentity()), lo, hi);
  } else {
    return {};
  }
  return {Glm(lo), Glm(hi)};
}

void PhysicsWorld::SetGravity(const glm::vec3& g) {
  gravity = g;
  for (auto& b : bodies_) {
    b->gravityApplied = false;
    b->rb->activate(true);
  }
}

void PhysicsWorld::Clear() {
  // Components remove themselves as they go; anything left over is dropped here.
  while (!bodies_.empty()) RemoveBody(*bodies_.back()->owner);
  while (!colliders_.empty()) RemoveCollider(*colliders_.back()->owner);
  touching_.clear();
  previous_.clear();
  events_.clear();
  gravity = glm::vec3(0, -9.81f, 0);
  queriesHitTriggers = false;
  for (auto& m : layerMask) m = ~0u;
  structureDirty_ = true;
}

}  // namespace tl::physics
