// Ray casts and bounds queries.

#include <algorithm>
#include <cmath>

#include "engine/physics/PhysicsWorld.h"

namespace tl::physics {

namespace {
// Lookup cells are widened by this share of their size, so float noise at cell borders
// never drops a triangle a ray touches.
constexpr float kMargin = 0.01f;

// Whether a triangle's footprint (x, z) overlaps the square [lo, lo + size]^2 widened by m:
// its bounds and its three edge normals as separating axes.
bool FootprintOverlaps(const double (&p)[3][2], double lx, double lz, double size, double m) {
  const double h = 0.5 * size + m, cx = lx + 0.5 * size, cz = lz + 0.5 * size;
  for (int e = 0; e < 3; ++e) {
    const double(&a)[2] = p[e];
    const double(&b)[2] = p[(e + 1) % 3];
    const double(&c)[2] = p[(e + 2) % 3];
    const double nx = a[1] - b[1], nz = b[0] - a[0];
    const double edge = a[0] * nx + a[1] * nz, apex = c[0] * nx + c[1] * nz;
    const double lo = std::min(edge, apex), hi = std::max(edge, apex);
    const double mid = cx * nx + cz * nz, r = h * (std::abs(nx) + std::abs(nz));
    if (hi < mid - r || lo > mid + r) return false;
  }
  return true;
}

constexpr size_t kNoTriangle = ~size_t(0);

// Whether a hit at t2 on triangle t beats the best so far: equal distances go to the lower
// triangle, or (before any hit in this mesh) to the mesh when tieWins.
bool Nearer(btScalar t2, size_t t, btScalar best, size_t found, bool tieWins) {
  if (t2 < 0 || t2 > best) return false;
  return t2 != best || (found == kNoTriangle ? tieWins : t < found);
}

// The found triangle's normal facing the ray d, if one was found.
bool FacingNormal(const std::vector<MeshGrid::Tri>& data, size_t found, const btVector3& d,
                  btVector3& normal) {
  if (found == kNoTriangle) return false;
  normal = data[found].normal;
  if (normal.dot(d) > 0) normal = -normal;
  return true;
}
}  // namespace

void MeshGrid::Build(const std::vector<btVector3>& v, const std::vector<int>& idx) {
  const size_t n = idx.size() / 3;
  btVector3 lo(BT_LARGE_FLOAT, 0, BT_LARGE_FLOAT), hi(-BT_LARGE_FLOAT, 0, -BT_LARGE_FLOAT);
  for (const btVector3& p : v) lo.setMin(p), hi.setMax(p);
  const float w = std::max(float(hi.x() - lo.x()), 1e-3f), d = std::max(float(hi.z() - lo.z()), 1e-3f);
  x0 = float(lo.x()), z0 = float(lo.z());
  data.resize(n);
  boxes.resize(n);
  finite = true;
  double area = 0;
  for (size_t t = 0; t < n; ++t) {
    const btVector3 &a = v[size_t(idx[3 * t])], &b = v[size_t(idx[3 * t + 1])],
                    &c = v[size_t(idx[3 * t + 2])];
    Tri& tri = data[t];
    tri.a = a;
    tri.e1 = b - a;
    tri.e2 = c - a;
    tri.normal = tri.e1.cross(tri.e2).normalized();
    for (const btVector3* p : {&tri.a, &tri.e1, &tri.e2})
      finite = finite && std::isfinite(p->x()) && std::isfinite(p->y()) && std::isfinite(p->z());
    for (int k = 0; k < 3; ++k) {
      const float l = std::min({a[k], b[k], c[k]}), h = std::max({a[k], b[k], c[k]});
      const float slack = 0.01f + 1e-5f * std::max(std::abs(l), std::abs(h));
      boxes[t].lo[k] = l - slack, boxes[t].hi[k] = h + slack;
    }
    area += 0.5 * std::abs(double(tri.e1.x()) * tri.e2.z() - double(tri.e1.z()) * tri.e2.x());
  }
  // Lookup cells a quarter of a triangle's size (road triangles are long and thin: a wheel's
  // ray then tests a few, not a dozen; roads wind over bounds far larger than their
  // footprint), capped so the grid stays small.
  const size_t maxCells = 64 * n + 4096;
  cell = std::clamp(0.25f * float(std::sqrt(area / double(std::max<size_t>(n, 1)))), 0.25f, 1000.0f);
  cell = std::max({cell, std::sqrt(w * d / float(maxCells)), std::max(w, d) / 4096.0f});
  nx = int(w / cell) + 1, nz = int(d / cell) + 1;
  const double m = kMargin * cell;
  std::vector<uint32_t> count(size_t(nx) * size_t(nz) + 1, 0);
  auto forCells = [&](size_t t, auto&& fn) {
    const btVector3 &a = v[size_t(idx[3 * t])], &b = v[size_t(idx[3 * t + 1])],
                    &c = v[size_t(idx[3 * t + 2])];
    const double p[3][2] = {{a.x(), a.z()}, {b.x(), b.z()}, {c.x(), c.z()}};
    auto index = [&](double x, double origin, int cells) {
      return std::clamp(int(std::floor((x - origin) / cell)), 0, cells - 1);
    };
    const int i0 = index(std::min({p[0][0], p[1][0], p[2][0]}) - m, x0, nx);
    const int i1 = index(std::max({p[0][0], p[1][0], p[2][0]}) + m, x0, nx);
    const int k0 = index(std::min({p[0][1], p[1][1], p[2][1]}) - m, z0, nz);
    const int k1 = index(std::max({p[0][1], p[1][1], p[2][1]}) + m, z0, nz);
    for (int k = k0; k <= k1; ++k)
      for (int i = i0; i <= i1; ++i)
        if (FootprintOverlaps(p, x0 + double(i) * cell, z0 + double(k) * cell, cell, m))
          fn(size_t(k) * size_t(nx) + size_t(i));
  };
  for (size_t t = 0; t < n; ++t) forCells(t, [&](size_t cellIndex) { ++count[cellIndex]; });
  start.assign(count.size(), 0);
  for (size_t i = 1; i < count.size(); ++i) start[i] = start[i - 1] + count[i - 1];
  tris.assign(size_t(start.back()), 0);
  std::vector<uint32_t> fill(start.begin(), start.end() - 1);
  cellY.assign(2 * (count.size() - 1), 0);
  for (size_t c = 0; c + 1 < count.size(); ++c)
    cellY[2 * c] = BT_LARGE_FLOAT, cellY[2 * c + 1] = -BT_LARGE_FLOAT;
  for (size_t t = 0; t < n; ++t)
    forCells(t, [&](size_t cellIndex) {
      tris[size_t(fill[cellIndex]++)] = uint32_t(t);
      cellY[2 * cellIndex] = std::min(cellY[2 * cellIndex], boxes[t].lo[1]);
      cellY[2 * cellIndex + 1] = std::max(cellY[2 * cellIndex + 1], boxes[t].hi[1]);
    });
  mark.assign(n, 0);
  query = 0;
}

bool MeshGrid::RaycastUpright(const btVector3& o, const btVector3& d, bool tieWins, btScalar& best,
                              btVector3& normal) const {
  // Raycast's steps for a ray that stays in one cell. With d.x and d.z zero and everything
  // else finite, the terms of the triangle test they multiply are zeros, left out: only the
  // sign of a zero can differ, and no test or result reads that.
  const float x = float(o.x()), z = float(o.z()), dy = float(d.y());
  float ly = std::min(o.y(), o.y() + dy * best), hy = std::max(o.y(), o.y() + dy * best);
  const float m = kMargin * cell;
  const int k = std::clamp(int((z - z0) / cell), 0, nz - 1), i = std::clamp(int((x - x0) / cell), 0, nx - 1);
  const float za = std::max(z, z0 + float(k) * cell - m), zb = std::min(z, z0 + float(k + 1) * cell + m);
  const float cl = x0 + float(i) * cell - m, ch = cl + cell + 2 * m;
  if (za > zb || cl > x || ch < x) return false;
  const size_t cellIndex = size_t(k) * size_t(nx) + size_t(i);
  if (!(cellY[2 * cellIndex] <= hy && cellY[2 * cellIndex + 1] >= ly)) return false;
  size_t found = kNoTriangle;
  for (uint32_t j = start[cellIndex], stop = start[cellIndex + 1]; j < stop; ++j) {
    const size_t t = tris[j];
    const Box& box = boxes[t];
    if (box.lo[1] > hy || box.hi[1] < ly || box.lo[0] > x || box.hi[0] < x || box.lo[2] > z || box.hi[2] < z)
      continue;
    const Tri& tri = data[t];
    const btScalar px = dy * tri.e2.z(), pz = -(dy * tri.e2.x());  // d x e2
    const btScalar det = tri.e1.x() * px + tri.e1.z() * pz;
    if (std::abs(det) < 1e-12f) continue;
    const btScalar inv = 1 / det;
    const btVector3 s = o - tri.a;
    const btScalar u = (s.x() * px + s.z() * pz) * inv;
    if (u < 0 || u > 1) continue;
    const btVector3 q = s.cross(tri.e1);
    const btScalar w = dy * q.y() * inv;
    if (w < 0 || u + w > 1) continue;
    const btScalar t2 = tri.e2.dot(q) * inv;
    if (!Nearer(t2, t, best, found, tieWins)) continue;
    best = t2;
    found = t;
    ly = std::min(o.y(), o.y() + dy * best), hy = std::max(o.y(), o.y() + dy * best);
  }
  return FacingNormal(data, found, d, normal);
}

bool MeshGrid::Raycast(const btVector3& o, const btVector3& d, bool tieWins, btScalar& best,
                       btVector3& normal) {
  if (nx == 0) return false;
  // The sum is finite only when every term is.
  if (d.x() == 0 && d.z() == 0 && finite && std::isfinite(o.x() + o.y() + o.z()))
    return RaycastUpright(o, d, tieWins, best, normal);  // a wheel's ray
  if (++query == 0) {
    std::fill(mark.begin(), mark.end(), 0);
    query = 1;
  }
  // The ray's bounds shrink with each nearer hit, and rows and cells are visited in the
  // ray's direction, so a long ray stops soon after its first hit.
  float lx, hx, ly, hy, lz, hz;
  auto reach = [&] {
    const btVector3 e = o + d * best;
    lx = std::min(o.x(), e.x()), hx = std::max(o.x(), e.x());
    ly = std::min(o.y(), e.y()), hy = std::max(o.y(), e.y());
    lz = std::min(o.z(), e.z()), hz = std::max(o.z(), e.z());
  };
  reach();
  // Triangles sit in every cell within a margin of them: the ray's cells need none, but
  // each row's z bounds get it, as a steep slope magnifies their float noise in x.
  const float m = kMargin * cell;
  auto index = [&](float x, float origin, int cells) {
    return std::clamp(int((x - origin) / cell), 0, cells - 1);  // truncation: negatives clamp to 0 anyway
  };
  const float dz = float(d.z());
  const bool slanted = std::abs(dz) > 1e-6f;
  const float slope = slanted ? float(d.x()) / dz : 0;
  const int kFirst = index(d.z() < 0 ? hz : lz, z0, nz), kLast = index(d.z() < 0 ? lz : hz, z0, nz);
  const int kStep = kFirst <= kLast ? 1 : -1;
  size_t found = kNoTriangle;
  for (int k = kFirst;; k += kStep) {
    const float za = std::max(lz, z0 + float(k) * cell - m), zb = std::min(hz, z0 + float(k + 1) * cell + m);
    if (za > zb) break;  // beyond the nearest hit so far
    float rl = lx, rh = hx;
    if (slanted && kFirst != kLast) {  // the ray's x range across this row of cells
      const float xa = o.x() + (za - o.z()) * slope, xb = o.x() + (zb - o.z()) * slope;
      rl = std::max(lx, std::min(xa, xb)), rh = std::min(hx, std::max(xa, xb));
    }
    const int iFirst = index(d.x() < 0 ? rh : rl, x0, nx), iLast = index(d.x() < 0 ? rl : rh, x0, nx);
    const int iStep = iFirst <= iLast ? 1 : -1;
    for (int i = iFirst;; i += iStep) {
      const size_t cellIndex = size_t(k) * size_t(nx) + size_t(i);
      const float cl = x0 + float(i) * cell - m, ch = cl + cell + 2 * m;
      if (cl > hx || ch < lx) break;                                     // beyond the nearest hit so far
      if (cellY[2 * cellIndex] <= hy && cellY[2 * cellIndex + 1] >= ly)  // else all above or below the ray
        for (uint32_t j = start[cellIndex], stop = start[cellIndex + 1]; j < stop; ++j) {
          const size_t t = tris[j];
          if (mark[t] == query) continue;
          mark[t] = query;
          const Box& box = boxes[t];
          if (box.lo[1] > hy || box.hi[1] < ly || box.lo[0] > hx || box.hi[0] < lx || box.lo[2] > hz ||
              box.hi[2] < lz)
            continue;
          const Tri& tri = data[t];
          const btVector3 p = d.cross(tri.e2);
          const btScalar det = tri.e1.dot(p);
          if (std::abs(det) < 1e-12f) continue;
          const btScalar inv = 1 / det;
          const btVector3 s = o - tri.a;
          const btScalar u = s.dot(p) * inv;
          if (u < 0 || u > 1) continue;
          const btVector3 q = s.cross(tri.e1);
          const btScalar w = d.dot(q) * inv;
          if (w < 0 || u + w > 1) continue;
          const btScalar t2 = tri.e2.dot(q) * inv;
          if (!Nearer(t2, t, best, found, tieWins)) continue;
          best = t2;
          found = t;
          reach();
        }
      if (i == iLast) break;
    }
    if (k == kLast) break;
  }
  return FacingNormal(data, found, d, normal);
}

namespace {
// Whether a point (in the collider's own frame) is inside the collider.
bool Inside(const ColliderState& c, const btVector3& p) {
  switch (c.kind) {
    case ColliderKind::Box:
      return std::abs(p.x()) <= c.query.halfExtents.x && std::abs(p.y()) <= c.query.halfExtents.y &&
             std::abs(p.z()) <= c.query.halfExtents.z;
    case ColliderKind::Sphere:
      return p.length2() <= c.query.radius * c.query.radius;
    case ColliderKind::Capsule: {
      btVector3 q = p;
      q[c.query.axis] -= std::clamp(float(p[c.query.axis]), -c.query.halfHeight, c.query.halfHeight);
      return q.length2() <= c.query.radius * c.query.radius;
    }
    case ColliderKind::Mesh:
      return false;
  }
  return false;
}

// Index candidates come here; shapes are tested directly (no GJK for boxes and spheres),
// keeping the closest hit. Equal distances go to the collider with the lower id, so the
// result does not depend on the order the candidates come in.
struct RayQuery {
  RayQuery(const PhysicsWorld& w, const btVector3& from, const btVector3& to, int mask)
      : world(w), from(from), to(to), dir(to - from), mask(uint32_t(mask)) {}

  void Candidate(const btCollisionObject* obj) {
    const ObjectTag* t = TagOf(obj);
    if (!t) return;
    if (t->collider) {
      if (IsTrigger(t) && !world.queriesHitTriggers) return;
      if ((mask >> t->collider->owner->gameObject().layer()) & 1u) {
        const btTransform& pose = obj->getWorldTransform();
        Test(*t->collider, obj, pose.getBasis(), pose.getOrigin());
      }
      return;
    }
    const BodyState& b = *t->body;
    const btTransform& pose = obj->getWorldTransform();
    for (ColliderState* c : b.colliders) {
      if (!((mask >> c->owner->gameObject().layer()) & 1u)) continue;
      if (!b.compound) {
        Test(*c, obj, pose.getBasis(), pose.getOrigin());
      } else if (c->pose.offsetOnly) {  // a car's box over its centre of mass: no matrix product
        Test(*c, obj, pose.getBasis(), pose(c->pose.local.getOrigin()));
      } else {
        const btTransform child = pose * c->pose.local;
        Test(*c, obj, child.getBasis(), child.getOrigin());
      }
    }
  }

  // A ray that starts inside a collider ignores it: the commonest candidate (a car's own
  // rays start in its box), so it is dropped before the rest of the test.
  // The pose comes as basis and origin, so a child's pose is never copied whole.
  void Test(ColliderState& c, const btCollisionObject* obj, const btMatrix3x3& basis,
            const btVector3& origin) {
    const btVector3 o = basis.transpose() * (from - origin);  // as btTransform::invXform
    if (!Inside(c, o)) Cast(c, obj, basis, origin, o);
  }

  // The ray from + (to - from) t, t in [0, 1), o its origin in c's frame: a hit at t below
  // best, or at best when c wins the tie, becomes the answer.
  [[gnu::noinline]] void Cast(ColliderState& c, const btCollisionObject* obj, const btMatrix3x3& basis,
                              const btVector3& origin, const btVector3& o) {
    const bool tieWins = hit && c.id < hit->id;
    const btVector3 d = basis.transpose() * dir;
    btScalar t = best;
    btVector3 n(0, 0, 0);
    switch (c.kind) {
      case ColliderKind::Box: {
        btScalar lo = 0, hi = best;
        for (int i = 0; i < 3; ++i) {
          const btScalar h = c.query.halfExtents[i];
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
      case ColliderKind::Sphere: {
        const btScalar a = d.length2(), b = o.dot(d), k = o.length2() - c.query.radius * c.query.radius;
        const btScalar disc = b * b - a * k;
        if (disc < 0 || a <= 0) return;
        t = (-b - std::sqrt(disc)) / a;
        if (t < 0) return;
        n = (o + d * t).normalized();
        break;
      }
      case ColliderKind::Capsule: {
        btCollisionWorld::ClosestRayResultCallback cb(from, to);
        btCollisionWorld::rayTestSingle(
            btTransform(btQuaternion::getIdentity(), from), btTransform(btQuaternion::getIdentity(), to),
            const_cast<btCollisionObject*>(obj), c.shape.bullet.get(), btTransform(basis, origin), cb);
        if (!cb.hasHit()) return;
        t = cb.m_closestHitFraction;
        n = basis.transpose() * cb.m_hitNormalWorld;
        break;
      }
      case ColliderKind::Mesh:
        if (!c.query.grid.Raycast(o, d, tieWins, t, n)) return;
        break;
    }
    if (t > best || (t == best && !tieWins)) return;
    best = t;
    hit = &c;
    normal = basis * n;
  }

  const PhysicsWorld& world;
  btVector3 from, to, dir;  // dir: to - from
  uint32_t mask;
  btScalar best = 1;
  ColliderState* hit = nullptr;
  btVector3 normal{0, 0, 0};
};
}  // namespace

std::optional<RaycastHit> PhysicsWorld::Raycast(const glm::vec3& origin, const glm::vec3& dir, float length,
                                                int mask, bool sync) {
  const float len2 = glm::dot(dir, dir);
  if (!(len2 > 0) || !(length > 0)) return std::nullopt;
  if (sync) Sync(SyncFor::Query);
  const glm::vec3 d = dir / std::sqrt(len2);
  const float reach = std::min(length, 1e5f);
  const btVector3 from = Bt(origin), to = Bt(origin + d * reach);
  RayQuery q(*this, from, to, mask);
  btVector3 lo = from, hi = from;
  lo.setMin(to), hi.setMax(to);
  for (const btCollisionObject* obj : broadphase_->Overlapping(lo, hi)) q.Candidate(obj);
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
  Sync(SyncFor::Query);
  btVector3 lo, hi;
  if (c->inWorld) {
    c->object->getCollisionShape()->getAabb(c->object->getWorldTransform(), lo, hi);
  } else if (c->body && c->pose.childIndex >= 0) {
    c->shape.bullet->getAabb(
        c->body->rb->getWorldTransform() * (c->body->compound ? c->pose.local : btTransform::getIdentity()),
        lo, hi);
  } else {
    return {};
  }
  return {Glm(lo), Glm(hi)};
}

}  // namespace tl::physics
