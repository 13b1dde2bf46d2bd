// A body of one shape set off from its centre of mass (a car's box sits above it) is a
// compound of one child. Bullet's compound path pays for the general case on every pair
// and step: a callback per child, each child's pose and bounds worked out twice, and for
// two such bodies a compound algorithm nested inside another. The algorithms here take
// the same steps for the one child in the same order, so the contacts are the ones
// Bullet's path makes: the child's manifold refreshed, the bounds tested, the child's
// algorithm made once they overlap, and dropped with its manifold once they do not.
// (Bullet's filter on compound children, gCompoundChildShapePairCallback, is not asked:
// the engine sets none.)
#include "engine/physics/OneShapeCompound.h"

#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionDispatch/btCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCompoundCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>

#include <type_traits>

#include "engine/physics/ManifoldPoints.h"

namespace tl::physics {
namespace {

const btCompoundShape* CompoundOf(const btCollisionObjectWrapper* w) {
  return static_cast<const btCompoundShape*>(w->getCollisionShape());
}

bool OneShape(const btCollisionShape* s) {
  if (!s->isCompound()) return false;
  const auto* c = static_cast<const btCompoundShape*>(s);
  return c->getNumChildShapes() == 1 && !c->getDynamicAabbTree();
}

// A compound's only child posed in the world, wrapped as child algorithms take it.
struct PosedChild {
  explicit PosedChild(const btCollisionObjectWrapper* w)
      : world(w->getWorldTransform() * CompoundOf(w)->getChildTransform(0)),
        pre(w->m_preTransform ? CompoundOf(w)->getChildTransform(0) * *w->m_preTransform
                              : CompoundOf(w)->getChildTransform(0)),
        wrap(w, CompoundOf(w)->getChildShape(0), w->getCollisionObject(), world, pre, -1, 0) {
    wrap.getCollisionShape()->getAabb(world, lo, hi);
  }
  btTransform world, pre;
  btCollisionObjectWrapper wrap;
  btVector3 lo, hi;  // bounds in the world
};

// For its scope, the result's side of the child's object is the child (shape identifiers -1, 0).
class AsChild {
 public:
  AsChild(btManifoldResult* out, const PosedChild& p)
      : out_(out), first_(out->getBody0Internal() == p.wrap.getCollisionObject()) {
    if (first_) {
      saved_ = out->getBody0Wrap();
      out->setBody0Wrap(&p.wrap);
      out->setShapeIdentifiersA(-1, 0);
    } else {
      saved_ = out->getBody1Wrap();
      out->setBody1Wrap(&p.wrap);
      out->setShapeIdentifiersB(-1, 0);
    }
  }
  ~AsChild() { first_ ? out_->setBody0Wrap(saved_) : out_->setBody1Wrap(saved_); }
  AsChild(const AsChild&) = delete;
  AsChild& operator=(const AsChild&) = delete;

 private:
  btManifoldResult* out_;
  bool first_;
  const btCollisionObjectWrapper* saved_;
};

void Free(btDispatcher* d, btCollisionAlgorithm*& a) {
  if (!a) return;
  a->~btCollisionAlgorithm();
  d->freeCollisionAlgorithm(a);
  a = nullptr;
}

// Contact points are kept from step to step; their world positions follow the bodies.
void Refresh(btCollisionAlgorithm* a, btManifoldResult* out, btManifoldArray& scratch) {
  scratch.resize(0);
  a->getAllContactManifolds(scratch);
  for (int m = 0; m < scratch.size(); ++m)
    if (scratch[m]->getNumContacts()) {
      out->setPersistentManifold(scratch[m]);
      RefreshContactPoints(*out);
      out->setPersistentManifold(nullptr);
    }
  scratch.resize(0);
}

// What both algorithms share: the algorithm for the child (against the other shape, or
// against the other body's child), and Bullet's own algorithm to hand over to if a
// compound they were made for ever changes (the physics world builds a new compound
// instead) or for a closest-points query (they are installed for contact points only):
// safety nets, both.
class OneShapeBase : public btCollisionAlgorithm {
 public:
  using btCollisionAlgorithm::btCollisionAlgorithm;
  ~OneShapeBase() override {
    Free(m_dispatcher, child_);
    Free(m_dispatcher, general_);
  }
  btScalar calculateTimeOfImpact(btCollisionObject*, btCollisionObject*, const btDispatcherInfo&,
                                 btManifoldResult*) override {
    return 1;  // the world sweeps fast bodies itself
  }
  void getAllContactManifolds(btManifoldArray& manifolds) override {
    if (general_)
      general_->getAllContactManifolds(manifolds);
    else if (child_)
      child_->getAllContactManifolds(manifolds);
  }

 protected:
  // True when Bullet's own algorithm has the pair (from now on, if `changed` or for a
  // closest-points query) and has processed it.
  template <typename Algorithm>
  bool ByBullet(const btCollisionObjectWrapper* w0, const btCollisionObjectWrapper* w1,
                const btDispatcherInfo& info, btManifoldResult* out, bool changed, bool swapped,
                btPersistentManifold* shared) {
    if (!general_ && (changed || out->m_closestPointDistanceThreshold > 0)) {
      Free(m_dispatcher, child_);
      btCollisionAlgorithmConstructionInfo ci(m_dispatcher, 1);
      ci.m_manifold = shared;
      void* mem = m_dispatcher->allocateCollisionAlgorithm(sizeof(Algorithm));
      general_ = new (mem) Algorithm(ci, w0, w1, swapped);
    }
    if (!general_) return false;
    general_->processCollision(w0, w1, info, out);
    return true;
  }
  btCollisionAlgorithm* child_ = nullptr;
  btCollisionAlgorithm* general_ = nullptr;
  btManifoldArray scratch_;
};

// A compound of one child against any shape but another such compound.
class OneShapeAlgorithm final : public OneShapeBase {
 public:
  OneShapeAlgorithm(const btCollisionAlgorithmConstructionInfo& ci, const btCollisionObjectWrapper* w0,
                    const btCollisionObjectWrapper* w1, bool swapped)
      : OneShapeBase(ci),
        swapped_(swapped),
        shared_(ci.m_manifold),
        revision_(CompoundOf(swapped ? w1 : w0)->getUpdateRevision()) {}

  void processCollision(const btCollisionObjectWrapper* w0, const btCollisionObjectWrapper* w1,
                        const btDispatcherInfo& info, btManifoldResult* out) override {
    const btCollisionObjectWrapper* cw = swapped_ ? w1 : w0;
    const btCollisionObjectWrapper* other = swapped_ ? w0 : w1;
    if (ByBullet<btCompoundCollisionAlgorithm>(
            w0, w1, info, out, CompoundOf(cw)->getUpdateRevision() != revision_, swapped_, shared_))
      return;

    if (child_) Refresh(child_, out, scratch_);
    const PosedChild posed(cw);
    btVector3 lo, hi;
    other->getCollisionShape()->getAabb(other->getWorldTransform(), lo, hi);
    const bool overlap = TestAabbAgainstAabb2(posed.lo, posed.hi, lo, hi);
    if (overlap) {
      if (!child_)
        child_ = m_dispatcher->findAlgorithm(&posed.wrap, other, shared_, BT_CONTACT_POINT_ALGORITHMS);
      AsChild as(out, posed);
      child_->processCollision(&posed.wrap, other, info, out);
    }
    if (!overlap) Free(m_dispatcher, child_);
  }

 private:
  bool swapped_;
  btPersistentManifold* shared_;
  int revision_;
};

// Two compounds of one child each (two car bodies). Bullet runs A's child against B whole
// through a compound algorithm, which runs B's child against A's child: both levels'
// tests here, flattened, with the children's algorithm (child_) kept while both pass.
class OneShapePairAlgorithm final : public OneShapeBase {
 public:
  OneShapePairAlgorithm(const btCollisionAlgorithmConstructionInfo& ci, const btCollisionObjectWrapper* a,
                        const btCollisionObjectWrapper* b, bool)
      : OneShapeBase(ci),
        revisionA_(CompoundOf(a)->getUpdateRevision()),
        revisionB_(CompoundOf(b)->getUpdateRevision()) {}

  void processCollision(const btCollisionObjectWrapper* a, const btCollisionObjectWrapper* b,
                        const btDispatcherInfo& info, btManifoldResult* out) override {
    const bool changed =
        CompoundOf(a)->getUpdateRevision() != revisionA_ || CompoundOf(b)->getUpdateRevision() != revisionB_;
    if (ByBullet<btCompoundCompoundCollisionAlgorithm>(a, b, info, out, changed, false, nullptr)) return;

    // Bullet refreshes these points at both levels; the second time, with the same poses,
    // changes nothing.
    if (child_) Refresh(child_, out, scratch_);
    const PosedChild childA(a);
    btVector3 lo, hi;
    b->getCollisionShape()->getAabb(b->getWorldTransform(), lo, hi);
    bool overlap = TestAabbAgainstAabb2(childA.lo, childA.hi, lo, hi);
    if (overlap) {
      const PosedChild childB(b);
      overlap = TestAabbAgainstAabb2(childB.lo, childB.hi, childA.lo, childA.hi);
      if (overlap) {
        if (!child_)
          child_ =
              m_dispatcher->findAlgorithm(&childB.wrap, &childA.wrap, nullptr, BT_CONTACT_POINT_ALGORITHMS);
        AsChild asA(out, childA);
        AsChild asB(out, childB);
        child_->processCollision(&childB.wrap, &childA.wrap, info, out);
      }
    }
    if (!overlap) Free(m_dispatcher, child_);
  }

 private:
  int revisionA_, revisionB_;
};

// Picks the one-shape algorithm where it applies and the configuration's own elsewhere.
template <typename Algorithm>
struct Create : btCollisionAlgorithmCreateFunc {
  btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& ci,
                                                 const btCollisionObjectWrapper* w0,
                                                 const btCollisionObjectWrapper* w1) override {
    if (!Applies(w0->getCollisionShape(), w1->getCollisionShape()))
      return general->CreateCollisionAlgorithm(ci, w0, w1);
    void* mem = ci.m_dispatcher1->allocateCollisionAlgorithm(sizeof(Algorithm));
    return new (mem) Algorithm(ci, w0, w1, m_swapped);
  }
  bool Applies(const btCollisionShape* s0, const btCollisionShape* s1) const {
    if constexpr (std::is_same_v<Algorithm, OneShapePairAlgorithm>) return OneShape(s0) && OneShape(s1);
    return OneShape(m_swapped ? s1 : s0);
  }
  btCollisionAlgorithmCreateFunc* general = nullptr;
};

Create<OneShapeAlgorithm> g_compound, g_swapped;
Create<OneShapePairAlgorithm> g_pair;

}  // namespace

void RegisterOneShapeCompounds(btCollisionDispatcher& d, btCollisionConfiguration& config) {
  const int compound = COMPOUND_SHAPE_PROXYTYPE;
  g_compound.general = config.getCollisionAlgorithmCreateFunc(compound, BOX_SHAPE_PROXYTYPE);
  g_swapped.general = config.getCollisionAlgorithmCreateFunc(BOX_SHAPE_PROXYTYPE, compound);
  g_swapped.m_swapped = true;
  g_pair.general = config.getCollisionAlgorithmCreateFunc(compound, compound);
  d.registerCollisionCreateFunc(compound, compound, &g_pair);
  // Every other shape meets a compound through the configuration's compound algorithm;
  // a pair it routes elsewhere is left alone.
  for (int t = 0; t < MAX_BROADPHASE_COLLISION_TYPES; ++t) {
    if (t == compound) continue;
    if (config.getCollisionAlgorithmCreateFunc(compound, t) == g_compound.general)
      d.registerCollisionCreateFunc(compound, t, &g_compound);
    if (config.getCollisionAlgorithmCreateFunc(t, compound) == g_swapped.general)
      d.registerCollisionCreateFunc(t, compound, &g_swapped);
  }
}

}  // namespace tl::physics
