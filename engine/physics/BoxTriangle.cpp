// Box against one triangle of a mesh: the contact of every car body with the road.
// Bullet's general path runs GJK per triangle and yields one point per triangle and
// step; a box resting on a road only needs the triangle's face clipped against the
// box face above it, which is several times cheaper and gives the full contact patch
// at once. Any other configuration (an edge or a box face separates best) goes to
// Bullet's general algorithm, so behaviour there is unchanged.
#include "engine/physics/BoxTriangle.h"

#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionDispatch/btConvexConvexAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>

#include <algorithm>
#include <cmath>

namespace tl::physics {

bool g_faceContact = false;

namespace {

btGjkEpaPenetrationDepthSolver g_epa;

class BoxTriangleAlgorithm : public btCollisionAlgorithm {
 public:
  BoxTriangleAlgorithm(const btCollisionAlgorithmConstructionInfo& ci, bool swapped)
      : btCollisionAlgorithm(ci), swapped_(swapped) {}

  void processCollision(const btCollisionObjectWrapper* w0, const btCollisionObjectWrapper* w1,
                        const btDispatcherInfo& info, btManifoldResult* out) override {
    if (!out->getPersistentManifold() || !FaceContact(swapped_ ? w1 : w0, swapped_ ? w0 : w1, out)) {
      btCollisionAlgorithmConstructionInfo ci(m_dispatcher, 1);
      btConvexConvexAlgorithm general(out->getPersistentManifold(), ci, w0, w1, &g_epa, 0, 3);
      general.processCollision(w0, w1, info, out);
    }
  }
  btScalar calculateTimeOfImpact(btCollisionObject*, btCollisionObject*, const btDispatcherInfo&,
                                 btManifoldResult*) override {
    return 1;
  }
  void getAllContactManifolds(btManifoldArray&) override {}

 private:
  // True when handled (touching by the triangle's face, or clearly apart).
  bool FaceContact(const btCollisionObjectWrapper* boxW, const btCollisionObjectWrapper* triW, btManifoldResult* out) {
    const auto* box = static_cast<const btBoxShape*>(boxW->getCollisionShape());
    const auto* tri = static_cast<const btTriangleShape*>(triW->getCollisionShape());
    const btTransform& bt = boxW->getWorldTransform();
    const btTransform toBox = bt.inverseTimes(triW->getWorldTransform());
    const btVector3 v[3] = {toBox(tri->m_vertices1[0]), toBox(tri->m_vertices1[1]), toBox(tri->m_vertices1[2])};
    const btVector3 h = box->getHalfExtentsWithMargin();
    const btScalar mt = tri->getMargin();
    const btScalar threshold = out->getPersistentManifold()->getContactBreakingThreshold();

    btVector3 n = (v[1] - v[0]).cross(v[2] - v[0]);
    const btScalar len = n.length();
    if (len < 1e-9f) return true;  // degenerate triangle: nothing to touch
    n /= len;
    if (n.dot(v[0]) > 0) n = -n;  // from the triangle towards the box centre
    const btScalar sepN = -n.dot(v[0]) - (std::abs(n.x()) * h.x() + std::abs(n.y()) * h.y() + std::abs(n.z()) * h.z()) - mt;
    if (sepN > threshold) return true;

    // Separating-axis test on the box axes and the edge cross products.
    // The face wins ties within 2 cm: on a road that is what a resting box should feel.
    const btScalar tol = 0.02f;
    for (int k = 0; k < 3; ++k) {
      const btScalar lo = std::min({v[0][k], v[1][k], v[2][k]}), hi = std::max({v[0][k], v[1][k], v[2][k]});
      const btScalar sep = std::max(lo - h[k], -h[k] - hi) - mt;
      if (sep > 0) return true;  // apart, if only just: no contact
      if (sep > sepN + tol) return false;
    }
    for (int e = 0; e < 3; ++e) {
      const btVector3 edge = v[(e + 1) % 3] - v[e];
      for (int k = 0; k < 3; ++k) {
        btVector3 axis(0, 0, 0);
        axis[k] = 1;
        axis = axis.cross(edge);
        const btScalar al = axis.length();
        if (al < 1e-6f * (1 + edge.length())) continue;
        axis /= al;
        const btScalar r = std::abs(axis.x()) * h.x() + std::abs(axis.y()) * h.y() + std::abs(axis.z()) * h.z();
        const btScalar p0 = axis.dot(v[0]), p1 = axis.dot(v[1]), p2 = axis.dot(v[2]);
        const btScalar lo = std::min({p0, p1, p2}), hi = std::max({p0, p1, p2});
        const btScalar sep = std::max(lo - r, -r - hi) - mt;
        if (sep > 0) return true;
        if (sep > sepN + tol) return false;
      }
    }

    // The triangle's face decides: clip the triangle to the box face that looks at it.
    int k = 0;
    for (int i = 1; i < 3; ++i)
      if (std::abs(n[i]) > std::abs(n[k])) k = i;
    const btScalar face = n[k] > 0 ? -h[k] : h[k];
    btVector3 poly[9], next[9];
    int count = 3;
    poly[0] = v[0], poly[1] = v[1], poly[2] = v[2];
    for (int side = 0; side < 4 && count > 0; ++side) {
      const int axis = (k + 1 + side / 2) % 3;
      const btScalar sign = side % 2 ? -1 : 1;  // keep sign * p[axis] <= h[axis]
      int m = 0;
      for (int i = 0; i < count; ++i) {
        const btVector3& a = poly[i];
        const btVector3& b = poly[(i + 1) % count];
        const btScalar da = sign * a[axis] - h[axis], db = sign * b[axis] - h[axis];
        if (da <= 0) next[m++] = a;
        if ((da < 0) != (db < 0) && da != db && m < 9) next[m++] = a + (b - a) * (da / (da - db));
      }
      count = m;
      std::copy(next, next + m, poly);
    }
    const btVector3 normal = bt.getBasis() * n;
    g_faceContact = true;  // the face normal needs no internal-edge correction
    for (int i = 0; i < count; ++i) {
      const btScalar t = (face - poly[i][k]) / n[k];  // from the triangle to the box face, along n
      const btScalar sep = t - mt;
      if (sep > threshold) continue;
      const btVector3 onTri = bt(poly[i] + n * mt);
      if (!swapped_) out->addContactPoint(normal, onTri, sep);
      else out->addContactPoint(-normal, onTri + normal * sep, sep);
    }
    g_faceContact = false;
    return true;
  }

  bool swapped_;
};

struct CreateFunc : btCollisionAlgorithmCreateFunc {
  explicit CreateFunc(bool swapped) { m_swapped = swapped; }
  btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& ci, const btCollisionObjectWrapper*,
                                                 const btCollisionObjectWrapper*) override {
    void* mem = ci.m_dispatcher1->allocateCollisionAlgorithm(sizeof(BoxTriangleAlgorithm));
    return new (mem) BoxTriangleAlgorithm(ci, m_swapped);
  }
};

CreateFunc g_boxTriangle(false), g_triangleBox(true);

}  // namespace

void RegisterBoxTriangle(btCollisionDispatcher& d) {
  d.registerCollisionCreateFunc(BOX_SHAPE_PROXYTYPE, TRIANGLE_SHAPE_PROXYTYPE, &g_boxTriangle);
  d.registerCollisionCreateFunc(TRIANGLE_SHAPE_PROXYTYPE, BOX_SHAPE_PROXYTYPE, &g_triangleBox);
}

}  // namespace tl::physics
