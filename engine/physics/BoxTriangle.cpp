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
#include <typeinfo>

#include "engine/physics/ManifoldPoints.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tl::physics {

bool g_faceContact = false;

namespace {

btGjkEpaPenetrationDepthSolver g_epa;

// Face contact points straight into the manifold, as Bullet's own algorithms add them.
struct DirectSink {
  explicit DirectSink(btManifoldResult* out) : out(out) {}
  void Add(const btVector3& normal, const btVector3& onMesh, btScalar sep) {
    g_faceContact = true;  // the face normal needs no internal-edge correction
    out->addContactPoint(normal, onMesh, sep);
    g_faceContact = false;
  }
  btManifoldResult* out;
};

// What the separating-axis test says about a box and a triangle in box space.
enum class Verdict { Apart, General, Face };

// Separating-axis test on the box axes and the edge cross products, in that order; the
// first axis that separates (Apart) or beats the face by more than the tie (General)
// decides. On a road the face should win ties within 2 cm: faceTie is its separation plus
// that.
#if defined(__SSE2__)
// Three axes a lane: the same products and sums as the scalar form, so the same verdict (a lane's
// min or max may differ from std::min or std::max only in the sign of a zero, which no comparison sees).
Verdict Axes(const btVector3& h, const btVector3 v[3], btScalar mt, btScalar faceTie) {
  const __m128 h4 = _mm_loadu_ps(&h[0]);
  const __m128 v0 = _mm_loadu_ps(&v[0][0]), v1 = _mm_loadu_ps(&v[1][0]), v2 = _mm_loadu_ps(&v[2][0]);
  const __m128 zero = _mm_setzero_ps(), tie = _mm_set1_ps(faceTie), m4 = _mm_set1_ps(mt);
  const __m128 sign = _mm_set1_ps(-0.0f);
  // Box axes.
  {
    const __m128 lo = _mm_min_ps(_mm_min_ps(v0, v1), v2), hi = _mm_max_ps(_mm_max_ps(v0, v1), v2);
    const __m128 nh = _mm_xor_ps(h4, sign);
    const __m128 sep = _mm_sub_ps(_mm_max_ps(_mm_sub_ps(lo, h4), _mm_sub_ps(nh, hi)), m4);
    const int apart = _mm_movemask_ps(_mm_cmpgt_ps(sep, zero)) & 7;
    const int general = _mm_movemask_ps(_mm_cmpgt_ps(sep, tie)) & 7;
    const int decided = apart | general;
    if (decided) return (apart & (decided & -decided)) ? Verdict::Apart : Verdict::General;
  }
  // Box axis k cross an edge has no k component: (0, -ez, ey), (ez, 0, -ex), (-ey, ex, 0). Lane k holds
  // the two others (ai, aj) and the box's and vertices' coordinates i, j they pair with.
  const __m128 hI = _mm_shuffle_ps(h4, h4, _MM_SHUFFLE(0, 0, 0, 1)),
               hJ = _mm_shuffle_ps(h4, h4, _MM_SHUFFLE(1, 1, 2, 2));
  const __m128 signI = _mm_setr_ps(-0.0f, 0.0f, -0.0f, 0.0f), signJ = _mm_setr_ps(0.0f, -0.0f, 0.0f, 0.0f);
  const __m128 vI[3] = {_mm_shuffle_ps(v0, v0, _MM_SHUFFLE(0, 0, 0, 1)),
                        _mm_shuffle_ps(v1, v1, _MM_SHUFFLE(0, 0, 0, 1)),
                        _mm_shuffle_ps(v2, v2, _MM_SHUFFLE(0, 0, 0, 1))};
  const __m128 vJ[3] = {_mm_shuffle_ps(v0, v0, _MM_SHUFFLE(1, 1, 2, 2)),
                        _mm_shuffle_ps(v1, v1, _MM_SHUFFLE(1, 1, 2, 2)),
                        _mm_shuffle_ps(v2, v2, _MM_SHUFFLE(1, 1, 2, 2))};
  const __m128 vs[3] = {v0, v1, v2};
  int apart = 0, general = 0;
  for (int e = 0; e < 3; ++e) {
    const __m128 ed = _mm_sub_ps(vs[e == 2 ? 0 : e + 1], vs[e]);
    // 1e-6 * (1 + the edge's length), its squares summed x + y + z
    const __m128 sq = _mm_mul_ps(ed, ed);
    const __m128 length =
        _mm_sqrt_ss(_mm_add_ss(_mm_add_ss(sq, _mm_shuffle_ps(sq, sq, 0x55)), _mm_movehl_ps(sq, sq)));
    const __m128 small = _mm_mul_ss(_mm_set_ss(1e-6f), _mm_add_ss(_mm_set_ss(1), length));
    __m128 ai = _mm_xor_ps(_mm_shuffle_ps(ed, ed, _MM_SHUFFLE(0, 1, 2, 2)), signI);
    __m128 aj = _mm_xor_ps(_mm_shuffle_ps(ed, ed, _MM_SHUFFLE(0, 0, 0, 1)), signJ);
    const __m128 al = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(ai, ai), _mm_mul_ps(aj, aj)));
    const int live =
        _mm_movemask_ps(_mm_cmpge_ps(al, _mm_shuffle_ps(small, small, 0))) & 7;  // not al < small
    const __m128 inv = _mm_div_ps(_mm_set1_ps(1.0f), al);
    ai = _mm_mul_ps(ai, inv);
    aj = _mm_mul_ps(aj, inv);
    const __m128 r =
        _mm_add_ps(_mm_mul_ps(_mm_andnot_ps(sign, ai), hI), _mm_mul_ps(_mm_andnot_ps(sign, aj), hJ));
    const __m128 p0 = _mm_add_ps(_mm_mul_ps(ai, vI[0]), _mm_mul_ps(aj, vJ[0]));
    const __m128 p1 = _mm_add_ps(_mm_mul_ps(ai, vI[1]), _mm_mul_ps(aj, vJ[1]));
    const __m128 p2 = _mm_add_ps(_mm_mul_ps(ai, vI[2]), _mm_mul_ps(aj, vJ[2]));
    const __m128 lo = _mm_min_ps(_mm_min_ps(p0, p1), p2), hi = _mm_max_ps(_mm_max_ps(p0, p1), p2);
    const __m128 sep = _mm_sub_ps(_mm_max_ps(_mm_sub_ps(lo, r), _mm_sub_ps(_mm_xor_ps(r, sign), hi)), m4);
    apart |= (_mm_movemask_ps(_mm_cmpgt_ps(sep, zero)) & live) << 3 * e;
    general |= (_mm_movemask_ps(_mm_cmpgt_ps(sep, tie)) & live) << 3 * e;
    if (apart | general) break;  // later edges cannot come first
  }
  const int decided = apart | general;
  if (!decided) return Verdict::Face;
  return (apart & (decided & -decided)) ? Verdict::Apart : Verdict::General;
}
#else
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
#endif

// A triangle clipped to a box face: at most 9 corners, x, y, z and a spare lane each, and room
// for the first again after the last.
struct Polygon {
  alignas(16) float corner[10][4];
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
        // a + (b - a) * (da / (da - db)), each coordinate on its own
#if defined(__SSE2__)
        const __m128 a = _mm_load_ps((*from)[i]), b = _mm_load_ps((*from)[i + 1]);
        _mm_store_ps((*to)[m++], _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), _mm_set1_ps(da / (da - db)))));
#else
        const btScalar f = da / (da - db);
        for (int c = 0; c < 3; ++c) (*to)[m][c] = (*from)[i][c] + ((*from)[i + 1][c] - (*from)[i][c]) * f;
        ++m;
#endif
      }
    }
    count = m;
    std::swap(from, to);
    if (count == 0) return 0;
  }
  if (from != &poly) std::copy_n(&spare.corner[0][0], 4 * count, &poly.corner[0][0]);
  return count;
}

// A box (half extents h, pose bt) against a triangle given in box space, with margin mt.
// Contact points go to out.Add as a manifold result takes them (normal from the mesh towards
// the box, point on the mesh, separation; all in world space); threshold is the manifold's breaking distance.
// True when handled (touching by the triangle's face, or clearly apart); false sends the pair to the general
// algorithm.
template <typename Sink>
bool FaceContact(const btVector3& h, const Pose& bt, const btVector3 v[3], btScalar mt, btScalar threshold,
                 Sink& out) {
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
  const btVector3 normal = bt.Turn(n);
  const btVector3 lift = n * mt;  // from the triangle's face to its margin
  for (int i = 0; i < count; ++i) {
    const btScalar t = (face - poly[i][k]) / n[k];  // from the triangle to the box face, along n
    const btScalar sep = t - mt;
    if (sep > threshold) continue;
    out.Add(normal, bt.Shifted(poly[i], lift), sep);
  }
  return true;
}

// One triangle (a mesh's triangle handed over by Bullet's convex/concave algorithm).
class BoxTriangleAlgorithm : public btCollisionAlgorithm {
 public:
  explicit BoxTriangleAlgorithm(const btCollisionAlgorithmConstructionInfo& ci) : btCollisionAlgorithm(ci) {}

  void processCollision(const btCollisionObjectWrapper* boxW, const btCollisionObjectWrapper* triW,
                        const btDispatcherInfo& info, btManifoldResult* out) override {
    const auto* box = static_cast<const btBoxShape*>(boxW->getCollisionShape());
    const auto* tri = static_cast<const btTriangleShape*>(triW->getCollisionShape());
    const Pose bt(boxW->getWorldTransform());
    const Pose toBox(boxW->getWorldTransform().inverseTimes(triW->getWorldTransform()));
    const btVector3 v[3] = {toBox(tri->m_vertices1[0]), toBox(tri->m_vertices1[1]),
                            toBox(tri->m_vertices1[2])};
    DirectSink sink(out);
    if (out->getPersistentManifold() &&
        FaceContact(box->getHalfExtentsWithMargin(), bt, v, tri->getMargin(),
                    out->getPersistentManifold()->getContactBreakingThreshold(), sink))
      return;
    btCollisionAlgorithmConstructionInfo ci(m_dispatcher, 1);
    btConvexConvexAlgorithm general(out->getPersistentManifold(), ci, boxW, triW, &g_epa, 0, 3);
    general.processCollision(boxW, triW, info, out);
  }
  btScalar calculateTimeOfImpact(btCollisionObject*, btCollisionObject*, const btDispatcherInfo&,
                                 btManifoldResult*) override {
    return 1;
  }
  void getAllContactManifolds(btManifoldArray&) override {}
};

// The measures of a patch's points, on one vector or (where the hardware has them) on four
// vectors a lane each, with the same products and sums as btVector3's own.
#if defined(__SSE2__)
struct FourPoints {
  __m128 x, y, z;
};
FourPoints operator-(const FourPoints& p, const btVector3& q) {
  return {_mm_sub_ps(p.x, _mm_set1_ps(q.x())), _mm_sub_ps(p.y, _mm_set1_ps(q.y())),
          _mm_sub_ps(p.z, _mm_set1_ps(q.z()))};
}
FourPoints Cross(const btVector3& u, const FourPoints& w) {
  const __m128 ux = _mm_set1_ps(u.x()), uy = _mm_set1_ps(u.y()), uz = _mm_set1_ps(u.z());
  return {_mm_sub_ps(_mm_mul_ps(uy, w.z), _mm_mul_ps(uz, w.y)),
          _mm_sub_ps(_mm_mul_ps(uz, w.x), _mm_mul_ps(ux, w.z)),
          _mm_sub_ps(_mm_mul_ps(ux, w.y), _mm_mul_ps(uy, w.x))};
}
__m128 Length2(const FourPoints& v) {
  return _mm_add_ps(_mm_add_ps(_mm_mul_ps(v.x, v.x), _mm_mul_ps(v.y, v.y)), _mm_mul_ps(v.z, v.z));
}
__m128 Length(const FourPoints& v) { return _mm_sqrt_ps(Length2(v)); }
__m128 Abs(__m128 s) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), s); }
#else
btVector3 Cross(const btVector3& u, const btVector3& w) { return u.cross(w); }
btScalar Length2(const btVector3& v) { return v.length2(); }
btScalar Length(const btVector3& v) { return v.length(); }
btScalar Abs(btScalar s) { return std::abs(s); }
#endif

// One box/mesh pair's face contact points over all its triangles. The manifold keeps four
// points anyway; handing it the four that span the patch (the deepest, and the largest
// area with it) instead of every clipped corner saves most of its upkeep and keeps the
// same support under the box.
class Patch {
 public:
  void Add(const btVector3& normal, const btVector3& onMesh, btScalar sep) {
    if (count_ == kCapacity) count_ = Reduce();  // a box over many triangles: keep the best so far
    points_[count_++] = {normal, onMesh, sep, subMesh_, index_};
  }
  /// True while no point is kept.
  bool empty() const { return count_ == 0; }
  /// The mesh triangle the next points come from.
  void SetTriangle(int subMesh, int index) {
    subMesh_ = subMesh;
    index_ = index;
  }
  /// Adds the patch's points to the manifold, the mesh's side naming each point's triangle.
  void Flush(btManifoldResult* out, bool meshIs0, const Bodies& bodies) {
    const int n = Reduce();
    g_faceContact = true;  // the face normal needs no internal-edge correction
    AddContactPoints(*out, bodies, meshIs0, points_, n);
    g_faceContact = false;
    count_ = 0;
  }

 private:
  static constexpr int kCapacity = 64;

  static constexpr btScalar kApart = 1e-3f;  // m: nearer points (slimmer areas, per metre) add no support

  // Moves the (up to) four points that describe the patch to the front; returns how many.
  int Reduce() {
    if (count_ <= 1) return count_;
#if defined(__SSE2__)
    for (int i = 0; i < count_; ++i)
      x_[i] = points_[i].onB.x(), y_[i] = points_[i].onB.y(), z_[i] = points_[i].onB.z();
    for (int i = count_; i % 4; ++i) x_[i] = y_[i] = z_[i] = 0;  // lanes past the end, never chosen
#endif
    int deepest = 0;
    for (int i = 1; i < count_; ++i)
      if (points_[i].depth < points_[deepest].depth) deepest = i;
    Swap(0, deepest);
    const btVector3 a = At(0).onB;
    // Farthest from the deepest point; then the largest triangle; then the point that adds most area.
    int best = Farthest(1, [&](const auto& p) { return Length2(p - a); });
    if (best < 0) return 1;
    Swap(1, best);
    const btVector3 b = At(1).onB;
    best = Farthest(2, [&](const auto& p) { return Length2(Cross(b - a, p - a)); });
    if (best < 0) return 2;
    Swap(2, best);
    const btVector3 c = At(2).onB;
    const btScalar abc = (b - a).cross(c - a).length();
    best = Farthest(3, [&](const auto& p) {
      const auto grown =
          Length(Cross(b - a, p - a)) + Length(Cross(c - b, p - b)) + Length(Cross(a - c, p - c)) - abc;
      return grown * Abs(grown);  // compared as a square, like the others
    });
    if (best < 0) return 3;
    std::swap(points_[3], points_[best]);  // the lanes are not read again
    return 4;
  }
  void Swap(int i, int j) {
    if (i == j) return;
    std::swap(points_[i], points_[j]);
#if defined(__SSE2__)
    std::swap(x_[i], x_[j]), std::swap(y_[i], y_[j]), std::swap(z_[i], z_[j]);
#endif
  }
  // Index from `from` on with the largest measure above kApart squared, or -1.
  template <typename Measure>
  int Farthest(int from, Measure&& measure) const {
    int best = -1;
    btScalar most = kApart * kApart;
#if defined(__SSE2__)
    alignas(16) btScalar m[kCapacity];  // four points at a time
    for (int i = from & ~3; i < count_; i += 4)
      _mm_store_ps(m + i, measure(FourPoints{_mm_load_ps(x_ + i), _mm_load_ps(y_ + i), _mm_load_ps(z_ + i)}));
    for (int i = from; i < count_; ++i)
      if (m[i] > most) most = m[i], best = i;
#else
    for (int i = from; i < count_; ++i) {
      const btScalar m = measure(At(i).onB);
      if (m > most) most = m, best = i;
    }
#endif
    return best;
  }

  // The point Reduce put at i.
  const ResultPoint& At(int i) const { return points_[i]; }

  ResultPoint points_[kCapacity];
#if defined(__SSE2__)
  alignas(16) btScalar x_[kCapacity], y_[kCapacity], z_[kCapacity];  // the points on the mesh, by coordinate
#endif
  int count_ = 0;
  int subMesh_ = 0, index_ = 0;
};

// Bullet's tree and its mesh as its own walk reads them; the node count and the walk's kind
// it keeps to itself.
struct Tree : btQuantizedBvh {
  static constexpr int btQuantizedBvh::*kNodes = &Tree::m_curNodeIndex;
  static constexpr btTraversalMode btQuantizedBvh::*kMode = &Tree::m_traversalMode;
};

// The triangles of a mesh whose bounds meet lo..hi (mesh space), handed to to.Triangle in
// the order Bullet's stackless walk of the mesh's quantized tree finds them, with the same
// vertices, but without its per-triangle calls through the node callback and the mesh's
// lock. False when the mesh is of another kind: then Bullet's own walk is needed.
template <typename To>
bool WalkTree(const btConcaveShape* shape, const btVector3& lo, const btVector3& hi, To& to) {
  if (typeid(*shape) != typeid(btBvhTriangleMeshShape)) return false;
  auto* mesh = const_cast<btBvhTriangleMeshShape*>(static_cast<const btBvhTriangleMeshShape*>(shape));
  btOptimizedBvh* bvh = mesh->getOptimizedBvh();
  if (!bvh || !bvh->isQuantized() || (*bvh).*Tree::kMode != btQuantizedBvh::TRAVERSAL_STACKLESS) return false;
  const int end = (*bvh).*Tree::kNodes;
  if (end <= 0) return true;
  unsigned short qlo[3], qhi[3];
  bvh->quantizeWithClamp(qlo, lo, 0);
  bvh->quantizeWithClamp(qhi, hi, 1);
  const btStridingMeshInterface* faces = mesh->getMeshInterface();
  const btVector3& scaling = faces->getScaling();
  int subMesh = -1;  // the sub-mesh whose arrays are locked
  const unsigned char *vertices = nullptr, *indices = nullptr;
  int vertexCount, stride, indexStride, faceCount;
  PHY_ScalarType vertexType, indexType;
  btVector3 t[3];
  const btQuantizedBvhNode* node = &bvh->getQuantizedNodeArray()[0];
#if defined(__SSE2__)
  // A node is its bounds' low and high corners, then its index: 16 bytes. It meets the query
  // where no low corner exceeds the other's high one (a saturated difference of zero).
  static_assert(sizeof(btQuantizedBvhNode) == 16);
  const __m128i below = _mm_setr_epi16(short(qhi[0]), short(qhi[1]), short(qhi[2]), -1, -1, -1, -1, -1);
  const __m128i above = _mm_setr_epi16(0, 0, 0, short(qlo[0]), short(qlo[1]), short(qlo[2]), 0, 0);
#endif
  for (int i = 0; i < end;) {
#if defined(__SSE2__)
    const __m128i box = _mm_loadu_si128(reinterpret_cast<const __m128i*>(node));
    const __m128i over = _mm_or_si128(_mm_subs_epu16(box, below), _mm_subs_epu16(above, box));
    const bool overlap = _mm_movemask_epi8(_mm_cmpeq_epi16(over, _mm_setzero_si128())) == 0xffff;
#else
    const bool overlap =
        testQuantizedAabbAgainstQuantizedAabb(qlo, qhi, node->m_quantizedAabbMin, node->m_quantizedAabbMax);
#endif
    const bool leaf = node->isLeafNode();
    if (leaf && overlap) {
      const int nodeSubMesh = node->getPartId(), index = node->getTriangleIndex();
      if (nodeSubMesh != subMesh) {
        if (subMesh >= 0) faces->unLockReadOnlyVertexBase(subMesh);
        subMesh = nodeSubMesh;
        faces->getLockedReadOnlyVertexIndexBase(&vertices, vertexCount, vertexType, stride, &indices,
                                                indexStride, faceCount, indexType, subMesh);
      }
      const unsigned char* corners = indices + index * indexStride;
      for (int j = 2; j >= 0; j--) {
        const int at = indexType == PHY_SHORT     ? reinterpret_cast<const unsigned short*>(corners)[j]
                       : indexType == PHY_INTEGER ? reinterpret_cast<const unsigned int*>(corners)[j]
                                                  : corners[j];
        if (vertexType == PHY_FLOAT) {
          const float* p = reinterpret_cast<const float*>(vertices + at * stride);
          t[j] = btVector3(p[0] * scaling.getX(), p[1] * scaling.getY(), p[2] * scaling.getZ());
        } else {
          const double* p = reinterpret_cast<const double*>(vertices + at * stride);
          t[j] = btVector3(btScalar(p[0]) * scaling.getX(), btScalar(p[1]) * scaling.getY(),
                           btScalar(p[2]) * scaling.getZ());
        }
      }
      to.Triangle(t, subMesh, index);
    }
    if (overlap || leaf) {
      ++node;
      ++i;
    } else {
      const int skip = node->getEscapeIndex();
      node += skip;
      i += skip;
    }
  }
  if (subMesh >= 0) faces->unLockReadOnlyVertexBase(subMesh);
  return true;
}

// A box against a whole mesh: the triangles near the box, without building a triangle
// shape and an algorithm for each as Bullet's convex/concave path does.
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
    const btTransform& bt = boxW->getWorldTransform();
    const btTransform& mt = meshW->getWorldTransform();
    btVector3 lo, hi;
    box->getAabb(mt.inverseTimes(bt), lo, hi);
    const btScalar extra = mesh->getMargin() + out->m_closestPointDistanceThreshold;
    lo -= btVector3(extra, extra, extra);
    hi += btVector3(extra, extra, extra);

    struct Triangles final : btTriangleCallback {
      Triangles(const btTransform& toBox, const btTransform& bt) : toBox(toBox), bt(bt) {}
      void processTriangle(btVector3* t, int subMesh, int index) override { Triangle(t, subMesh, index); }
      void Triangle(btVector3* t, int subMesh, int index) {
        const btVector3 v[3] = {toBox(t[0]), toBox(t[1]), toBox(t[2])};
        // The mesh side of the result names this triangle (internal-edge fix, callbacks).
        const bool meshIs0 = out->getBody0Internal() == meshW->getCollisionObject();
        if (meshIs0)
          out->setShapeIdentifiersA(subMesh, index);
        else
          out->setShapeIdentifiersB(subMesh, index);
        patch->SetTriangle(subMesh, index);
        if (FaceContact(h, bt, v, margin, threshold, *patch)) return;
        btTriangleShape tri(t[0], t[1], t[2]);
        tri.setMargin(margin);
        btCollisionObjectWrapper triW(meshW, &tri, meshW->getCollisionObject(), meshW->getWorldTransform(),
                                      subMesh, index);
        const btCollisionObjectWrapper* saved = meshIs0 ? out->getBody0Wrap() : out->getBody1Wrap();
        if (meshIs0)
          out->setBody0Wrap(&triW);
        else
          out->setBody1Wrap(&triW);
        btCollisionAlgorithmConstructionInfo ci(dispatcher, 1);
        btConvexConvexAlgorithm general(manifold, ci, boxW, &triW, &g_epa, 0, 3);
        general.processCollision(boxW, &triW, *info, out);
        if (meshIs0)
          out->setBody0Wrap(saved);
        else
          out->setBody1Wrap(saved);
      }
      Pose toBox, bt;
      btVector3 h;
      btScalar margin;
      btScalar threshold;
      Patch* patch;
      btManifoldResult* out;
      const btCollisionObjectWrapper* boxW;
      const btCollisionObjectWrapper* meshW;
      btPersistentManifold* manifold;
      btDispatcher* dispatcher;
      const btDispatcherInfo* info;
    } cb(bt.inverseTimes(mt), bt);
    cb.h = box->getHalfExtentsWithMargin();
    cb.margin = mesh->getMargin();
    cb.threshold = manifold_->getContactBreakingThreshold();
    Patch patch;
    cb.patch = &patch;
    cb.out = out;
    cb.boxW = boxW;
    cb.meshW = meshW;
    cb.manifold = manifold_;
    cb.dispatcher = m_dispatcher;
    cb.info = &info;
    if (!WalkTree(mesh, lo, hi, cb)) mesh->processAllTriangles(&cb, lo, hi);
    if (patch.empty() && !manifold_->getNumContacts()) return;  // nothing to add or to follow the bodies
    const Bodies bodies(*out);
    patch.Flush(out, out->getBody0Internal() == meshW->getCollisionObject(), bodies);
    RefreshContactPoints(*out, bodies.toA, bodies.toB);
  }
  btScalar calculateTimeOfImpact(btCollisionObject*, btCollisionObject*, const btDispatcherInfo&,
                                 btManifoldResult*) override {
    return 1;
  }
  void getAllContactManifolds(btManifoldArray& manifolds) override { manifolds.push_back(manifold_); }

 private:
  btPersistentManifold* manifold_;
};

struct TriangleCreate : btCollisionAlgorithmCreateFunc {
  btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& ci,
                                                 const btCollisionObjectWrapper*,
                                                 const btCollisionObjectWrapper*) override {
    void* mem = ci.m_dispatcher1->allocateCollisionAlgorithm(sizeof(BoxTriangleAlgorithm));
    return new (mem) BoxTriangleAlgorithm(ci);
  }
};

struct MeshCreate : btCollisionAlgorithmCreateFunc {
  btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& ci,
                                                 const btCollisionObjectWrapper* w0,
                                                 const btCollisionObjectWrapper* w1) override {
    const bool boxFirst = w0->getCollisionShape()->getShapeType() == BOX_SHAPE_PROXYTYPE;
    void* mem = ci.m_dispatcher1->allocateCollisionAlgorithm(sizeof(BoxMeshAlgorithm));
    return new (mem) BoxMeshAlgorithm(ci, boxFirst ? w0 : w1, boxFirst ? w1 : w0);
  }
};

TriangleCreate g_boxTriangle;
MeshCreate g_boxMesh;

}  // namespace

void RegisterBoxTriangle(btCollisionDispatcher& d) {
  // Bullet's convex/concave path hands triangles to the box first.
  d.registerCollisionCreateFunc(BOX_SHAPE_PROXYTYPE, TRIANGLE_SHAPE_PROXYTYPE, &g_boxTriangle);
  d.registerCollisionCreateFunc(BOX_SHAPE_PROXYTYPE, TRIANGLE_MESH_SHAPE_PROXYTYPE, &g_boxMesh);
  d.registerCollisionCreateFunc(TRIANGLE_MESH_SHAPE_PROXYTYPE, BOX_SHAPE_PROXYTYPE, &g_boxMesh);
}

}  // namespace tl::physics
