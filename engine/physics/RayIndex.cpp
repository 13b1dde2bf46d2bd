/*
 * Finds the collision objects whose bounds overlap a ray's box, beside the tree Bullet keeps for
 * its own pairs. An object enters as a mover, held in a flat list of boxes that gains a hash table
 * when long; Rebuild shifts those whose bounds have not changed into a grid over x and z. The
 * proxy callbacks keep the entries current and count in stale_ what the grid has wrong or lacks,
 * and Overlapping rebuilds once that count passes its limit. An object's tag holds its entry
 * index, the link from a Bullet proxy to the data here.
 */
#include "engine/physics/RayIndex.h"

#include <LinearMath/btAabbUtil2.h>

#include <algorithm>
#include <cmath>

#include "engine/physics/PhysicsWorld.h"

namespace tl::physics {
namespace {
// Movers that never moved, grid entries that began to move and removed ones tolerated
// before the grid is rebuilt.
constexpr int kStaleLimit = 8;
constexpr float kMinCell = 4;      // units
// A target by area rather than a strict cap: rounding adds a cell on each axis.
constexpr float kMaxCells = 1024;  // cells over the bounds of what stays put

constexpr float kMoverCell = 4;       // units: about a car
// Bucket masks with kBuckets - 1, which reaches every bucket only for a power of two.
constexpr size_t kBuckets = 4096;     // a power of two
constexpr int kWideCells = 16;        // a mover over more hash cells than this is scanned always
constexpr int kRayCells = 64;         // a ray over more than this scans every mover
constexpr int kWideStaticCells = 64;  // a static over more grid cells than this is tested by every ray
// The table is dropped again only below half of this, so a count hovering around 40 does not build
// and clear it on every query.
constexpr size_t kHashMovers = 40;    // above this many movers the hash table beats a scan

// Exact on purpose: setting the same bounds again is no move, while the slightest change makes an
// object a mover.
bool SameBounds(const btVector3& a, const btVector3& b) {
  return a.x() == b.x() && a.y() == b.y() && a.z() == b.z();
}
}  // namespace

int RayBroadphase::EntryOf(const btBroadphaseProxy* proxy) const {
  const ObjectTag* t = TagOf(static_cast<const btCollisionObject*>(proxy->m_clientObject));
  return t ? t->rayEntry : -1;
}

// The shift by 1e6 makes the values non-negative, so truncation rounds down on both sides of zero:
// x = -3 gives 999999 and x = 5 gives 1000001. The clamp keeps far bounds within int.
RayBroadphase::Cells RayBroadphase::MoverCells(const btVector3& lo, const btVector3& hi) {
  // Any monotonic map of x to cells will do: overlapping bounds get overlapping cells.
  auto cell = [](btScalar x) { return int(std::clamp(float(x) * (1 / kMoverCell), -1e6f, 1e6f) + 1e6f); };
  return {cell(lo.x()), cell(hi.x()), cell(lo.z()), cell(hi.z())};
}

RayBroadphase::Box RayBroadphase::BoxOf(const btVector3& lo, const btVector3& hi) {
  return {{float(lo.x()), float(lo.y()), float(lo.z())}, {float(hi.x()), float(hi.y()), float(hi.z())}};
}

// Different cells may share a bucket, so one entry can stand in a bucket several times; queries
// must filter repeats.
size_t RayBroadphase::Bucket(int i, int k) {
  return ((uint32_t(i) * 73856093u) ^ (uint32_t(k) * 19349663u)) & (kBuckets - 1);
}

// The cell range and the wide flag are stored in the entry because Unhash retraces them after the
// bounds have changed. With the table off nothing is stored; Overlapping hashes every mover when
// it turns the table on.
void RayBroadphase::Hash(int e, const btVector3& lo, const btVector3& hi) {
  if (!hashed_) return;
  if (buckets_.empty()) {
    buckets_.resize(kBuckets);
    for (auto& b : buckets_) b.reserve(8);
  }
  Entry& en = entries_[size_t(e)];
  const Cells c = MoverCells(lo, hi);
  en.i0 = c.i0, en.i1 = c.i1, en.k0 = c.k0, en.k1 = c.k1;
  // 4 x 4 cells are hashed, 5 x 4 go to wide_. The product is 64-bit because a range can span two
  // million cells on each axis.
  en.wide = (int64_t(c.i1) - c.i0 + 1) * (int64_t(c.k1) - c.k0 + 1) > kWideCells;
  if (en.wide) {
    wide_.push_back(e);
    return;
  }
  for (int k = c.k0; k <= c.k1; ++k)
    for (int i = c.i0; i <= c.i1; ++i) buckets_[Bucket(i, k)].push_back(e);
}

// Removes one occurrence per stored cell, matching the pushes of Hash one for one even where cells
// share a bucket. The search has no check for a miss, so the stored range must not change between
// Hash and Unhash.
void RayBroadphase::Unhash(int e) {
  if (!hashed_) return;
  const Entry& en = entries_[size_t(e)];
  auto drop = [e](std::vector<int>& v) {
    auto it = std::find(v.begin(), v.end(), e);
    *it = v.back();
    v.pop_back();
  };
  if (en.wide) {
    drop(wide_);
    return;
  }
  for (int k = en.k0; k <= en.k1; ++k)
    for (int i = en.i0; i <= en.i1; ++i) drop(buckets_[Bucket(i, k)]);
}

// movers_ and moverBoxes_ run in parallel and slot is the entry's index in both. The box is also
// copied into the entry for lookups through the hash table. The stale_ count is left to the
// caller.
void RayBroadphase::AddMover(int e, const btVector3& lo, const btVector3& hi) {
  Hash(e, lo, hi);
  entries_[size_t(e)].where = Where::Mover;
  entries_[size_t(e)].slot = uint32_t(movers_.size());
  movers_.push_back(e);
  entries_[size_t(e)].box = BoxOf(lo, hi);
  moverBoxes_.push_back(entries_[size_t(e)].box);
}

// The last mover fills the gap: dropping entry 5 from {5, 9, 2} leaves {2, 9}, and entry 2 gets
// slot 0. The caller must set where afterwards.
void RayBroadphase::DropMover(int e) {
  Unhash(e);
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

// A mover's index can be reused at once. A grid entry's index must wait as Gone until Rebuild,
// since items_ or wideStatics_ still refers to it.
void RayBroadphase::destroyProxy(btBroadphaseProxy* proxy, btDispatcher* dispatcher) {
  if (const int e = EntryOf(proxy); e >= 0) {
    Entry& en = entries_[size_t(e)];
    if (en.where == Where::Mover) {
      DropMover(e);
      // Only a mover that has not moved was still counted as stale.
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
  // Must come before Bullet's own update, which overwrites the old bounds in the proxy that the
  // move test compares against.
  MoveForRays(proxy, aabbMin, aabbMax);
  btDbvtBroadphase::setAabb(proxy, aabbMin, aabbMax, dispatcher);
}

// Leaves the proxy's bounds as they were, so a mover's current bounds are those in its box, not in
// the proxy.
void RayBroadphase::MoveForRays(btBroadphaseProxy* proxy, const btVector3& aabbMin,
                                const btVector3& aabbMax) {
  if (const int e = EntryOf(proxy); e >= 0) {
    Entry& en = entries_[size_t(e)];
    // The first change of bounds makes an entry a mover for the rest of its life, as moved is not
    // reset until the index is reused.
    if (!en.moved && !(SameBounds(aabbMin, proxy->m_aabbMin) && SameBounds(aabbMax, proxy->m_aabbMax))) {
      en.moved = true;
      if (en.where == Where::Grid) {
        AddMover(e, aabbMin, aabbMax);
        ++stale_;  // the grid still lists it
      } else
        --stale_;  // a new mover that turns out to move
    }
    if (en.where == Where::Mover) {
      en.box = moverBoxes_[en.slot] = BoxOf(aabbMin, aabbMax);
      if (hashed_) {
        const Cells c = MoverCells(aabbMin, aabbMax);
        // Movement within the same cells needs only the new box, not a change to the table.
        if (c.i0 != en.i0 || c.i1 != en.i1 || c.k0 != en.k0 || c.k1 != en.k1) {
          Unhash(e);
          Hash(e, aabbMin, aabbMax);
        }
      }
    }
  }
}

// Sorts entries into their places, then fills the grid in two passes, a count and a placement.
// Walking entries_ rather than movers_ keeps the loop valid while DropMover reorders the movers.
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
  // Nothing stays put. Zero nx_ makes Overlapping stop after the movers, so the old cell arrays
  // are not read.
  if (lo.x() > hi.x()) {
    nx_ = nz_ = 0;
    wideStatics_.clear();
    return;
  }
  const float w = std::max(float(hi.x() - lo.x()), 1e-3f), d = std::max(float(hi.z() - lo.z()), 1e-3f);
  // Bounds of 400 x 400 units give sqrt(160000 / 1024) = 12.5 units a cell, hence 33 x 33 cells.
  cell_ = std::max(kMinCell, std::sqrt(w * d / kMaxCells));
  x0_ = float(lo.x()), z0_ = float(lo.z());
  nx_ = int(w / cell_) + 1, nz_ = int(d / cell_) + 1;
  const size_t cells = size_t(nx_) * size_t(nz_);
  // A static over many cells (the road) is kept out of them and tested once per ray; a ray
  // beyond the bounds of the rest walks no cells.
  wideStatics_.clear();
  // Inverted bounds overlap nothing, which is what a query must see when every static is wide.
  cellsLo_.setValue(BT_LARGE_FLOAT, BT_LARGE_FLOAT, BT_LARGE_FLOAT);
  cellsHi_.setValue(-BT_LARGE_FLOAT, -BT_LARGE_FLOAT, -BT_LARGE_FLOAT);
  std::vector<Cells>& spans = spans_;
  // An empty range makes the cell loops run zero times, for entries outside the grid and for wide
  // statics alike.
  spans.assign(entries_.size(), Cells{0, -1, 0, -1});
  for (size_t e = 0; e < entries_.size(); ++e) {
    const Entry& en = entries_[e];
    if (en.where != Where::Grid) continue;
    const btVector3 &a = en.proxy->m_aabbMin, &b = en.proxy->m_aabbMax;
    Cells& c = spans[e];
    c.i0 = std::clamp(int((a.x() - x0_) / cell_), 0, nx_ - 1);
    c.i1 = std::clamp(int((b.x() - x0_) / cell_), 0, nx_ - 1);
    c.k0 = std::clamp(int((a.z() - z0_) / cell_), 0, nz_ - 1);
    c.k1 = std::clamp(int((b.z() - z0_) / cell_), 0, nz_ - 1);
    if ((c.i1 - c.i0 + 1) * (c.k1 - c.k0 + 1) > kWideStaticCells) {
      wideStatics_.push_back(int(e));
      c = Cells{0, -1, 0, -1};
    } else {
      cellsLo_.setMin(a);
      cellsHi_.setMax(b);
    }
  }
  auto forCells = [&](size_t e, auto&& fn) {
    const Cells& c = spans[e];
    for (int k = c.k0; k <= c.k1; ++k)
      for (int i = c.i0; i <= c.i1; ++i) fn(size_t(k) * size_t(nx_) + size_t(i));
  };
  count_.assign(cells + 1, 0);
  for (size_t e = 0; e < entries_.size(); ++e)
    if (entries_[e].where == Where::Grid) forCells(e, [&](size_t c) { ++count_[c]; });
  // Running sums: counts {2, 0, 3} give starts {0, 2, 2, 5}, so cell 2 owns items 2 to 4.
  start_.assign(cells + 1, 0);
  for (size_t c = 1; c <= cells; ++c) start_[c] = start_[c - 1] + count_[c - 1];
  items_.assign(start_.back(), 0);
  // The counts are done with, so the array now holds each cell's next write position.
  for (size_t c = 0; c < cells; ++c) count_[c] = start_[c];
  for (size_t e = 0; e < entries_.size(); ++e)
    if (entries_[e].where == Where::Grid) forCells(e, [&](size_t c) { items_[count_[c]++] = int(e); });
}

// The answer is a reused buffer, valid until the next call. It holds objects by bounds alone and
// in no useful order, without repeats.
const std::vector<const btCollisionObject*>& RayBroadphase::Overlapping(const btVector3& lo,
                                                                        const btVector3& hi) {
  found_.clear();
  auto report = [this](const btBroadphaseProxy* p) {
    found_.push_back(static_cast<const btCollisionObject*>(p->m_clientObject));
  };
  if (!built_ || stale_ > kStaleLimit) Rebuild();
  // After the counter wraps, old marks could match new queries, so they are cleared and 0 is
  // skipped.
  if (++query_ == 0) {
    for (Entry& en : entries_) en.mark = 0;
    query_ = 1;
  }
  const float lx = float(lo.x()), ly = float(lo.y()), lz = float(lo.z());
  const float hx = float(hi.x()), hy = float(hi.y()), hz = float(hi.z());
  auto overlaps = [&](const Box& b) {
    return !(b.lo[0] > hx || b.hi[0] < lx || b.lo[2] > hz || b.hi[2] < lz || b.lo[1] > hy || b.hi[1] < ly);
  };
  // The hash table only pays with many movers (a big field of cars).
  if (!hashed_ && movers_.size() > kHashMovers) {
    // Set before the loop, because Hash does nothing while the table is off.
    hashed_ = true;
    for (size_t m = 0; m < movers_.size(); ++m) {
      const Box& b = moverBoxes_[m];
      Hash(movers_[m], btVector3(b.lo[0], b.lo[1], b.lo[2]), btVector3(b.hi[0], b.hi[1], b.hi[2]));
    }
  } else if (hashed_ && movers_.size() < kHashMovers / 2) {
    hashed_ = false;
    for (auto& b : buckets_) b.clear();
    wide_.clear();
  }
  // Plain pointers and counts: the answer's push_back would otherwise make every loop
  // reload them.
  Entry* const entries = entries_.data();
  const uint32_t query = query_;
  const Cells c = hashed_ ? MoverCells(lo, hi) : Cells{0, -1, 0, -1};
  // A box of 40 x 40 units from the origin covers 11 x 11 = 121 cells, so a scan is used. The scan
  // needs no marks, as each mover is listed once.
  if (!hashed_ || (int64_t(c.i1) - c.i0 + 1) * (int64_t(c.k1) - c.k0 + 1) > kRayCells) {
    const Box* const boxes = moverBoxes_.data();
    const int* const movers = movers_.data();
    for (size_t m = 0, n = moverBoxes_.size(); m < n; ++m)
      if (overlaps(boxes[m])) report(entries[size_t(movers[m])].proxy);
  } else {
    // Most movers in the ray's cells miss its bounds: their box is tested first, and only
    // the rest are marked against a second visit from another cell.
    auto tryMover = [&](int e) {
      Entry& en = entries[size_t(e)];
      if (!overlaps(en.box) || en.mark == query) return;
      en.mark = query;
      report(en.proxy);
    };
    for (int e : wide_) tryMover(e);
    for (int k = c.k0; k <= c.k1; ++k)
      for (int i = c.i0; i <= c.i1; ++i)
        for (int e : buckets_[Bucket(i, k)]) tryMover(e);
  }
  if (nx_ == 0) return found_;
  for (int e : wideStatics_) {
    const Entry& en = entries[size_t(e)];
    // The state is tested first: an entry that is Gone has a destroyed proxy. Entries still in the
    // grid have not moved, so their proxy bounds are current.
    if (en.where == Where::Grid && TestAabbAgainstAabb2(lo, hi, en.proxy->m_aabbMin, en.proxy->m_aabbMax))
      report(en.proxy);
  }
  if (!TestAabbAgainstAabb2(lo, hi, cellsLo_, cellsHi_)) return found_;
  // The same mapping as in Rebuild, so overlapping bounds share at least one cell; parts of the
  // box outside the grid clamp to its edge cells.
  const int i0 = std::clamp(int((lo.x() - x0_) / cell_), 0, nx_ - 1);
  const int i1 = std::clamp(int((hi.x() - x0_) / cell_), 0, nx_ - 1);
  const int k0 = std::clamp(int((lo.z() - z0_) / cell_), 0, nz_ - 1);
  const int k1 = std::clamp(int((hi.z() - z0_) / cell_), 0, nz_ - 1);
  const uint32_t* const start = start_.data();
  const int* const items = items_.data();
  const size_t nx = size_t(nx_);
  for (int k = k0; k <= k1; ++k)
    for (int i = i0; i <= i1; ++i) {
      const size_t c = size_t(k) * nx + size_t(i);
      for (uint32_t j = start[c], stop = start[c + 1]; j < stop; ++j) {
        Entry& en = entries[size_t(items[j])];
        // This also skips old listings of entries that became movers or whose index was reused,
        // since only Rebuild puts an entry in the grid.
        if (en.where != Where::Grid || en.mark == query) continue;
        // Marked before the bounds test, so a static that misses is not tested again in its other
        // cells.
        en.mark = query;
        if (TestAabbAgainstAabb2(lo, hi, en.proxy->m_aabbMin, en.proxy->m_aabbMax)) report(en.proxy);
      }
    }
  return found_;
}

}  // namespace tl::physics
