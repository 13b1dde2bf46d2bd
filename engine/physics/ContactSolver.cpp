// Solver rows, about a tenth of a race step. Bullet as packaged here solves them with its
// scalar code; these do each product and sum in the same order, so the numbers are the
// same, but three lanes at once where the hardware has them.
#include "engine/physics/ContactSolver.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tl::physics {
namespace {

#if defined(__SSE2__)
// Bullet's vectors here are not 16-byte aligned.
__m128 Load(const btVector3& v) { return _mm_loadu_ps(&v[0]); }

// The row's relative velocity, as the scalar code adds it: for each body the dot products
// of its linear and angular halves, each summed x + y + z, then linear plus angular. The four
// products are turned into lanes so the four sums run side by side.
void Along(const btSolverConstraint& c, const btVector3& linA, const btVector3& angA, const btVector3& linB,
           const btVector3& angB, btScalar& va, btScalar& vb) {
  const __m128 pa = _mm_mul_ps(Load(c.m_contactNormal1), Load(linA));
  const __m128 qa = _mm_mul_ps(Load(c.m_relpos1CrossNormal), Load(angA));
  const __m128 pb = _mm_mul_ps(Load(c.m_contactNormal2), Load(linB));
  const __m128 qb = _mm_mul_ps(Load(c.m_relpos2CrossNormal), Load(angB));
  const __m128 lo0 = _mm_unpacklo_ps(pa, qa), lo1 = _mm_unpacklo_ps(pb, qb);
  const __m128 hi0 = _mm_unpackhi_ps(pa, qa), hi1 = _mm_unpackhi_ps(pb, qb);
  const __m128 x = _mm_movelh_ps(lo0, lo1), y = _mm_movehl_ps(lo1, lo0), z = _mm_movelh_ps(hi0, hi1);
  const __m128 sums = _mm_add_ps(_mm_add_ps(x, y), z);  // pa, qa, pb, qb
  va = _mm_cvtss_f32(_mm_add_ss(sums, _mm_shuffle_ps(sums, sums, 0x55)));
  vb = _mm_cvtss_f32(_mm_add_ss(_mm_movehl_ps(sums, sums), _mm_shuffle_ps(sums, sums, 0xff)));
}

// Adds to x, y and z; the fourth lane stays as it was.
void AddTo(btVector3& v, __m128 d) {
  const __m128 xyz = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
  _mm_storeu_ps(&v[0], _mm_add_ps(Load(v), _mm_and_ps(d, xyz)));
}

// internalApplyImpulse (or the push form) on four lanes: linear (normal * inverse mass *
// impulse) * linear factor, angular component * (impulse * angular factor).
void Apply(btSolverBody& body, btVector3& linear, btVector3& angular, const btVector3& normal,
           const btVector3& angularComponent, btScalar impulse) {
  if (!body.m_originalBody) return;
  const __m128 s = _mm_set1_ps(impulse);
  AddTo(linear,
        _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(Load(normal), Load(body.m_invMass)), s), Load(body.m_linearFactor)));
  AddTo(angular, _mm_mul_ps(Load(angularComponent), _mm_mul_ps(Load(body.m_angularFactor), s)));
}
#else
void Along(const btSolverConstraint& c, const btVector3& linA, const btVector3& angA, const btVector3& linB,
           const btVector3& angB, btScalar& va, btScalar& vb) {
  va = c.m_contactNormal1.dot(linA) + c.m_relpos1CrossNormal.dot(angA);
  vb = c.m_contactNormal2.dot(linB) + c.m_relpos2CrossNormal.dot(angB);
}
void Apply(btSolverBody& body, btVector3& linear, btVector3& angular, const btVector3& normal,
           const btVector3& angularComponent, btScalar impulse) {
  if (!body.m_originalBody) return;
  linear += normal * body.m_invMass * impulse * body.m_linearFactor;
  angular += angularComponent * (impulse * body.m_angularFactor);
}
#endif

enum class Limits { Both, Lower };

// One row: the impulse change that brings the relative velocity (or, for the push pass,
// the push velocity) to the row's target, clamped to its limits and applied to both
// bodies. Returns the change as Bullet's solver measures it for its residual.
template <Limits kLimits, bool kPush>
btScalar SolveRow(btSolverBody& a, btSolverBody& b, const btSolverConstraint& c) {
  btScalar& applied = kPush ? c.m_appliedPushImpulse : c.m_appliedImpulse;
  btVector3& linA = kPush ? a.m_pushVelocity : a.m_deltaLinearVelocity;
  btVector3& angA = kPush ? a.m_turnVelocity : a.m_deltaAngularVelocity;
  btVector3& linB = kPush ? b.m_pushVelocity : b.m_deltaLinearVelocity;
  btVector3& angB = kPush ? b.m_turnVelocity : b.m_deltaAngularVelocity;
  btScalar delta = 0;
  if (!kPush || c.m_rhsPenetration) {
    delta = (kPush ? c.m_rhsPenetration : c.m_rhs) - applied * c.m_cfm;
    btScalar va, vb;
    Along(c, linA, angA, linB, angB, va, vb);
    delta -= va * c.m_jacDiagABInv;
    delta -= vb * c.m_jacDiagABInv;
    const btScalar sum = applied + delta;
    if (sum < c.m_lowerLimit) {
      delta = c.m_lowerLimit - applied;
      applied = c.m_lowerLimit;
    } else if (kLimits == Limits::Both && sum > c.m_upperLimit) {
      delta = c.m_upperLimit - applied;
      applied = c.m_upperLimit;
    } else {
      applied = sum;
    }
    Apply(a, linA, angA, c.m_contactNormal1, c.m_angularComponentA, delta);
    Apply(b, linB, angB, c.m_contactNormal2, c.m_angularComponentB, delta);
  }
  return btScalar(delta * (1. / c.m_jacDiagABInv));
}

}  // namespace

btScalar ContactSolver::solveGroupCacheFriendlySetup(btCollisionObject** bodies, int numBodies,
                                                     btPersistentManifold** manifolds, int numManifolds,
                                                     btTypedConstraint** constraints, int numConstraints,
                                                     const btContactSolverInfo& info,
                                                     btIDebugDraw* debugDrawer) {
  const btScalar r = btSequentialImpulseConstraintSolver::solveGroupCacheFriendlySetup(
      bodies, numBodies, manifolds, numManifolds, constraints, numConstraints, info, debugDrawer);
  // The base class picks its own rows whenever the solver mode changes; ours go in after.
  m_resolveSingleConstraintRowGeneric = SolveRow<Limits::Both, false>;
  m_resolveSingleConstraintRowLowerLimit = SolveRow<Limits::Lower, false>;
  m_resolveSplitPenetrationImpulse = SolveRow<Limits::Lower, true>;
  return r;
}

}  // namespace tl::physics
