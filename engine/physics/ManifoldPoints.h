#pragma once
// Engine-internal: a contact manifold's points kept as Bullet's manifold result keeps them,
// with the same products in the same order, three coordinates a lane where the hardware
// has lanes. Bullet as packaged here does these with scalar code.
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <btBulletDynamicsCommon.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tl::physics {

/// A pose applied as btTransform applies it (a row's products summed x, y, z, then the origin).
class Pose {
 public:
#if defined(__SSE2__)
  /// The pose of t.
  explicit Pose(const btTransform& t) {
    const __m128 xyz = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    for (int r = 0; r < 3; ++r) row_[r] = _mm_and_ps(Load(t.getBasis()[r]), xyz);
    __m128 c0 = row_[0], c1 = row_[1], c2 = row_[2], c3 = _mm_setzero_ps();
    _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
    column_[0] = c0, column_[1] = c1, column_[2] = c2;
    origin_ = _mm_and_ps(Load(t.getOrigin()), xyz);
  }
  /// The point x (units) in the pose's parent space.
  btVector3 operator()(const btVector3& x) const { return Store(_mm_add_ps(Sum(column_, Load(x)), origin_)); }
  /// The point x + d (x three coordinates, then a spare) in the pose's parent space.
  btVector3 Shifted(const float* x, const btVector3& d) const {
    return Store(_mm_add_ps(Sum(column_, _mm_add_ps(_mm_loadu_ps(x), Load(d))), origin_));
  }
  /// The direction x turned by the pose.
  btVector3 Turn(const btVector3& x) const { return Store(Sum(column_, Load(x))); }
  /// The point x of the parent space in the pose's own (btTransform::invXform).
  btVector3 Back(const btVector3& x) const { return Store(Sum(row_, _mm_sub_ps(Load(x), origin_))); }

 private:
  static __m128 Load(const btVector3& x) { return _mm_loadu_ps(&x[0]); }
  // a[0] * v.x + a[1] * v.y + a[2] * v.z, lane by lane
  static __m128 Sum(const __m128 a[3], __m128 v) {
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(a[0], _mm_shuffle_ps(v, v, 0x00)),
                                 _mm_mul_ps(a[1], _mm_shuffle_ps(v, v, 0x55))),
                      _mm_mul_ps(a[2], _mm_shuffle_ps(v, v, 0xaa)));
  }
  static btVector3 Store(__m128 v) {
    btVector3 r;
    _mm_storeu_ps(&r[0], v);
    return r;
  }
  __m128 column_[3], row_[3], origin_;
#else
  explicit Pose(const btTransform& t) : t_(t) {}
  btVector3 operator()(const btVector3& x) const { return t_(x); }
  btVector3 Shifted(const float* x, const btVector3& d) const { return t_(btVector3(x[0], x[1], x[2]) + d); }
  btVector3 Turn(const btVector3& x) const { return t_.getBasis() * x; }
  btVector3 Back(const btVector3& x) const { return t_.invXform(x); }

 private:
  btTransform t_;
#endif
};

/// A result's two bodies as its manifold orders them, and their poses.
struct Bodies {
  /// The bodies of out, which has its manifold.
  explicit Bodies(const btManifoldResult& out)
      : w0(out.getBody0Wrap()),
        w1(out.getBody1Wrap()),
        o0(w0->getCollisionObject()),
        o1(w1->getCollisionObject()),
        swapped(out.getPersistentManifold()->getBody0() != o0),
        toA((swapped ? o1 : o0)->getWorldTransform()),
        toB((swapped ? o0 : o1)->getWorldTransform()) {}
  const btCollisionObjectWrapper *w0, *w1;  ///< the result's first and second body
  const btCollisionObject *o0, *o1;         ///< their objects
  bool swapped;                             ///< the manifold's first body is the result's second
  Pose toA, toB;                            ///< the poses of the manifold's first and second body
};

/// A contact point as btManifoldResult::addContactPoint takes it, and the mesh triangle it touches.
struct ResultPoint {
  btVector3 normal;    ///< on B, world space (unit)
  btVector3 onB;       ///< the point on B, world space (m)
  btScalar depth;      ///< m, negative while the bodies overlap
  int subMesh, index;  ///< the mesh triangle: its sub-mesh and its index there
};

/// What naming the mesh's side of out (meshIs0: out's first body) by each point's triangle, then
/// out.addContactPoint(normal, onB, depth), does for points[0..n) in turn: the same points in out's
/// manifold, the same callbacks, out left naming the last point's triangle. bodies: out's own. The
/// pair's friction, restitution and flags are found once, not once a point.
void AddContactPoints(btManifoldResult& out, const Bodies& bodies, bool meshIs0, const ResultPoint* points,
                      int n);

/// What btManifoldResult::refreshContactPoints does with out's manifold: the points follow
/// their bodies (toA, toB: the manifold's first and second body), and those now too far
/// apart or slid too far along the normal's plane are dropped.
void RefreshContactPoints(btManifoldResult& out, const Pose& toA, const Pose& toB);
/// The same with the poses of out's bodies.
void RefreshContactPoints(btManifoldResult& out);

}  // namespace tl::physics
