#include "engine/physics/RayIndex.h"

#include <LinearMath/btAabbUtil2.h>

#include <algorithm>
#include <cmath>

#include "engine/physics/PhysicsWorld.h"

namespace tl::physics {
namespace {
// Movers that never moved and removed grid entries tolerated before the grid is rebuilt.
constexpr int kStaleLimit = 8;
constexpr float kMinCell = 4;      // units
constexpr float kMaxCells = 1024;  // cells over the bounds of what stays put

bool SameBounds(const btVector3& a, const btVector3& b) {
  return a.x() == b.x() && a.y() == b.y() && a.z() == b.z();
}
}  // namespace

int RayBroadphase::EntryOf(const btBroadphaseProxy* proxy) const {
  const ObjectTag* t = TagOf(static_cast<const btCollisionObject*>(proxy->m_clientObject));
  return t ? t->rayEntry : -1;
}

void RayBroadphase::AddMover(int e, const btVector3& lo, const btVector3& hi) {
  entries_[size_t(e)].where = Where::Mover;
  entries_[size_t(e)].slot = uint32_t(movers_.size());
  movers_.push_back(e);
  moverBoxes_.push_back(
      {{float(lo.x()), float(lo.y()), float(lo.z())}, {float(hi.x()), float(hi.y()), float(hi.z())}});
}

void RayBroadphase::DropMover(int e) {
  const uint32_t slot = entries_[size_t(e)].slot;
  movers_[slot] = movers_.back();
  moverBoxes_[slot] = moverBoxes_.back();
  entries_[size_t(movers_[slot])].slot = slot;
  movers_.pop_back();
  moverBoxes_.pop_back();
}

btBroadphaseProxy* RayBroadphase::createProxy(const btVector3& aabbMin, const btVector3& aabbMax,
                                              int shapeType, void* userPtr, int collisionFilterGroup,
                                              int collisionFilterMask, btDispatcher* dispatcher) {
  btBroadphaseProxy* p = btDbvtBroadphase::createProxy(aabbMin, aabbMax, shapeType, userPtr,
                                                       collisionFilterGroup, collisionFilterMask, dispatcher);
  ObjectTag* tag = TagOf(static_cast<const btCollisionObject*>(userPtr));
  if (!tag) return p;  // ray casts skip untagged objects
  int e;
  if (!free_.empty()) {
    e = free_.back();
    free_.pop_back();
  } else {
    e = int(entries_.size());
    entries_.emplace_back();
  }
  entries_[size_t(e)] = Entry{p};
  AddMover(e, aabbMin, aabbMax);  // until the next rebuild finds it has stayed put
  ++stale_;
  tag->rayEntry = e;
  return p;
}

void RayBroadphase::destroyProxy(btBroadphaseProxy* proxy, btDispatcher* dispatcher) {
  if (const int e = EntryOf(proxy); e >= 0) {
    Entry& en = entries_[size_t(e)];
    if (en.where == Where::Mover) {
      DropMover(e);
      if (!en.moved) --stale_;
      en.where = Where::Free;
      free_.push_back(e);
    } else {
      en.where = Where::Gone;  // the grid still lists it
      ++stale_;
    }
    TagOf(static_cast<const btCollisionObject*>(proxy->m_clientObject))->rayEntry = -1;
  }
  btDbvtBroadphase::destroyProxy(proxy, dispatcher);
}

void RayBroadphase::setAabb(btBroadphaseProxy* proxy, const btVector3& aabbMin, const btVector3& aabbMax,
                            btDispatcher* dispatcher) {
  if (const int e = EntryOf(proxy); e >= 0) {
    Entry& en = entries_[size_t(e)];
    if (!en.moved && !(SameBounds(aabbMin, proxy->m_aabbMin) && SameBounds(aabbMax, proxy->m_aabbMax))) {
      en.moved = true;
      if (en.where == Where::Grid)
        AddMover(e, aabbMin, aabbMax);
      else
        --stale_;  // a new mover that turns out to move
    }
    if (en.where == Where::Mover)
      moverBoxes_[en.slot] = {{float(aabbMin.x()), float(aabbMin.y()), float(aabbMin.z())},
                              {float(aabbMax.x()), float(aabbMax.y()), float(aabbMax.z())}};
  }
  btDbvtBroadphase::setAabb(proxy, aabbMin, aabbMax, dispatcher);
}

void RayBroadphase::Rebuild() {
  btVector3 lo(BT_LARGE_FLOAT, 0, BT_LARGE_FLOAT), hi(-BT_LARGE_FLOAT, 0, -BT_LARGE_FLOAT);
  for (size_t e = 0; e < entries_.size(); ++e) {
    Entry& en = entries_[e];
    if (en.where == Where::Gone) {
      en.where = Where::Free;
      free_.push_back(int(e));
    } else if (en.where == Where::Mover && !en.moved) {
      DropMover(int(e));
      en.where = Where::Grid;
    }
    if (en.where != Where::Grid) continue;
    lo.setMin(en.proxy->m_aabbMin);
    hi.setMax(en.proxy->m_aabbMax);
  }
  stale_ = 0;
  built_ = true;
  if (lo.x() > hi.x()) {
    nx_ = nz_ = 0;
    return;
  }
  const float w = std::max(float(hi.x() - lo.x()), 1e-3f), d = std::max(float(hi.z() - lo.z()), 1e-3f);
  cell_ = std::max(kMinCell, std::sqrt(w * d / kMaxCells));
  x0_ = float(lo.x()), z0_ = float(lo.z());
  nx_ = int(w / cell_) + 1, nz_ = int(d / cell_) + 1;
  const size_t cells = size_t(nx_) * size_t(nz_);
  auto forCells = [&](const Entry& en, auto&& fn) {
    const btVector3 &a = en.proxy->m_aabbMin, &b = en.proxy->m_aabbMax;
    const int i0 = std::clamp(int((a.x() - x0_) / cell_), 0, nx_ - 1);
    const int i1 = std::clamp(int((b.x() - x0_) / cell_), 0, nx_ - 1);
    const int k0 = std::clamp(int((a.z() - z0_) / cell_), 0, nz_ - 1);
    const int k1 = std::clamp(int((b.z() - z0_) / cell_), 0, nz_ - 1);
    for (int k = k0; k <= k1; ++k)
      for (int i = i0; i <= i1; ++i) fn(size_t(k) * size_t(nx_) + size_t(i));
  };
  count_.assign(cells + 1, 0);
  for (const Entry& en : entries_)
    if (en.where == Where::Grid) forCells(en, [&](size_t c) { ++count_[c]; });
  start_.assign(cells + 1, 0);
  for (size_t c = 1; c <= cells; ++c) start_[c] = start_[c - 1] + count_[c - 1];
  items_.assign(start_.back(), 0);
  for (size_t c = 0; c < cells; ++c) count_[c] = start_[c];
  for (size_t e = 0; e < entries_.size(); ++e)
    if (entries_[e].where == Where::Grid)
      forCells(entries_[e], [&](size_t c) { items_[count_[c]++] = int(e); });
}

void RayBroadphase::Overlapping(const btVector3& lo, const btVector3& hi, btBroadphaseRayCallback& cb) {
  if (!built_ || stale_ > kStaleLimit) Rebuild();
  const float lx = float(lo.x()), ly = float(lo.y()), lz = float(lo.z());
  const float hx = float(hi.x()), hy = float(hi.y()), hz = float(hi.z());
  for (size_t m = 0; m < moverBoxes_.size(); ++m) {
    const Box& b = moverBoxes_[m];
    if (b.lo[0] > hx || b.hi[0] < lx || b.lo[2] > hz || b.hi[2] < lz || b.lo[1] > hy || b.hi[1] < ly)
      continue;
    cb.process(entries_[size_t(movers_[m])].proxy);
  }
  if (nx_ == 0) return;
  if (++query_ == 0) {
    for (Entry& en : entries_) en.mark = 0;
    query_ = 1;
  }
  const int i0 = std::clamp(int((lo.x() - x0_) / cell_), 0, nx_ - 1);
  const int i1 = std::clamp(int((hi.x() - x0_) / cell_), 0, nx_ - 1);
  const int k0 = std::clamp(int((lo.z() - z0_) / cell_), 0, nz_ - 1);
  const int k1 = std::clamp(int((hi.z() - z0_) / cell_), 0, nz_ - 1);
  for (int k = k0; k <= k1; ++k)
    for (int i = i0; i <= i1; ++i) {
      const size_t c = size_t(k) * size_t(nx_) + size_t(i);
      for (uint32_t j = start_[c]; j < start_[c + 1]; ++j) {
        Entry& en = entries_[size_t(items_[j])];
        if (en.where != Where::Grid || en.mark == query_) continue;
        en.mark = query_;
        if (TestAabbAgainstAabb2(lo, hi, en.proxy->m_aabbMin, en.proxy->m_aabbMax)) cb.process(en.proxy);
      }
    }
}

}  // namespace tl::physics
