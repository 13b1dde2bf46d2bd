// Touching pairs after a step, and the callbacks they send.
#include <algorithm>

#include "engine/log/Log.h"
#include "engine/physics/PhysicsWorld.h"

namespace tl::physics {
namespace {
constexpr float kTouchDistance = 0.01f;  // contact points closer than this count as touching
}  // namespace

bool PhysicsWorld::Collides(const btCollisionObject* a, const btCollisionObject* b) const {
  const ObjectTag* ta = TagOf(a);
  const ObjectTag* tb = TagOf(b);
  if (!ta || !tb) return false;
  BodyState* ba = BodyOf(ta);
  BodyState* bb = BodyOf(tb);
  if ((!ba && !bb) || ba == bb) return false;
  // Solid contacts need a dynamic body; triggers report kinematic bodies too.
  if (!IsTrigger(ta) && !IsTrigger(tb) && !(ba && !ba->isKinematic) && !(bb && !bb->isKinematic))
    return false;
  const int la = ObjectOf(ta).layer(), lb = ObjectOf(tb).layer();
  return (layerMask[la] >> lb) & 1u;
}

ColliderState* PhysicsWorld::ColliderAt(const ObjectTag* t, int index) const {
  if (t->collider) return t->collider;
  const auto& cols = t->body->colliders;
  if (cols.size() == 1) return cols[0];
  if (index >= 0 && size_t(index) < cols.size()) return cols[size_t(index)];
  return nullptr;
}

namespace {
// Whether every contact point of the object names the same collider, whatever its index.
bool OneCollider(const ObjectTag* t) { return t->collider || t->body->colliders.size() == 1; }
}  // namespace

void PhysicsWorld::FindEnters() {
  touching_.clear();
  const int n = dispatcher_->getNumManifolds();
  for (int i = 0; i < n; ++i) {
    const btPersistentManifold* m = dispatcher_->getManifoldByIndexInternal(i);
    const ObjectTag* ta = TagOf(m->getBody0());
    const ObjectTag* tb = TagOf(m->getBody1());
    if (!ta || !tb) continue;
    const int points = m->getNumContacts();
    if (points > 0 && OneCollider(ta) && OneCollider(tb)) {
      // Every point names the same two colliders (a car's one box on the road): one pair,
      // at the nearest of its points, found without looking each point's colliders up.
      ColliderState* a = ColliderAt(ta, -1);
      ColliderState* b = ColliderAt(tb, -1);
      if (!a || !b) continue;
      const uint64_t key = a->id < b->id ? (uint64_t(a->id) << 32 | b->id) : (uint64_t(b->id) << 32 | a->id);
      int j = 0;
      if (touching_.empty() || touching_.back().key != key)
        touching_.push_back({key, m, a, b, m->getContactPoint(j++).getDistance()});
      for (; j < points; ++j)
        touching_.back().distance = std::min(touching_.back().distance, m->getContactPoint(j).getDistance());
      continue;
    }
    for (int j = 0; j < points; ++j) {
      const btManifoldPoint& p = m->getContactPoint(j);
      ColliderState* a = ColliderAt(ta, p.m_index0);
      ColliderState* b = ColliderAt(tb, p.m_index1);
      if (!a || !b) continue;
      const uint64_t key = a->id < b->id ? (uint64_t(a->id) << 32 | b->id) : (uint64_t(b->id) << 32 | a->id);
      if (!touching_.empty() && touching_.back().key == key) {
        touching_.back().distance = std::min(touching_.back().distance, p.getDistance());
        continue;
      }
      touching_.push_back({key, m, a, b, p.getDistance()});
    }
  }
  // A pair starts touching within kTouchDistance and stays touching while Bullet keeps
  // any contact point for it, so a resting box does not flicker in and out.
  std::sort(touching_.begin(), touching_.end(), [](const Pair& x, const Pair& y) {
    return x.key != y.key ? x.key < y.key : x.distance < y.distance;
  });
  touching_.erase(std::unique(touching_.begin(), touching_.end(),
                              [](const Pair& x, const Pair& y) { return x.key == y.key; }),
                  touching_.end());
  eventCount_ = 0;
  size_t k = 0, kept = 0;
  for (const Pair& p : touching_) {
    while (k < previous_.size() && previous_[k].key < p.key) ++k;
    const bool was = k < previous_.size() && previous_[k].key == p.key;
    if (!was && p.distance > kTouchDistance) continue;  // near, not yet touching
    touching_[kept++] = p;
    if (was) continue;
    if (eventCount_ == events_.size()) events_.emplace_back();
    Event& e = events_[eventCount_++];
    e.contacts.clear();
    e.relativeVelocity = glm::vec3(0.0f);
    e.a = Ref<Collider>(p.a->owner);
    e.b = Ref<Collider>(p.b->owner);
    e.trigger = p.a->shape.key.trigger || p.b->shape.key.trigger;
    if (!e.trigger) {
      const btVector3 va = p.a->body ? p.a->body->velocityBefore : btVector3(0, 0, 0);
      const btVector3 vb = p.b->body ? p.b->body->velocityBefore : btVector3(0, 0, 0);
      e.relativeVelocity = Glm(vb - va);
      // a is on the manifold's body 0, so Bullet's normal (from b towards a) is a's normal.
      const ObjectTag* t0 = TagOf(p.manifold->getBody0());
      const ObjectTag* t1 = TagOf(p.manifold->getBody1());
      for (int j = 0; j < p.manifold->getNumContacts(); ++j) {
        const btManifoldPoint& mp = p.manifold->getContactPoint(j);
        if (mp.getDistance() > kTouchDistance) continue;
        if (ColliderAt(t0, mp.m_index0) != p.a || ColliderAt(t1, mp.m_index1) != p.b) continue;
        ContactPoint cp;
        cp.point = Glm((mp.getPositionWorldOnA() + mp.getPositionWorldOnB()) * 0.5f);
        cp.normal = Glm(mp.m_normalWorldOnB);
        cp.separation = mp.getDistance();
        cp.thisCollider = p.a->owner;
        cp.otherCollider = p.b->owner;
        e.contacts.push_back(cp);
      }
    }
  }
  touching_.resize(kept);
  previous_.swap(touching_);
}

namespace {
// The objects a collider's callbacks go to: its own, and its body's when that is another.
void Receivers(Collider* c, GameObject* out[2]) {
  out[0] = &c->gameObject();
  Rigidbody* rb = c->attachedRigidbody();
  out[1] = rb && &rb->gameObject() != out[0] ? &rb->gameObject() : nullptr;
}
bool CanReceive(const GameObject* o) { return o && o->activeInHierarchy() && !o->isDestroying(); }
}  // namespace

template <typename Fn>
void PhysicsWorld::Send(Collider* from, Fn&& fn) {
  GameObject* objs[2];
  Receivers(from, objs);
  for (GameObject* o : objs) {
    if (!CanReceive(o)) continue;
    Ref<GameObject> obj(o);
    receivers_.clear();
    for (auto& c : o->components()) receivers_.emplace_back(c.get());
    for (size_t i = 0; i < receivers_.size(); ++i) {
      Component* c = receivers_[i].get();
      if (!obj || !CanReceive(obj.get())) break;  // destroyed or hidden by an earlier callback
      if (!c || !c->isActiveAndEnabled()) continue;
      try {
        fn(*c);
      } catch (const std::exception& e) {
        Log::Error("{} on \"{}\": {}", c->typeInfo().name, obj->path(), e.what());
      }
    }
  }
}

void PhysicsWorld::SendMouseDrag(Collider& c) {
  Send(&c, [](Component& comp) { comp.OnMouseDrag(); });
}

void PhysicsWorld::SendEvents() {
  if (eventCount_ == 0) return;
  const size_t count = eventCount_;
  events_.swap(sending_);  // callbacks may step queries that touch events_
  eventCount_ = 0;
  for (size_t i = 0; i < count; ++i) {
    Event& e = sending_[i];
    if (!e.a || !e.b) continue;
    if (e.trigger) {
      Send(e.a.get(), [&](Component& c) {
        if (e.b) c.OnTriggerEnter(*e.b);
      });
      if (e.a && e.b)
        Send(e.b.get(), [&](Component& c) {
          if (e.a) c.OnTriggerEnter(*e.a);
        });
      continue;
    }
    Collision& col = collision_;
    for (int side = 0; side < 2; ++side) {
      Collider* self = side == 0 ? e.a.get() : e.b.get();
      Collider* other = side == 0 ? e.b.get() : e.a.get();
      if (!self || !other) break;
      col.collider = other;
      col.gameObject = &other->gameObject();
      col.rigidbody = other->attachedRigidbody();
      col.transform = &other->transform();
      col.relativeVelocity = side == 0 ? e.relativeVelocity : -e.relativeVelocity;
      col.contacts.assign(e.contacts.begin(), e.contacts.end());  // keeps its capacity
      if (side == 1)
        for (ContactPoint& cp : col.contacts) {
          cp.normal = -cp.normal;
          std::swap(cp.thisCollider, cp.otherCollider);
        }
      Ref<Collider> selfRef(self), otherRef(other);
      Send(self, [&](Component& c) {
        if (selfRef && otherRef) c.OnCollisionEnter(col);  // neither destroyed by an earlier callback
      });
    }
  }
}

}  // namespace tl::physics
