#pragma once
// Engine-internal: the broadphase with a side index for short ray casts.
#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>

#include <BulletCollision/CollisionDispatch/btCollisionObject.h>

#include <cstdint>
#include <vector>

namespace tl::physics {

/// Bullet's tree broadphase, plus a grid over x and z of the objects that stay put and a
/// list of those that move: a short ray looks at a few objects instead of walking both
/// trees. The index takes every bounds change the tree takes, and bodies placed for a
/// query before the tree does (MoveForRays).
class RayBroadphase : public btDbvtBroadphase {
 public:
  btBroadphaseProxy* createProxy(const btVector3& aabbMin, const btVector3& aabbMax, int shapeType,
                                 void* userPtr, int collisionFilterGroup, int collisionFilterMask,
                                 btDispatcher* dispatcher) override;
  void destroyProxy(btBroadphaseProxy* proxy, btDispatcher* dispatcher) override;
  void setAabb(btBroadphaseProxy* proxy, const btVector3& aabbMin, const btVector3& aabbMax,
               btDispatcher* dispatcher) override;
  /// New bounds for ray casts only (the tree keeps the old ones until setAabb).
  void MoveForRays(btBroadphaseProxy* proxy, const btVector3& aabbMin, const btVector3& aabbMax);
  /// Every object whose bounds overlap the box [lo, hi] (each once, in no particular
  /// order); objects without a tag are left out. Valid until the next call.
  const std::vector<const btCollisionObject*>& Overlapping(const btVector3& lo, const btVector3& hi);

 private:
  enum class Where : uint8_t { Free, Grid, Mover, Gone };
  struct Box {
    float lo[3], hi[3];
  };
  struct Entry {
    btBroadphaseProxy* proxy = nullptr;
    Box box{};          // a mover's bounds (also in moverBoxes_): hashed lookups test it before anything else
    uint32_t mark = 0;  // last query that saw it
    uint32_t slot = 0;  // index in movers_ while a mover
    Where where = Where::Free;
    bool moved = false;                    // its bounds changed since it was added: it stays a mover
    bool wide = false;                     // a mover over too many hash cells: in wide_ instead
    int i0 = 0, i1 = -1, k0 = 0, k1 = -1;  // a mover's hash cells
  };
  struct Cells {
    int i0, i1, k0, k1;
  };
  static Cells MoverCells(const btVector3& lo, const btVector3& hi);
  static size_t Bucket(int i, int k);
  static Box BoxOf(const btVector3& lo, const btVector3& hi);
  void Hash(int e, const btVector3& lo, const btVector3& hi);
  void Unhash(int e);
  int EntryOf(const btBroadphaseProxy* proxy) const;
  void AddMover(int e, const btVector3& lo, const btVector3& hi);
  void DropMover(int e);
  void Rebuild();

  std::vector<Entry> entries_;
  std::vector<int> free_;
  std::vector<int> movers_;
  std::vector<Box> moverBoxes_;  // each mover's bounds, packed for the per-ray scan
  // Movers by coarse cells over x and z, hashed into a fixed table (cells that share a
  // bucket only cost a bounds test); buckets keep their capacity.
  std::vector<std::vector<int>> buckets_;
  std::vector<int> wide_;
  bool hashed_ = false;  // the table is kept only while there are many movers
  int stale_ = 0;  // new movers that never moved, grid entries that moved or went: a rebuild tidies them
  bool built_ = false;
  // Grid of the entries that stay put, x and z.
  float x0_ = 0, z0_ = 0, cell_ = 1;
  int nx_ = 0, nz_ = 0;
  std::vector<uint32_t> start_;  // per cell, into items_; nx * nz + 1 entries
  std::vector<int> items_;
  std::vector<int> wideStatics_;  // entries over too many cells: in no cell, tested by every query
  btVector3 cellsLo_{0, 0, 0}, cellsHi_{0, 0, 0};  // bounds of what the cells hold at the last rebuild
  std::vector<Cells> spans_;                       // each entry's grid cells while rebuilding, capacity kept
  std::vector<uint32_t> count_;
  uint32_t query_ = 0;
  std::vector<const btCollisionObject*> found_;  // the last query's answer, capacity kept
};

}  // namespace tl::physics
