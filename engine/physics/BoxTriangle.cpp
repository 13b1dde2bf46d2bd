// Box against a road mesh: the contact of every car body with the road. Bullet's general
// path runs GJK per triangle and yields one point per triangle and step; a box resting on a
// road only needs each triangle's face clipped against the box face above it, which is several
// times cheaper and gives the full contact patch at once. Bullet walks the mesh's tree and
// hands the triangles near the box to our callback; any triangle that an edge or a box face
// separates best goes to Bullet's general algorithm, so behaviour there is Bullet's. The patch's
// points go into the manifold through Bullet's own result, which also keeps them up to date.
#include "engine/physics/BoxTriangle.h"

#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionDispatch/btConvexConvexAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>

#include <algorithm>
#include <cmath>

namespace tl::physics {

namespace {

int g_faceScopes = 0;  // FaceContactScope instances alive

btGjkEpaPenetrationDepthSolver g_epa;  // holds no state: one serves every world

// What the separating-axis test says about a box and a triangle in box space.
enum class Verdict { Apart, General, Face };

// Separating-axis test on the box axes and the edge cross products, in that order; the
// first axis that separates (Apart) or beats the face by more than the tie (General)
// decides. On a road the face should win ties within 2 cm: faceTie is its separation plus
// that.
Verdict Axes(const btVector3& h, const btVector3 v[3], btScalar mt, btScalar faceTie) {
  for (int k = 0; k < 3; ++k) {
    const btScalar lo = std::min({v[0][k], v[1][k], v[2][k]}), hi = std::max({v[0][k], v[1][k], v[2][k]});
    const btScalar sep = std::max(lo - h[k], -h[k] - hi) - mt;
    if (sep > 0) return Verdict::Apart;  // apart, if only just: no contact
    if (sep > faceTie) return Verdict::General;
  }
  for (int e = 0; e < 3; ++e) {
    const btVector3& a = v[e];
    const btVector3& b = v[e == 2 ? 0 : e + 1];
    const btVector3 edge = b - a;
    const btScalar small = 1e-6f * (1 + edge.length());
    const btScalar across[3][2] = {{-edge.z(), edge.y()}, {edge.z(), -edge.x()}, {-edge.y(), edge.x()}};
    for (int k = 0; k < 3; ++k) {
      const int i = k == 0 ? 1 : 0, j = k == 2 ? 1 : 2;
      btScalar ai = across[k][0], aj = across[k][1];
      const btScalar al = btSqrt(ai * ai + aj * aj);
      if (al < small) continue;
      const btScalar inv = btScalar(1) / al;
      ai *= inv;
      aj *= inv;
      const btScalar r = std::abs(ai) * h[i] + std::abs(aj) * h[j];
      const btScalar p0 = ai * v[0][i] + aj * v[0][j], p1 = ai * v[1][i] + aj * v[1][j],
                     p2 = ai * v[2][i] + aj * v[2][j];
      const btScalar lo = std::min({p0, p1, p2}), hi = std::max({p0, p1, p2});
      const btScalar sep = std::max(lo - r, -r - hi) - mt;
      if (sep > 0) return Verdict::Apart;
      if (sep > faceTie) return Verdict::General;
    }
  }
  return Verdict::Face;
}

// A triangle clipped to a box face: at most 9 corners, x, y, z and a spare each, and room for
// the first again after the last.
struct Polygon {
  float corner[10][4];
  float* operator[](int i) { return corner[i]; }
};

// Clips the triangle v to the four sides of the box face across axis k (keeping
// sign * p[axis] <= h[axis] on each); returns the corners left in poly, 0 when nothing is.
int ClipToFace(const btVector3& h, int k, const btVector3 v[3], Polygon& poly) {
  Polygon spare;
  Polygon *from = &poly, *to = &spare;
  for (int i = 0; i < 3; ++i) std::copy_n(&v[i][0], 4, (*from)[i]);
  int count = 3;
  for (int side = 0; side < 4; ++side) {
    const int axis = side < 2 ? (k == 2 ? 0 : k + 1) : (k == 0 ? 2 : k - 1);
    const btScalar ha = h[axis];
    btScalar d[10];
    unsigned below = 0, above = 0;  // corners strictly inside, strictly outside; one on the side is cut
    for (int i = 0; i < count; ++i) {
      const btScalar c = (*from)[i][axis];
      d[i] = (side % 2 ? -c : c) - ha;
      below |= unsigned(d[i] < 0) << i;
      above |= unsigned(d[i] > 0) << i;
    }
    const unsigned all = (1u << count) - 1;
    if (below == all) continue;
    if (above == all) return 0;
    d[count] = d[0];
    std::copy_n((*from)[0], 4, (*from)[count]);
    const unsigned crossing = below ^ (below >> 1 | (below & 1) << (count - 1));  // bit i: i and i + 1 differ
    int m = 0;
    for (int i = 0; i < count; ++i) {
      const btScalar da = d[i], db = d[i + 1];
      if (da <= 0) std::copy_n((*from)[i], 4, (*to)[m++]);
      if ((crossing >> i & 1) && da != db && m < 9) {
        const btScalar f = da / (da - db);
        for (int c = 0; c < 3; ++c) (*to)[m][c] = (*from)[i][c] + ((*from)[i + 1][c] - (*from)[i][c]) * f;
        (*to)[m][3] = 0;
        ++m;
      }
    }
    count = m;
    std::swap(from, to);
    if (count == 0) return 0;
  }
  if (from != &poly) std::copy_n(&spare.corner[0][0], 4 * count, &poly.corner[0][0]);
  return count;
}

// A contact point as btManifoldResult::addContactPoint takes it, and the mesh triangle it touches.
struct FacePoint {
  btVector3 normal;    // on the mesh, world space (unit)
  btVector3 onMesh;    // world space
  btScalar depth;      // negative while the bodies overlap
  int subMesh, index;  // the mesh triangle: its sub-mesh and its index there
};

// One box/mesh pair's face contact points over all its triangles. The manifold keeps four
// points anyway; handing it the four that span the patch (the deepest, and the largest
// area with it) instead of every clipped corner saves most of its upkeep and keeps the
// same support under the box.
class Patch {
 public:
  void Add(const btVector3& normal, const btVector3& onMesh, btScalar depth) {
    if (count_ == kCapacity) count_ = Reduce();  // a box over many triangles: keep the best so far
    points_[count_++] = {normal, onMesh, depth, subMesh_, index_};
  }
  /// True while no point is kept.
  bool empty() const { return count_ == 0; }
  /// The mesh triangle the next points come from.
  void SetTriangle(int subMesh, int index) {
    subMesh_ = subMesh;
    index_ = index;
  }
  /// Adds the patch's points to the manifold through out, the mesh's side (meshIs0: out's
  /// first body) naming each point's triangle.
  void Flush(btManifoldResult& out, bool meshIs0) {
    const int n = Reduce();
    const FaceContactScope faces;
    for (int i = 0; i < n; ++i) {
      const FacePoint& p = points_[i];
      if (meshIs0)
        out.setShapeIdentifiersA(p.subMesh, p.index);
      else
        out.setShapeIdentifiersB(p.subMesh, p.index);
      out.addContactPoint(p.normal, p.onMesh, p.depth);
    }
    count_ = 0;
  }

 private:
  static constexpr int kCapacity = 64;
  static constexpr btScalar kApart = 1e-3f;  // m: nearer points (slimmer areas, per metre) add no support

  // Moves the (up to) four points that describe the patch to the front; returns how many.
  int Reduce() {
    if (count_ <= 1) return count_;
    int deepest = 0;
    for (int i = 1; i < count_; ++i)
      if (points_[i].depth < points_[deepest].depth) deepest = i;
    std::swap(points_[0], points_[deepest]);
    const btVector3 a = points_[0].onMesh;
    // Farthest from the deepest point; then the largest triangle; then the point that adds most area.
    int best = Farthest(1, [&](const btVector3& p) { return (p - a).length2(); });
    if (best < 0) return 1;
    std::swap(points_[1], points_[best]);
    const btVector3 b = points_[1].onMesh;
    best = Farthest(2, [&](const btVector3& p) { return (b - a).cross(p - a).length2(); });
    if (best < 0) return 2;
    std::swap(points_[2], points_[best]);
    const btVector3 c = points_[2].onMesh;
    const btScalar abc = (b - a).cross(c - a).length();
    best = Farthest(3, [&](const btVector3& p) {
      const btScalar grown =
          (b - a).cross(p - a).length() + (c - b).cross(p - b).length() + (a - c).cross(p - c).length() - abc;
      return grown * std::abs(grown);  // compared as a square, like the others
    });
    if (best < 0) return 3;
    std::swap(points_[3], points_[best]);
    return 4;
  }
  // Index from `from` on with the largest measure above kApart squared, or -1.
  template <typename Measure>
  int Farthest(int from, Measure&& measure) const {
    int best = -1;
    btScalar most = kApart * kApart;
    for (int i = from; i < count_; ++i) {
      const btScalar m = measure(points_[i].onMesh);
      if (m > most) most = m, best = i;
    }
    return best;
  }

  FacePoint points_[kCapacity];
  int count_ = 0;
  int subMesh_ = 0, index_ = 0;
};

// A box (half extents h, pose box) against a triangle v given in box space, with margin mt.
// Contact points go to the patch as a manifold result takes them (normal from the mesh towards
// the box, point on the mesh, separation; all in world space); threshold is the manifold's
// breaking distance. True when handled (touching by the triangle's face, or clearly apart);
// false sends the triangle to the general algorithm.
bool FaceContact(const btVector3& h, const btTransform& box, const btVector3 v[3], btScalar mt,
                 btScalar threshold, Patch& out) {
  btVector3 n = (v[1] - v[0]).cross(v[2] - v[0]);
  const btScalar len = n.length();
  if (len < 1e-9f) return true;  // degenerate triangle: nothing to touch
  n /= len;
  if (n.dot(v[0]) > 0) n = -n;  // from the triangle towards the box centre
  const btScalar sepN =
      -n.dot(v[0]) - (std::abs(n.x()) * h.x() + std::abs(n.y()) * h.y() + std::abs(n.z()) * h.z()) - mt;
  if (sepN > threshold) return true;

  switch (Axes(h, v, mt, sepN + 0.02f)) {
    case Verdict::Apart:
      return true;
    case Verdict::General:
      return false;
    case Verdict::Face:
      break;
  }

  // The triangle's face decides: clip the triangle to the box face that looks at it.
  int k = 0;
  for (int i = 1; i < 3; ++i)
    if (std::abs(n[i]) > std::abs(n[k])) k = i;
  const btScalar face = n[k] > 0 ? -h[k] : h[k];
  Polygon poly;
  const int count = ClipToFace(h, k, v, poly);
  const btVector3 normal = box.getBasis() * n;
  const btVector3 lift = n * mt;  // from the triangle's face to its margin
  for (int i = 0; i < count; ++i) {
    const btScalar t = (face - poly[i][k]) / n[k];  // from the triangle to the box face, along n
    const btScalar sep = t - mt;
    if (sep > threshold) continue;
    out.Add(normal, box(btVector3(poly[i][0], poly[i][1], poly[i][2]) + lift), sep);
  }
  return true;
}

// The triangles of the mesh near the box, as Bullet's tree walk hands them over.
class NearTriangles final : public btTriangleCallback {
 public:
  NearTriangles(const btCollisionObjectWrapper* boxW, const btCollisionObjectWrapper* meshW,
                btManifoldResult& out, btPersistentManifold& manifold, const btDispatcherInfo& info,
                btDispatcher& dispatcher, Patch& patch)
      : boxW_(boxW),
        meshW_(meshW),
        out_(out),
        manifold_(manifold),
        info_(info),
        dispatcher_(dispatcher),
        patch_(patch),
        box_(boxW->getWorldTransform()),
        toBox_(box_.inverseTimes(meshW->getWorldTransform())),
        h_(static_cast<const btBoxShape*>(boxW->getCollisionShape())->getHalfExtentsWithMargin()),
        margin_(meshW->getCollisionShape()->getMargin()),
        threshold_(manifold.getContactBreakingThreshold()),
        meshIs0_(out.getBody0Internal() == meshW->getCollisionObject()) {}

  void processTriangle(btVector3* t, int subMesh, int index) override {
    const btVector3 v[3] = {toBox_(t[0]), toBox_(t[1]), toBox_(t[2])};
    // The mesh side of the result names this triangle (internal-edge fix, callbacks).
    if (meshIs0_)
      out_.setShapeIdentifiersA(subMesh, index);
    else
      out_.setShapeIdentifiersB(subMesh, index);
    patch_.SetTriangle(subMesh, index);
    if (FaceContact(h_, box_, v, margin_, threshold_, patch_)) return;
    btTriangleShape tri(t[0], t[1], t[2]);
    tri.setMargin(margin_);
    btCollisionObjectWrapper triW(meshW_, &tri, meshW_->getCollisionObject(), meshW_->getWorldTransform(),
                                  subMesh, index);
    const btCollisionObjectWrapper* saved = meshIs0_ ? out_.getBody0Wrap() : out_.getBody1Wrap();
    if (meshIs0_)
      out_.setBody0Wrap(&triW);
    else
      out_.setBody1Wrap(&triW);
    btCollisionAlgorithmConstructionInfo ci(&dispatcher_, 1);
    btConvexConvexAlgorithm general(&manifold_, ci, boxW_, &triW, &g_epa, 0, 3);
    general.processCollision(boxW_, &triW, info_, &out_);
    if (meshIs0_)
      out_.setBody0Wrap(saved);
    else
      out_.setBody1Wrap(saved);
  }

  /// Whether the mesh is the result's first body.
  bool meshIs0() const { return meshIs0_; }

 private:
  const btCollisionObjectWrapper* boxW_;
  const btCollisionObjectWrapper* meshW_;
  btManifoldResult& out_;
  btPersistentManifold& manifold_;
  const btDispatcherInfo& info_;
  btDispatcher& dispatcher_;
  Patch& patch_;
  btTransform box_, toBox_;  // the box's pose; mesh space to box space
  btVector3 h_;
  btScalar margin_, threshold_;
  bool meshIs0_;
};

// A box against a whole mesh, with a manifold of its own as Bullet's algorithms keep one.
class BoxMeshAlgorithm : public btCollisionAlgorithm {
 public:
  BoxMeshAlgorithm(const btCollisionAlgorithmConstructionInfo& ci, const btCollisionObjectWrapper* boxW,
                   const btCollisionObjectWrapper* meshW)
      : btCollisionAlgorithm(ci) {
    manifold_ = m_dispatcher->getNewManifold(boxW->getCollisionObject(), meshW->getCollisionObject());
  }
  ~BoxMeshAlgorithm() override { m_dispatcher->releaseManifold(manifold_); }

  void processCollision(const btCollisionObjectWrapper* w0, const btCollisionObjectWrapper* w1,
                        const btDispatcherInfo& info, btManifoldResult* out) override {
    const bool boxFirst = w0->getCollisionShape()->getShapeType() == BOX_SHAPE_PROXYTYPE;
    const btCollisionObjectWrapper* boxW = boxFirst ? w0 : w1;
    const btCollisionObjectWrapper* meshW = boxFirst ? w1 : w0;
    const auto* box = static_cast<const btBoxShape*>(boxW->getCollisionShape());
    const auto* mesh = static_cast<const btConcaveShape*>(meshW->getCollisionShape());
    out->setPersistentManifold(manifold_);
    // The box's bounds in mesh space, widened by the mesh's margin and the closest-point reach.
    btVector3 lo, hi;
    box->getAabb(meshW->getWorldTransform().inverseTimes(boxW->getWorldTransform()), lo, hi);
    const btScalar extra = mesh->getMargin() + out->m_closestPointDistanceThreshold;
    lo -= btVector3(extra, extra, extra);
    hi += btVector3(extra, extra, extra);
    Patch patch;
    NearTriangles near(boxW, meshW, *out, *manifold_, info, *m_dispatcher, patch);
    mesh->processAllTriangles(&near, lo, hi);
    if (patch.empty() && !manifold_->getNumContacts()) return;  // nothing to add or to follow the bodies
    patch.Flush(*out, near.meshIs0());
    out->refreshContactPoints();
  }
  btScalar calculateTimeOfImpact(btCollisionObject*, btCollisionObject*, const btDispatcherInfo&,
                                 btManifoldResult*) override {
    return 1;
  }
  void getAllContactManifolds(btManifoldArray& manifolds) override { manifolds.push_back(manifold_); }

 private:
  btPersistentManifold* manifold_;
};

}  // namespace

FaceContactScope::FaceContactScope() { ++g_faceScopes; }
FaceContactScope::~FaceContactScope() { --g_faceScopes; }
bool FaceContactScope::active() { return g_faceScopes > 0; }

btCollisionAlgorithm* BoxRoadContacts::CreateFunc::CreateCollisionAlgorithm(
    btCollisionAlgorithmConstructionInfo& ci, const btCollisionObjectWrapper* w0,
    const btCollisionObjectWrapper* w1) {
  const bool boxFirst = w0->getCollisionShape()->getShapeType() == BOX_SHAPE_PROXYTYPE;
  void* mem = ci.m_dispatcher1->allocateCollisionAlgorithm(sizeof(BoxMeshAlgorithm));
  return new (mem) BoxMeshAlgorithm(ci, boxFirst ? w0 : w1, boxFirst ? w1 : w0);
}

void BoxRoadContacts::Install(btCollisionDispatcher& d) {
  d.registerCollisionCreateFunc(BOX_SHAPE_PROXYTYPE, TRIANGLE_MESH_SHAPE_PROXYTYPE, &create_);
  d.registerCollisionCreateFunc(TRIANGLE_MESH_SHAPE_PROXYTYPE, BOX_SHAPE_PROXYTYPE, &create_);
}

}  // namespace tl::physics
