// Contact rows set up for the solver, a tenth of a race step. Bullet's set-up serves every
// option (rolling friction, friction anchors, two or cached friction directions, contact
// stiffness) and works a point through several calls that fetch the same bodies again. The
// world uses none of those options, so its manifolds get their rows here, inline, with each
// product and sum of Bullet's in the same order: the same rows bit for bit. A manifold or a
// solver mode that needs any other option goes to Bullet's own set-up.
#include "engine/physics/ContactSolver.h"

namespace tl::physics {
namespace {

// Solver modes that change the friction rows; ours build Bullet's default single direction.
constexpr int kOtherFrictionModes = SOLVER_USE_2_FRICTION_DIRECTIONS |
                                    SOLVER_ENABLE_FRICTION_DIRECTION_CACHING |
                                    SOLVER_DISABLE_VELOCITY_DEPENDENT_FRICTION_DIRECTION;
// Per-point settings that change the contact or friction row.
constexpr int kOtherPointFlags = BT_CONTACT_FLAG_HAS_CONTACT_CFM | BT_CONTACT_FLAG_HAS_CONTACT_ERP |
                                 BT_CONTACT_FLAG_CONTACT_STIFFNESS_DAMPING | BT_CONTACT_FLAG_FRICTION_ANCHOR;

bool SetsUpOurRows(const btContactSolverInfo& info) {
  return (info.m_solverMode & SOLVER_USE_WARMSTARTING) && !(info.m_solverMode & kOtherFrictionModes);
}

bool SetsUpOurRows(const btPersistentManifold& m) {
  if (m.getBody0()->hasAnisotropicFriction() || m.getBody1()->hasAnisotropicFriction()) return false;
  for (int i = 0; i < m.getNumContacts(); ++i) {
    const btManifoldPoint& p = m.getContactPoint(i);
    if (p.m_combinedRollingFriction > 0 || (p.m_contactPointFlags & kOtherPointFlags)) return false;
  }
  return true;
}

// One body of a manifold as its rows read it, fetched once for all its points.
struct RowBody {
  RowBody(btSolverBody& s, const btCollisionObject& object)
      : solver(s),
        rb(s.m_originalBody),
        origin(object.getWorldTransform().getOrigin()),
        // Bullet adds the step's external impulses only for a body, zero for the static world.
        linear(s.m_linearVelocity + (rb ? s.m_externalForceImpulse : btVector3(0, 0, 0))),
        angular(s.m_angularVelocity + (rb ? s.m_externalTorqueImpulse : btVector3(0, 0, 0))) {}

  /// The velocity at `arm` from the body's centre before this step's impulses.
  btVector3 VelocityAt(const btVector3& arm) const {
    return rb ? linear + angular.cross(arm) : btVector3(0, 0, 0);
  }

  btSolverBody& solver;
  const btRigidBody* rb;  // none for the static world
  btVector3 origin;
  btVector3 linear;   // velocity plus the step's external impulse
  btVector3 angular;  // likewise
};

// Bullet's restitution curve: none below the velocity threshold, none when separating.
btScalar Restitution(btScalar relVel, btScalar restitution, btScalar threshold) {
  if (btFabs(relVel) < threshold) return 0;
  const btScalar r = restitution * -relVel;
  return r <= btScalar(0) ? btScalar(0) : r;
}

// The friction row along `axis` for a point (Bullet's setupFrictionConstraint, no anchor, no
// target velocity, no slip).
void SetUpFriction(btSolverConstraint& f, const btVector3& axis, const RowBody& a, const RowBody& b,
                   const btVector3& rel1, const btVector3& rel2, btScalar friction, btScalar relaxation) {
  f.m_friction = friction;
  f.m_originalContactPoint = nullptr;
  f.m_appliedImpulse = 0.f;
  f.m_appliedPushImpulse = 0.f;
  if (a.rb) {
    f.m_contactNormal1 = axis;
    f.m_relpos1CrossNormal = rel1.cross(f.m_contactNormal1);
    f.m_angularComponentA =
        a.rb->getInvInertiaTensorWorld() * f.m_relpos1CrossNormal * a.rb->getAngularFactor();
  } else {
    f.m_contactNormal1.setZero();
    f.m_relpos1CrossNormal.setZero();
    f.m_angularComponentA.setZero();
  }
  if (b.rb) {
    f.m_contactNormal2 = -axis;
    f.m_relpos2CrossNormal = rel2.cross(f.m_contactNormal2);
    f.m_angularComponentB =
        b.rb->getInvInertiaTensorWorld() * f.m_relpos2CrossNormal * b.rb->getAngularFactor();
  } else {
    f.m_contactNormal2.setZero();
    f.m_relpos2CrossNormal.setZero();
    f.m_angularComponentB.setZero();
  }
  btScalar denomA = 0.f, denomB = 0.f;
  if (a.rb) denomA = a.rb->getInvMass() + axis.dot(f.m_angularComponentA.cross(rel1));
  if (b.rb) denomB = b.rb->getInvMass() + axis.dot((-f.m_angularComponentB).cross(rel2));
  f.m_jacDiagABInv = relaxation / (denomA + denomB);

  const btVector3 zero(0, 0, 0);
  const btScalar velA = f.m_contactNormal1.dot(a.rb ? a.linear : zero) +
                        f.m_relpos1CrossNormal.dot(a.rb ? a.solver.m_angularVelocity : zero);
  const btScalar velB = f.m_contactNormal2.dot(b.rb ? b.linear : zero) +
                        f.m_relpos2CrossNormal.dot(b.rb ? b.solver.m_angularVelocity : zero);
  const btScalar relVel = velA + velB;
  const btScalar velocityError = btScalar(0) - relVel;
  const btScalar penetrationImpulse = 0;
  f.m_rhs = penetrationImpulse + velocityError * f.m_jacDiagABInv;
  f.m_rhsPenetration = 0.f;
  f.m_cfm = 0;
  f.m_lowerLimit = -f.m_friction;
  f.m_upperLimit = f.m_friction;
}

}  // namespace

void ContactSolver::convertContacts(btPersistentManifold** manifolds, int numManifolds,
                                    const btContactSolverInfo& info) {
  if (!SetsUpOurRows(info))
    return btSequentialImpulseConstraintSolver::convertContacts(manifolds, numManifolds, info);
  for (int i = 0; i < numManifolds; ++i) {
    if (SetsUpOurRows(*manifolds[i]))
      SetUpRows(*manifolds[i], info);
    else
      convertContact(manifolds[i], info);
  }
}

// Bullet's convertContact, setupContactConstraint and friction set-up for one manifold, in
// their order: the contact row (its warm start applied to the bodies), then its friction row.
void ContactSolver::SetUpRows(btPersistentManifold& m, const btContactSolverInfo& info) {
  const btCollisionObject& objectA = *m.getBody0();
  const btCollisionObject& objectB = *m.getBody1();
  const int idA = getOrInitSolverBody(const_cast<btCollisionObject&>(objectA), info.m_timeStep);
  const int idB = getOrInitSolverBody(const_cast<btCollisionObject&>(objectB), info.m_timeStep);
  btSolverBody& solverA = m_tmpSolverBodyPool[idA];
  btSolverBody& solverB = m_tmpSolverBodyPool[idB];
  if (solverA.m_invMass.fuzzyZero() && solverB.m_invMass.fuzzyZero()) return;  // static against static
  const RowBody a(solverA, objectA), b(solverB, objectB);

  const btScalar relaxation = info.m_sor;
  const btScalar invTimeStep = btScalar(1) / info.m_timeStep;
  const btScalar cfm = info.m_globalCfm * invTimeStep;
  const btScalar erp = info.m_erp2;
  const btVector3 zero(0, 0, 0);
  for (int j = 0; j < m.getNumContacts(); ++j) {
    btManifoldPoint& cp = m.getContactPoint(j);
    if (!(cp.getDistance() <= m.getContactProcessingThreshold())) continue;

    const int contactIndex = m_tmpSolverContactConstraintPool.size();
    btSolverConstraint& c = m_tmpSolverContactConstraintPool.expandNonInitializing();
    c.m_solverBodyIdA = idA;
    c.m_solverBodyIdB = idB;
    c.m_originalContactPoint = &cp;
    const btVector3 rel1 = cp.getPositionWorldOnA() - a.origin;
    const btVector3 rel2 = cp.getPositionWorldOnB() - b.origin;
    // The relative velocity before impulses picks the friction direction.
    const btVector3 vel = a.VelocityAt(rel1) - b.VelocityAt(rel2);
    const btVector3& n = cp.m_normalWorldOnB;
    const btScalar slideVel = n.dot(vel);

    const btVector3 torqueA = rel1.cross(n);
    c.m_angularComponentA =
        a.rb ? a.rb->getInvInertiaTensorWorld() * torqueA * a.rb->getAngularFactor() : zero;
    const btVector3 torqueB = rel2.cross(n);
    c.m_angularComponentB =
        b.rb ? b.rb->getInvInertiaTensorWorld() * -torqueB * b.rb->getAngularFactor() : zero;
    btScalar denomA = 0.f, denomB = 0.f;
    if (a.rb) denomA = a.rb->getInvMass() + n.dot(c.m_angularComponentA.cross(rel1));
    if (b.rb) denomB = b.rb->getInvMass() + n.dot((-c.m_angularComponentB).cross(rel2));
    c.m_jacDiagABInv = relaxation / (denomA + denomB + cfm);
    if (a.rb) {
      c.m_contactNormal1 = n;
      c.m_relpos1CrossNormal = torqueA;
    } else {
      c.m_contactNormal1.setZero();
      c.m_relpos1CrossNormal.setZero();
    }
    if (b.rb) {
      c.m_contactNormal2 = -n;
      c.m_relpos2CrossNormal = -torqueB;
    } else {
      c.m_contactNormal2.setZero();
      c.m_relpos2CrossNormal.setZero();
    }

    // Restitution reads the bodies' own velocities, without the step's external impulses.
    const btVector3 bodyVel = (a.rb ? a.rb->getVelocityInLocalPoint(rel1) : zero) -
                              (b.rb ? b.rb->getVelocityInLocalPoint(rel2) : zero);
    c.m_friction = cp.m_combinedFriction;
    const btScalar restitution =
        Restitution(n.dot(bodyVel), cp.m_combinedRestitution, info.m_restitutionVelocityThreshold);

    c.m_appliedImpulse = cp.m_appliedImpulse * info.m_warmstartingFactor;
    if (a.rb)
      solverA.internalApplyImpulse(c.m_contactNormal1 * solverA.internalGetInvMass(), c.m_angularComponentA,
                                   c.m_appliedImpulse);
    if (b.rb)
      solverB.internalApplyImpulse(-c.m_contactNormal2 * solverB.internalGetInvMass(), -c.m_angularComponentB,
                                   -(btScalar)c.m_appliedImpulse);
    c.m_appliedPushImpulse = 0.f;

    const btScalar relVel = (c.m_contactNormal1.dot(a.linear) + c.m_relpos1CrossNormal.dot(a.angular)) +
                            (c.m_contactNormal2.dot(b.linear) + c.m_relpos2CrossNormal.dot(b.angular));
    const btScalar penetration = cp.getDistance() + info.m_linearSlop;
    btScalar positionalError = 0.f;
    btScalar velocityError = restitution - relVel;
    if (penetration > 0)
      velocityError -= penetration * invTimeStep;
    else
      positionalError = -penetration * erp * invTimeStep;
    const btScalar penetrationImpulse = positionalError * c.m_jacDiagABInv;
    const btScalar velocityImpulse = velocityError * c.m_jacDiagABInv;
    if (!info.m_splitImpulse || penetration > info.m_splitImpulsePenetrationThreshold) {
      c.m_rhs = penetrationImpulse + velocityImpulse;
      c.m_rhsPenetration = 0.f;
    } else {
      c.m_rhs = velocityImpulse;
      c.m_rhsPenetration = penetrationImpulse;
    }
    c.m_cfm = cfm * c.m_jacDiagABInv;
    c.m_lowerLimit = 0;
    c.m_upperLimit = 1e10f;

    // One friction row along the sliding direction, or any direction across the normal when
    // the point barely slides; the direction stays on the point as Bullet leaves it.
    c.m_frictionIndex = m_tmpSolverContactFrictionConstraintPool.size();
    cp.m_lateralFrictionDir1 = vel - n * slideVel;
    const btScalar slide2 = cp.m_lateralFrictionDir1.length2();
    if (slide2 > SIMD_EPSILON)
      cp.m_lateralFrictionDir1 *= 1.f / btSqrt(slide2);
    else
      btPlaneSpace1(n, cp.m_lateralFrictionDir1, cp.m_lateralFrictionDir2);
    btSolverConstraint& f = m_tmpSolverContactFrictionConstraintPool.expandNonInitializing();
    f.m_frictionIndex = contactIndex;
    f.m_solverBodyIdA = idA;
    f.m_solverBodyIdB = idB;
    SetUpFriction(f, cp.m_lateralFrictionDir1, a, b, rel1, rel2, cp.m_combinedFriction, relaxation);
  }
}

}  // namespace tl::physics
