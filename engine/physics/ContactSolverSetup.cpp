// Contact rows set up for the solver, a tenth of a race step. Bullet's set-up serves every
// option (rolling friction, friction anchors, two or cached friction directions, contact
// stiffness) and works a point through several calls that fetch the same bodies again. The
// world uses none of those options, so its manifolds get their rows here, inline, with each
// product and sum of Bullet's in the same order: the same rows bit for bit. A manifold or a
// solver mode that needs any other option goes to Bullet's own set-up.
#include "engine/physics/ContactSolver.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Three-vectors on four lanes where the hardware has them. Each operation is Bullet's own,
// lane by lane, and every sum runs x + y + z as its scalar code does, so the bits are the same.
#if defined(__SSE2__)
struct Lanes {
  __m128 m;
};
Lanes L(const btVector3& v) { return {_mm_loadu_ps(&v[0])}; }
Lanes L(btScalar s) { return {_mm_set1_ps(s)}; }
Lanes Zero() { return {_mm_setzero_ps()}; }
// Stores x, y, z and a zero fourth lane, as Bullet's vectors built from three numbers have.
void Store(btVector3& v, Lanes a) {
  _mm_storeu_ps(&v[0], _mm_and_ps(a.m, _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1))));
}
Lanes operator+(Lanes a, Lanes b) { return {_mm_add_ps(a.m, b.m)}; }
Lanes operator-(Lanes a, Lanes b) { return {_mm_sub_ps(a.m, b.m)}; }
Lanes operator*(Lanes a, Lanes b) { return {_mm_mul_ps(a.m, b.m)}; }
Lanes operator-(Lanes a) { return {_mm_xor_ps(a.m, _mm_set1_ps(-0.f))}; }
template <int kX, int kY, int kZ>
__m128 Swizzle(__m128 a) {
  return _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, kZ, kY, kX));
}
Lanes Cross(Lanes a, Lanes b) {
  return {_mm_sub_ps(_mm_mul_ps(Swizzle<1, 2, 0>(a.m), Swizzle<2, 0, 1>(b.m)),
                     _mm_mul_ps(Swizzle<2, 0, 1>(a.m), Swizzle<1, 2, 0>(b.m)))};
}
btScalar Dot(Lanes a, Lanes b) {
  const __m128 p = _mm_mul_ps(a.m, b.m);
  return _mm_cvtss_f32(_mm_add_ss(_mm_add_ss(p, Swizzle<1, 1, 1>(p)), _mm_movehl_ps(p, p)));
}
// A matrix by columns, so that row i dot v, (m[i][0] v.x + m[i][1] v.y) + m[i][2] v.z, runs
// on lane i.
struct Columns {
  explicit Columns(const btMatrix3x3& m) {
    __m128 r0 = L(m[0]).m, r1 = L(m[1]).m, r2 = L(m[2]).m, r3 = _mm_setzero_ps();
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    c[0] = {r0}, c[1] = {r1}, c[2] = {r2};
  }
  Lanes operator*(Lanes v) const {
    return c[0] * Lanes{Swizzle<0, 0, 0>(v.m)} + c[1] * Lanes{Swizzle<1, 1, 1>(v.m)} +
           c[2] * Lanes{Swizzle<2, 2, 2>(v.m)};
  }
  Lanes c[3];
};
#else
// Its own type here too, so that its functions never meet another file's on plain vectors
// in a unity build.
struct Lanes {
  btVector3 m;
};
Lanes L(const btVector3& v) { return {v}; }
Lanes L(btScalar s) { return {btVector3(s, s, s)}; }
Lanes Zero() { return {btVector3(0, 0, 0)}; }
void Store(btVector3& v, const Lanes& a) { v = a.m; }
Lanes operator+(const Lanes& a, const Lanes& b) { return {a.m + b.m}; }
Lanes operator-(const Lanes& a, const Lanes& b) { return {a.m - b.m}; }
Lanes operator*(const Lanes& a, const Lanes& b) { return {a.m * b.m}; }
Lanes operator-(const Lanes& a) { return {-a.m}; }
Lanes Cross(const Lanes& a, const Lanes& b) { return {a.m.cross(b.m)}; }
btScalar Dot(const Lanes& a, const Lanes& b) { return a.m.dot(b.m); }
struct Columns {
  explicit Columns(const btMatrix3x3& matrix) : m(matrix) {}
  Lanes operator*(const Lanes& v) const { return {m * v.m}; }
  btMatrix3x3 m;
};
#endif

// One body of a manifold as its rows read it, fetched once for all its points. Without a body
// (the static world) Bullet's fixed solver body stands in, whose velocities are zero.
struct RowBody {
  RowBody(btSolverBody& s, int solverId, const btCollisionObject& object)
      : solver(s),
        id(solverId),
        rb(s.m_originalBody),
        origin(L(object.getWorldTransform().getOrigin())),
        // Bullet adds the step's external impulses only for a body.
        linear(L(s.m_linearVelocity) + (rb ? L(s.m_externalForceImpulse) : Zero())),
        angular(L(s.m_angularVelocity) + (rb ? L(s.m_externalTorqueImpulse) : Zero())),
        solverAngular(L(s.m_angularVelocity)),
        invInertia(rb ? rb->getInvInertiaTensorWorld() : btMatrix3x3::getIdentity()),
        angularFactor(rb ? L(rb->getAngularFactor()) : Zero()),
        bodyLinear(rb ? L(rb->getLinearVelocity()) : Zero()),
        bodyAngular(rb ? L(rb->getAngularVelocity()) : Zero()),
        invMass(rb ? rb->getInvMass() : 0) {}

  /// The velocity at `arm` from the body's centre before this step's impulses.
  Lanes VelocityAt(Lanes arm) const { return linear + Cross(angular, arm); }
  /// The body's own velocity at `arm`, without the step's external impulses.
  Lanes BodyVelocityAt(Lanes arm) const { return bodyLinear + Cross(bodyAngular, arm); }
  /// Bullet's warm start (internalApplyImpulse) of `impulse` along `linear` and `angular`.
  void Push(Lanes linearComponent, Lanes angularComponent, btScalar impulse) const {
    const Lanes dv = linearComponent * L(impulse) * L(solver.m_linearFactor);
    const Lanes dw = angularComponent * (L(impulse) * L(solver.m_angularFactor));
    Store(solver.m_deltaLinearVelocity, L(solver.m_deltaLinearVelocity) + dv);
    Store(solver.m_deltaAngularVelocity, L(solver.m_deltaAngularVelocity) + dw);
  }

  btSolverBody& solver;
  int id;                 // in the solver's body pool
  const btRigidBody* rb;  // none for the static world
  Lanes origin;
  Lanes linear;   // velocity plus the step's external impulse
  Lanes angular;  // likewise
  Lanes solverAngular;
  Columns invInertia;
  Lanes angularFactor;
  Lanes bodyLinear, bodyAngular;  // the body's own, for restitution
  btScalar invMass;
};

// Bullet's restitution curve: none below the velocity threshold, none when separating.
btScalar Restitution(btScalar relVel, btScalar restitution, btScalar threshold) {
  if (btFabs(relVel) < threshold) return 0;
  const btScalar r = restitution * -relVel;
  return r <= btScalar(0) ? btScalar(0) : r;
}

// The friction row along `axis` for a point (Bullet's setupFrictionConstraint, no anchor, no
// target velocity, no slip). kStaticB as for SetUpPoints.
template <bool kStaticB>
void SetUpFriction(btSolverConstraint& f, Lanes axis, const RowBody& a, const RowBody& b, Lanes rel1,
                   Lanes rel2, btScalar friction, btScalar relaxation) {
  const bool bodyA = a.rb, bodyB = !kStaticB && b.rb;
  f.m_friction = friction;
  f.m_originalContactPoint = nullptr;
  f.m_appliedImpulse = 0.f;
  f.m_appliedPushImpulse = 0.f;
  const Lanes normal1 = bodyA ? axis : Zero();
  const Lanes arm1 = bodyA ? Cross(rel1, normal1) : Zero();
  const Lanes angular1 = bodyA ? a.invInertia * arm1 * a.angularFactor : Zero();
  const Lanes normal2 = bodyB ? -axis : Zero();
  const Lanes arm2 = bodyB ? Cross(rel2, normal2) : Zero();
  const Lanes angular2 = bodyB ? b.invInertia * arm2 * b.angularFactor : Zero();
  Store(f.m_contactNormal1, normal1);
  Store(f.m_relpos1CrossNormal, arm1);
  Store(f.m_angularComponentA, angular1);
  Store(f.m_contactNormal2, normal2);
  Store(f.m_relpos2CrossNormal, arm2);
  Store(f.m_angularComponentB, angular2);
  btScalar denomA = 0.f, denomB = 0.f;
  if (bodyA) denomA = a.invMass + Dot(axis, Cross(angular1, rel1));
  if (bodyB) denomB = b.invMass + Dot(axis, Cross(-angular2, rel2));
  f.m_jacDiagABInv = relaxation / (denomA + denomB);

  // Without a body Bullet dots zero normals with zero velocities: +0.
  const btScalar velA = bodyA ? Dot(normal1, a.linear) + Dot(arm1, a.solverAngular) : btScalar(0);
  const btScalar velB = bodyB ? Dot(normal2, b.linear) + Dot(arm2, b.solverAngular) : btScalar(0);
  const btScalar relVel = velA + velB;
  const btScalar velocityError = btScalar(0) - relVel;
  const btScalar penetrationImpulse = 0;
  f.m_rhs = penetrationImpulse + velocityError * f.m_jacDiagABInv;
  f.m_rhsPenetration = 0.f;
  f.m_cfm = 0;
  f.m_lowerLimit = -f.m_friction;
  f.m_upperLimit = f.m_friction;
}

// The rows of a manifold's points, in Bullet's order: each contact row (its warm start applied
// to the bodies), then its friction row. kStaticB when the second object is the static world
// (the road under a car): half the products are then known zeros and left out.
template <bool kStaticB>
void SetUpPoints(btPersistentManifold& m, const btContactSolverInfo& info, const RowBody& a, const RowBody& b,
                 btConstraintArray& contacts, btConstraintArray& frictions) {
  const bool bodyA = a.rb, bodyB = !kStaticB && b.rb;
  const btScalar relaxation = info.m_sor;
  const btScalar invTimeStep = btScalar(1) / info.m_timeStep;
  const btScalar cfm = info.m_globalCfm * invTimeStep;
  const btScalar erp = info.m_erp2;
  for (int j = 0; j < m.getNumContacts(); ++j) {
    btManifoldPoint& cp = m.getContactPoint(j);
    if (!(cp.getDistance() <= m.getContactProcessingThreshold())) continue;

    const int contactIndex = contacts.size();
    btSolverConstraint& c = contacts.expandNonInitializing();
    c.m_solverBodyIdA = a.id;
    c.m_solverBodyIdB = b.id;
    c.m_originalContactPoint = &cp;
    const Lanes rel1 = L(cp.getPositionWorldOnA()) - a.origin;
    const Lanes rel2 = L(cp.getPositionWorldOnB()) - b.origin;
    // The relative velocity before impulses picks the friction direction.
    const Lanes vel = (bodyA ? a.VelocityAt(rel1) : Zero()) - (bodyB ? b.VelocityAt(rel2) : Zero());
    const Lanes n = L(cp.m_normalWorldOnB);
    const btScalar slideVel = Dot(n, vel);

    const Lanes torqueA = Cross(rel1, n);
    const Lanes angularA = bodyA ? a.invInertia * torqueA * a.angularFactor : Zero();
    const Lanes torqueB = Cross(rel2, n);
    const Lanes angularB = bodyB ? b.invInertia * -torqueB * b.angularFactor : Zero();
    Store(c.m_angularComponentA, angularA);
    Store(c.m_angularComponentB, angularB);
    btScalar denomA = 0.f, denomB = 0.f;
    if (bodyA) denomA = a.invMass + Dot(n, Cross(angularA, rel1));
    if (bodyB) denomB = b.invMass + Dot(n, Cross(-angularB, rel2));
    c.m_jacDiagABInv = relaxation / (denomA + denomB + cfm);
    const Lanes normal1 = bodyA ? n : Zero(), arm1 = bodyA ? torqueA : Zero();
    const Lanes normal2 = bodyB ? -n : Zero(), arm2 = bodyB ? -torqueB : Zero();
    Store(c.m_contactNormal1, normal1);
    Store(c.m_relpos1CrossNormal, arm1);
    Store(c.m_contactNormal2, normal2);
    Store(c.m_relpos2CrossNormal, arm2);

    // Restitution reads the bodies' own velocities, without the step's external impulses.
    c.m_friction = cp.m_combinedFriction;
    const Lanes bodyVel =
        (bodyA ? a.BodyVelocityAt(rel1) : Zero()) - (bodyB ? b.BodyVelocityAt(rel2) : Zero());
    const btScalar restitution =
        Restitution(Dot(n, bodyVel), cp.m_combinedRestitution, info.m_restitutionVelocityThreshold);

    c.m_appliedImpulse = cp.m_appliedImpulse * info.m_warmstartingFactor;
    if (bodyA) a.Push(normal1 * L(a.solver.internalGetInvMass()), angularA, c.m_appliedImpulse);
    if (bodyB) b.Push(-normal2 * L(b.solver.internalGetInvMass()), -angularB, -(btScalar)c.m_appliedImpulse);
    c.m_appliedPushImpulse = 0.f;

    // Without a body Bullet dots zero normals with zero velocities: +0.
    const btScalar relVel = (bodyA ? Dot(normal1, a.linear) + Dot(arm1, a.angular) : btScalar(0)) +
                            (bodyB ? Dot(normal2, b.linear) + Dot(arm2, b.angular) : btScalar(0));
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
    c.m_frictionIndex = frictions.size();
    const Lanes slide = vel - n * L(slideVel);
    const btScalar slide2 = Dot(slide, slide);
    if (slide2 > SIMD_EPSILON)
      Store(cp.m_lateralFrictionDir1, slide * L(1.f / btSqrt(slide2)));
    else
      btPlaneSpace1(cp.m_normalWorldOnB, cp.m_lateralFrictionDir1, cp.m_lateralFrictionDir2);
    btSolverConstraint& f = frictions.expandNonInitializing();
    f.m_frictionIndex = contactIndex;
    f.m_solverBodyIdA = a.id;
    f.m_solverBodyIdB = b.id;
    SetUpFriction<kStaticB>(f, L(cp.m_lateralFrictionDir1), a, b, rel1, rel2, cp.m_combinedFriction,
                            relaxation);
  }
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

// Bullet's convertContact for one manifold: both solver bodies looked up (or made) in its order.
void ContactSolver::SetUpRows(btPersistentManifold& m, const btContactSolverInfo& info) {
  const btCollisionObject& objectA = *m.getBody0();
  const btCollisionObject& objectB = *m.getBody1();
  const int idA = getOrInitSolverBody(const_cast<btCollisionObject&>(objectA), info.m_timeStep);
  const int idB = getOrInitSolverBody(const_cast<btCollisionObject&>(objectB), info.m_timeStep);
  btSolverBody& solverA = m_tmpSolverBodyPool[idA];
  btSolverBody& solverB = m_tmpSolverBodyPool[idB];
  if (solverA.m_invMass.fuzzyZero() && solverB.m_invMass.fuzzyZero()) return;  // static against static
  const RowBody a(solverA, idA, objectA), b(solverB, idB, objectB);
  if (b.rb)
    SetUpPoints<false>(m, info, a, b, m_tmpSolverContactConstraintPool,
                       m_tmpSolverContactFrictionConstraintPool);
  else
    SetUpPoints<true>(m, info, a, b, m_tmpSolverContactConstraintPool,
                      m_tmpSolverContactFrictionConstraintPool);
}

}  // namespace tl::physics
