/*
 * Connects collider and rigidbody components to the shared PhysicsWorld and passes velocity, force
 * and torque calls on to Bullet. Awake installs physics, enabling adds the component to the world
 * and disabling takes it out. The state_ pointer marks whether there is a live world entry;
 * without one, velocities are kept in pending fields and read back from there. Copy constructors
 * carry over settings but neither state_ nor pending motion.
 */
#include "engine/log/Log.h"
#include "engine/physics/Physics.h"
#include "engine/physics/PhysicsWorld.h"

namespace tl {

using physics::PhysicsWorld;

namespace {
btVector3 Bt(const glm::vec3& v) { return {v.x, v.y, v.z}; }
glm::vec3 Glm(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
}  // namespace

// ---- colliders ---------------------------------------------------------------------

Collider::Collider(const Collider& other) : Component(other), isTrigger(other.isTrigger) {}

// Removal is skipped when state_ is null, so a collider with no world entry makes no call here.
Collider::~Collider() {
  if (state_) PhysicsWorld::Get().RemoveCollider(*this);
}

void Collider::Awake() { Physics::Install(); }
void Collider::OnEnable() { PhysicsWorld::Get().AddCollider(*this); }
void Collider::OnDisable() { PhysicsWorld::Get().RemoveCollider(*this); }
void Collider::ShapeChanged() { PhysicsWorld::Get().ShapeChanged(*this); }

Rigidbody* Collider::attachedRigidbody() const {
  // Null both for a collider outside the world and for one whose state has no body.
  return state_ && state_->body ? state_->body->owner : nullptr;
}

std::pair<glm::vec3, glm::vec3> Collider::bounds() const { return PhysicsWorld::Get().Bounds(*this); }

// Returns an empty string for a usable mesh, otherwise the first problem found. Seven indices fail
// because 7 % 3 is 1; with 4 vertices, index 3 passes and 4 fails. An empty mesh passes.
std::string CheckMesh(const TriangleMesh& m) {
  if (m.indices.size() % 3 != 0)
    return fmt::format("{} indices is not a whole number of triangles", m.indices.size());
  for (size_t i = 0; i < m.indices.size(); ++i)
    if (m.indices[i] < 0 || size_t(m.indices[i]) >= m.vertices.size())
      return fmt::format("index {} ({}) is out of range for {} vertices", i, m.indices[i], m.vertices.size());
  return {};
}

// A rejected mesh replaces the previous one with an empty mesh, and the version still goes up.
void MeshCollider::SetMesh(TriangleMesh m) {
  if (std::string why = CheckMesh(m); !why.empty()) {
    Log::Error("MeshCollider on \"{}\": {}; the collider is left empty", gameObject().path(), why);
    m = {};
  }
  mesh = std::move(m);
  ++meshVersion_;
  ShapeChanged();
}

// ---- bodies ------------------------------------------------------------------------

Rigidbody::Rigidbody(const Rigidbody& o)
    : Component(o),
      mass(o.mass),
      drag(o.drag),
      angularDrag(o.angularDrag),
      useGravity(o.useGravity),
      isKinematic(o.isKinematic),
      centerOfMass(o.centerOfMass),
      collisionDetectionMode(o.collisionDetectionMode),
      constraints(o.constraints) {}

Rigidbody::~Rigidbody() {
  if (state_) PhysicsWorld::Get().RemoveBody(*this);
}

void Rigidbody::Awake() { Physics::Install(); }
void Rigidbody::OnEnable() { PhysicsWorld::Get().AddBody(*this); }
void Rigidbody::OnDisable() { PhysicsWorld::Get().RemoveBody(*this); }

glm::vec3 Rigidbody::velocity() const {
  return state_ ? Glm(state_->rb->getLinearVelocity()) : pendingVelocity_;
}
glm::vec3 Rigidbody::angularVelocity() const {
  return state_ ? Glm(state_->rb->getAngularVelocity()) : pendingAngular_;
}

void Rigidbody::SetVelocity(const glm::vec3& v) {
  PhysicsWorld::Get().ApplySettings(*this);
  if (!state_) {
    pendingVelocity_ = v;
    return;
  }
  state_->rb->setLinearVelocity(Bt(v));
  // Setting a velocity does not wake a sleeping Bullet body, so without this the new value would
  // not move it.
  if (!isKinematic) state_->rb->activate(true);
}

void Rigidbody::SetAngularVelocity(const glm::vec3& w) {
  PhysicsWorld::Get().ApplySettings(*this);
  if (!state_) {
    pendingAngular_ = w;
    return;
  }
  state_->rb->setAngularVelocity(Bt(w));
  if (!isKinematic) state_->rb->activate(true);
}

void Rigidbody::AddForce(const glm::vec3& v, ForceKind mode) {
  PhysicsWorld::Get().ApplySettings(*this);
  // The floor keeps v / m finite when mass is zero or negative.
  const float m = std::max(mass, 1e-4f);
  // Outside the world, impulses and velocity changes add up in pendingVelocity_, while continuous
  // forces are dropped. Kinematic bodies ignore every mode.
  if (!state_ || state_->isKinematic) {
    if (!state_ && mode == ForceKind::Impulse) pendingVelocity_ += v / m;
    if (!state_ && mode == ForceKind::VelocityChange) pendingVelocity_ += v;
    return;
  }
  btRigidBody& rb = *state_->rb;
  switch (mode) {
    case ForceKind::Force:
      rb.applyCentralForce(Bt(v));
      break;
    // Bullet divides force by mass, so scaling first cancels it: mass 2 and acceleration 3 give
    // force 6, and 6 / 2 is 3 again.
    case ForceKind::Acceleration:
      rb.applyCentralForce(Bt(v * m));
      break;
    case ForceKind::Impulse:
      rb.applyCentralImpulse(Bt(v));
      break;
    case ForceKind::VelocityChange:
      rb.applyCentralImpulse(Bt(v * m));
      break;
  }
  rb.activate(true);
}

void Rigidbody::AddTorque(const glm::vec3& v, ForceKind mode) {
  PhysicsWorld::Get().ApplySettings(*this);
  // Unlike AddForce, nothing is saved for later: torque without a live body is lost.
  if (!state_ || state_->isKinematic) return;
  btRigidBody& rb = *state_->rb;
  switch (mode) {
    case ForceKind::Force:
      rb.applyTorque(Bt(v));
      break;
    case ForceKind::Impulse:
      rb.applyTorqueImpulse(Bt(v));
      break;
    // Acceleration modes scale by the inertia tensor.
    case ForceKind::Acceleration:
      rb.applyTorque(rb.getInvInertiaTensorWorld().inverse() * Bt(v));
      break;
    case ForceKind::VelocityChange:
      rb.applyTorqueImpulse(rb.getInvInertiaTensorWorld().inverse() * Bt(v));
      break;
  }
  rb.activate(true);
}

// A body merely waiting to be deactivated still counts as awake, as does one outside the world.
bool Rigidbody::IsSleeping() const { return state_ && state_->rb->getActivationState() == ISLAND_SLEEPING; }
void Rigidbody::WakeUp() {
  if (state_) state_->rb->activate(true);
}

// Uses the transform, not Bullet's body, so it also works outside the world; scale is not applied
// to the offset.
glm::vec3 Rigidbody::worldCenterOfMass() const {
  return transform().position() + transform().rotation() * centerOfMass;
}

}  // namespace tl
