/*
 * Owns the game objects and drives their components through awake, enable, start, per-frame hooks,
 * disable and destruction. Enabling queues a component for its first start; after that it joins
 * one update list per hook it has, and disabling takes it out. Removal leaves empty slots, so
 * indices stay valid while a loop runs; compaction closes them and renumbers, so it belongs
 * between loops. Destruction is either queued and flushed later or done at once, children before
 * parents. Copying builds an inactive tree, remaps the references inside it, then activates it.
 */
#include "engine/objects/World.h"

#include <algorithm>

#include "engine/log/Log.h"
#include "engine/objects/Scheduler.h"

namespace tl {
namespace {

// Owns each object; an object's slot number is its worldIndex_. Destroying one empties its slot
// and counts a hole, so the other indices hold until Compact().
std::vector<std::unique_ptr<GameObject>> g_objects;
size_t g_objectHoles = 0;
// One list per hook, in the order of kHookNames. The pointers are raw, so a component must leave
// its lists before it is freed.
std::vector<Component*> g_lists[3];
size_t g_listHoles[3] = {0, 0, 0};
std::vector<Ref<Component>> g_pendingStart;
std::vector<Ref<GameObject>> g_destroyObjects;
std::vector<Ref<Component>> g_destroyComponents;
// Spare lists and a scratch stack that keep their capacity, so destroying an object
// (a spark after a crash) allocates nothing in a steady frame.
std::vector<Ref<GameObject>> g_spareObjects;
std::vector<Ref<Component>> g_spareComponents;
std::vector<Ref<GameObject>> g_kidStack;
std::vector<Ref<Component>> g_componentStack;

// Entries pushed on a scratch stack during a scope, popped when it ends.
template <typename T>
struct StackFrame {
  // Remembers the stack's height, not an element pointer, since a nested push may reallocate. If
  // the outer frame holds entries 0 and 1, a nested one starts at 2 and shrinks the stack back to
  // 2 when it ends.
  explicit StackFrame(std::vector<T>& s) : stack(s), start(s.size()) {}
  ~StackFrame() { stack.resize(start); }
  std::vector<T>& stack;
  const size_t start;
};

const char* kHookNames[3] = {"FixedUpdate", "Update", "LateUpdate"};

void LogFailure(const Component* c, const char* hook, const std::exception& e) {
  if (c)
    Log::Error("{} of {} on {} failed: {}", hook, c->typeInfo().name, c->gameObject().path(), e.what());
  else
    Log::Error("{} failed: {}", hook, e.what());
}

// Runs one hook and logs a std::exception instead of passing it on, so one failing component does
// not stop the caller's loop.
template <typename F>
void Guarded(Component& c, const char* hook, F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    LogFailure(&c, hook, e);
  }
}

// Gathers the objects whose state will flip, parents before children. When activating, an object
// switched off itself cuts off its whole subtree, which stays inactive whatever its children's own
// flags say.
void CollectActivating(GameObject& obj, std::vector<GameObject*>& out, bool activating) {
  if (activating ? (!obj.activeSelf() || obj.activeInHierarchy()) : !obj.activeInHierarchy()) return;
  out.push_back(&obj);
  for (Transform* t : obj.transform().children()) CollectActivating(t->gameObject(), out, activating);
}

// The try block surrounds the whole loop rather than each call; after a failure the outer loop
// resumes at the next index. The size is read afresh each time, so components added during the
// pass run in it too.
template <int K>
void Dispatch() {
  auto& list = g_lists[K];
  size_t i = 0;
  for (;;) {
    try {
      for (; i < list.size(); ++i) {
        Component* c = list[i];
        if (!c) continue;
        if constexpr (K == 0)
          c->FixedUpdate();
        else if constexpr (K == 1)
          c->Update();
        else
          c->LateUpdate();
      }
      return;
    } catch (const std::exception& e) {
      // Reads the slot again instead of keeping the pointer: a component that was disabled or
      // destroyed before the throw has left null here, and the failure is then logged without its
      // name.
      LogFailure(i < list.size() ? list[i] : nullptr, kHookNames[K], e);
      ++i;
    }
  }
}

}  // namespace

// A helper with access to private state, so that the lifecycle lives in one place.
struct WorldAccess {
  static void SetActiveInHierarchy(GameObject& o, bool v) { o.activeInHierarchy_ = v; }
  static void MarkDestroying(GameObject& o) {
    o.destroyQueued_ = true;
    for (Transform* t : o.transform().children()) MarkDestroying(t->gameObject());
  }
};

GameObject* World::NewObject(std::string name, Transform* parent, bool asTemplate) {
  auto obj = std::unique_ptr<GameObject>(new GameObject(std::move(name)));
  GameObject* raw = obj.get();
  raw->worldIndex_ = g_objects.size();
  raw->sceneId_ = asTemplate ? -1 : activeScene_;
  g_objects.push_back(std::move(obj));
  if (parent) {
    raw->transform_.SetParent(parent, false);  // activates it when the parent is active
  } else if (!asTemplate) {
    raw->activeInHierarchy_ = true;  // no components yet: nothing else to run
  }
  return raw;
}

void World::AwakeComponent(Component& c) {
  if (c.awoken_) return;
  // Set before the call, so Awake runs at most once even if it re-enters here or throws.
  c.awoken_ = true;
  Guarded(c, "Awake", [&] { c.Awake(); });
}

void World::EnableComponent(Component& c) {
  if (c.enabledCalled_) return;
  c.enabledCalled_ = true;
  Guarded(c, "OnEnable", [&] { c.OnEnable(); });
  if (!c.enabledCalled_) return;  // disabled itself in OnEnable
  // A component that has not started stays out of the update lists until RunPendingStarts(), so no
  // update hook comes before Start. startQueued_ prevents a second entry when it is switched off
  // and on before then.
  if (!c.started_) {
    if (!c.startQueued_) {
      c.startQueued_ = true;
      g_pendingStart.emplace_back(&c);
    }
  } else {
    AddToLists(c);
  }
}

void World::DisableComponent(Component& c) {
  if (!c.enabledCalled_) return;
  c.enabledCalled_ = false;
  RemoveFromLists(c);
  Guarded(c, "OnDisable", [&] { c.OnDisable(); });
}

void World::Activate(GameObject& root) {
  std::vector<GameObject*> order;
  CollectActivating(root, order, true);
  // Awake and OnEnable may destroy objects further down the order, so the walk goes through
  // handles that can be tested. The flags are all set first, so every hook sees the whole subtree
  // as active.
  std::vector<Ref<GameObject>> refs(order.begin(), order.end());
  for (auto* o : order) o->activeInHierarchy_ = true;
  for (auto& r : refs) {
    GameObject* o = r.get();
    if (!o) continue;
    // By index, as a hook may add components to this object and grow the vector.
    for (size_t i = 0; i < o->components_.size(); ++i) {
      if (!r || !o->activeInHierarchy_) break;
      Component& c = *o->components_[i];
      AwakeComponent(c);
      if (r && o->activeInHierarchy_ && c.enabled_ && !c.enabledCalled_) EnableComponent(c);
    }
  }
}

void World::Deactivate(GameObject& root) {
  std::vector<GameObject*> order;
  CollectActivating(root, order, false);
  std::vector<Ref<GameObject>> refs(order.begin(), order.end());
  for (auto* o : order) o->activeInHierarchy_ = false;
  for (auto it = refs.rbegin(); it != refs.rend(); ++it) {  // children first
    GameObject* o = it->get();
    if (!o) continue;
    for (size_t i = 0; i < o->components_.size(); ++i) {
      Component& c = *o->components_[i];
      Scheduler::Stop(c);  // routines end with their object's activity
      DisableComponent(c);
    }
  }
}

void World::AddToLists(Component& c) {
  for (int k = 0; k < 3; ++k)
    if ((c.hooks_ & (1 << k)) && c.listIndex_[k] < 0) {
      c.listIndex_[k] = int32_t(g_lists[k].size());
      g_lists[k].push_back(&c);
    }
}

void World::RemoveFromLists(Component& c) {
  for (int k = 0; k < 3; ++k)
    if (c.listIndex_[k] >= 0) {
      // Nulls the slot instead of erasing it, so a running Dispatch() skips nothing and other
      // components' listIndex_ stays right.
      g_lists[k][size_t(c.listIndex_[k])] = nullptr;
      c.listIndex_[k] = -1;
      ++g_listHoles[k];
    }
}

void World::StartQuietly(GameObject& root) {
  std::vector<GameObject*> stack{&root};
  while (!stack.empty()) {
    GameObject* o = stack.back();
    stack.pop_back();
    for (Component* c : o->GetComponents<Component>())
      if (c->enabledCalled_ && !c->started_) {
        // The entry in g_pendingStart may remain; RunPendingStarts() drops it because started_ is
        // now set.
        c->started_ = true;
        AddToLists(*c);
      }
    for (size_t i = 0; i < o->transform().childCount(); ++i)
      stack.push_back(&o->transform().GetChild(i).gameObject());
  }
}

void World::RunPendingStarts() {
  for (size_t i = 0; i < g_pendingStart.size(); ++i) {  // starts queued meanwhile run too
    Component* c = g_pendingStart[i].get();
    if (!c) continue;
    // Cleared before the checks, so a component that was disabled while waiting can queue again
    // when it is next enabled.
    c->startQueued_ = false;
    if (!c->enabledCalled_ || c->started_ || c->destroyQueued_) continue;
    c->started_ = true;
    Guarded(*c, "Start", [&] { c->Start(); });
    // Looks the handle up again, since Start may have destroyed the component or queued others and
    // moved the vector. A Start that threw still counts as started, and the component gets its
    // updates.
    if (g_pendingStart[i] && c->enabledCalled_) AddToLists(*c);
  }
  g_pendingStart.clear();
}

void World::RunFixedUpdate() { Dispatch<0>(); }
void World::RunUpdate() { Dispatch<1>(); }
void World::RunLateUpdate() { Dispatch<2>(); }

void World::BroadcastApplicationPause(bool paused) {
  // Handles are collected first because a handler may create or destroy objects. Components that
  // are disabled on an active object are told as well.
  std::vector<Ref<Component>> targets;
  for (auto& o : g_objects)
    if (o && o->activeInHierarchy_)
      for (auto& c : o->components_) targets.emplace_back(c.get());
  for (auto& r : targets)
    if (Component* c = r.get()) Guarded(*c, "OnApplicationPause", [&] { c->OnApplicationPause(paused); });
}

void World::QueueDestroy(GameObject& obj) {
  if (obj.destroyQueued_) return;
  // Marks the whole subtree, so a later request for a descendant is ignored: it goes with this
  // object. A child queued earlier is simply gone by the time its parent's turn comes.
  WorldAccess::MarkDestroying(obj);
  g_destroyObjects.emplace_back(&obj);
}

void World::QueueDestroy(Component& c) {
  if (c.destroyQueued_) return;
  c.destroyQueued_ = true;
  g_destroyComponents.emplace_back(&c);
}

void World::DestroyNow(Component& c) {
  GameObject& o = *c.gameObject_;
  Ref<Component> self(&c);
  c.destroyQueued_ = true;
  DisableComponent(c);
  Scheduler::Stop(c);
  Scheduler::CancelInvoke(c);
  // OnDestroy is paired with Awake: a component that never awoke gets neither. The hook may itself
  // destroy the component, hence the test of the handle afterwards.
  if (self && c.awoken_) Guarded(c, "OnDestroy", [&] { c.OnDestroy(); });
  if (!self) return;
  // Repeated after DisableComponent() in case OnDestroy enabled the component again; a list must
  // not keep a pointer to what the erase below frees.
  RemoveFromLists(c);
  auto it = std::find_if(o.components_.begin(), o.components_.end(), [&](auto& p) { return p.get() == &c; });
  if (it != o.components_.end()) o.components_.erase(it);
}

void World::DestroyNow(GameObject& obj) {
  Ref<GameObject> self(&obj);
  WorldAccess::MarkDestroying(obj);
  // Children first; by index, since the nested calls push onto the same stack.
  StackFrame kids(g_kidStack);
  for (Transform* t : obj.transform_.children()) g_kidStack.emplace_back(&t->gameObject());
  // The end is fixed before the first nested call, whose own entries lie above it and are popped
  // on return.
  for (size_t i = kids.start, end = g_kidStack.size(); i < end; ++i)
    if (GameObject* g = g_kidStack[i].get()) DestroyNow(*g);
  if (!self) return;
  if (obj.activeInHierarchy_) {
    obj.activeInHierarchy_ = false;
    for (size_t i = 0; i < obj.components_.size(); ++i) DisableComponent(*obj.components_[i]);
  }
  StackFrame comps(g_componentStack);
  for (auto& c : obj.components_) {
    Scheduler::Stop(*c);
    Scheduler::CancelInvoke(*c);
    g_componentStack.emplace_back(c.get());
  }
  // All components are disabled and their routines stopped before the first OnDestroy runs. The
  // handles skip any component that an earlier OnDestroy removed.
  for (size_t i = comps.start, end = g_componentStack.size(); i < end; ++i)
    if (Component* c = g_componentStack[i].get(); c && c->awoken_)
      Guarded(*c, "OnDestroy", [&] { c->OnDestroy(); });
  if (!self) return;
  for (auto& c : obj.components_) RemoveFromLists(*c);
  obj.transform_.SetParent(nullptr, false);
  // Read before the reset, which frees obj and its worldIndex_ with it.
  size_t idx = obj.worldIndex_;
  g_objects[idx].reset();
  ++g_objectHoles;
}

void World::FlushDestroyed() {
  // Hooks run during the flush may queue more; those requests land in the emptied queues and are
  // handled by another round.
  while (!g_destroyObjects.empty() || !g_destroyComponents.empty()) {
    // Take the queues and leave the spare (empty) lists in their place.
    std::vector<Ref<Component>> comps = std::move(g_spareComponents);
    std::vector<Ref<GameObject>> objs = std::move(g_spareObjects);
    comps.clear();
    objs.clear();
    comps.swap(g_destroyComponents);
    objs.swap(g_destroyObjects);
    for (auto& r : comps)
      if (Component* c = r.get()) DestroyNow(*c);
    for (auto& r : objs)
      if (GameObject* o = r.get()) DestroyNow(*o);
    comps.clear();
    objs.clear();
    g_spareComponents = std::move(comps);
    g_spareObjects = std::move(objs);
  }
}

void World::Compact() {
  if (g_objectHoles) {
    // Keeps the creation order that Objects() returns. With slots A, empty, B, B moves from 2 to 1
    // and its worldIndex_ must follow, or its destruction would reset the wrong slot.
    std::erase_if(g_objects, [](auto& p) { return !p; });
    for (size_t i = 0; i < g_objects.size(); ++i) g_objects[i]->worldIndex_ = i;
    g_objectHoles = 0;
  }
  for (int k = 0; k < 3; ++k) {
    if (!g_listHoles[k]) continue;
    std::erase(g_lists[k], nullptr);
    for (size_t i = 0; i < g_lists[k].size(); ++i) g_lists[k][i]->listIndex_[k] = int32_t(i);
    g_listHoles[k] = 0;
  }
}

void World::UnloadScene(int id) {
  std::vector<Ref<GameObject>> roots;
  for (auto& o : g_objects)
    if (o && !o->transform_.parent() && o->sceneId_ == id) roots.emplace_back(o.get());
  for (auto& r : roots)
    if (GameObject* o = r.get()) DestroyNow(*o);
}

std::vector<GameObject*> World::Objects(bool includeTemplates) {
  std::vector<GameObject*> out;
  out.reserve(g_objects.size());
  for (auto& o : g_objects)
    if (o && !o->destroyQueued_ && (includeTemplates || !o->isTemplate())) out.push_back(o.get());
  return out;
}

size_t World::ObjectCount() { return g_objects.size() - g_objectHoles; }

void World::Clear() {
  std::vector<Ref<GameObject>> roots;
  for (auto& o : g_objects)
    if (o && !o->transform_.parent()) roots.emplace_back(o.get());
  for (auto& r : roots)
    if (GameObject* o = r.get()) DestroyNow(*o);
  // Frees whatever the hooks above created meanwhile, without running the destruction hooks for
  // it.
  g_objects.clear();
  g_objectHoles = 0;
  for (int k = 0; k < 3; ++k) {
    g_lists[k].clear();
    g_listHoles[k] = 0;
  }
  g_pendingStart.clear();
  g_destroyObjects.clear();
  g_destroyComponents.clear();
  activeScene_ = 1;
}

// ---- Instantiate -------------------------------------------------------------

namespace {
GameObject* CloneNode(const GameObject& src, Transform* parent, RefRemap& map,
                      std::vector<Component*>& made) {
  // Created as a template even for a scene copy, so the new root is not marked active here and
  // Clone() can finish the tree before activating it.
  GameObject* copy = World::NewObject(src.name, parent, true);
  copy->tag = src.tag;
  copy->SetLayer(src.layer());
  copy->SetActive(src.activeSelf());
  Transform& t = copy->transform();
  t.SetLocalPosition(src.transform().localPosition());
  t.SetLocalRotation(src.transform().localRotation());
  t.SetLocalScale(src.transform().localScale());
  map.Add(src, *copy);
  map.Add(src.transform(), t);
  for (auto& c : src.components()) {
    const TypeInfo& type = c->typeInfo();
    if (!type.clone) {
      Log::Error("Instantiate: {} on {} cannot be copied; left out", type.name, src.path());
      continue;
    }
    Component* nc = WorldClone::Add(*copy, type.clone(*c), type);
    map.Add(*c, *nc);
    made.push_back(nc);
  }
  for (Transform* child : src.transform().children()) CloneNode(child->gameObject(), &t, map, made);
  return copy;
}
}  // namespace

Component* WorldClone::Add(GameObject& obj, std::unique_ptr<Component> c, const TypeInfo& type) {
  return obj.AddComponentRaw(std::move(c), type);
}

void WorldClone::MakeSceneObject(GameObject& obj) {
  obj.sceneId_ = World::activeScene();
  for (Transform* t : obj.transform().children()) MakeSceneObject(t->gameObject());
}

GameObject* WorldClone::Clone(const GameObject& original, Transform* parent, const glm::vec3* pos,
                              const glm::quat* rot) {
  RefRemap map;
  std::vector<Component*> made;
  // Copied without a parent first: if the parent lies inside the original, attaching now would add
  // the copy to the very children being walked.
  GameObject* copy = CloneNode(original, nullptr, map, made);
  // Waits until the whole tree exists, since a field may refer to a node that was copied after its
  // own.
  for (Component* c : made)
    for (const FieldInfo& f : c->typeInfo().fields)
      if (f.remap) f.remap(*c, map);
  if (parent) copy->transform().SetParent(parent, false);
  // World values, so they are applied after parenting. Under an unrotated, unscaled parent at x =
  // 10, a position of x = 12 gives a local x of 2.
  if (pos) copy->transform().SetPosition(*pos);
  if (rot) copy->transform().SetRotation(*rot);
  const bool asTemplate = parent && parent->gameObject().isTemplate();
  // A copy placed under a template stays a template: it joins no scene and is not activated.
  if (asTemplate) return copy;
  MakeSceneObject(*copy);
  if (parent) copy->sceneId_ = parent->gameObject().sceneId();  // the scene of the root it joined
  if (copy->activeSelf() && (!parent || parent->gameObject().activeInHierarchy())) World::Activate(*copy);
  return copy;
}

GameObject* Instantiate(const GameObject& original, Transform* parent) {
  return WorldClone::Clone(original, parent, nullptr, nullptr);
}

GameObject* Instantiate(const GameObject& original, const glm::vec3& position, const glm::quat& rotation,
                        Transform* parent) {
  return WorldClone::Clone(original, parent, &position, &rotation);
}

void RefRemap::Add(const Object& from, Object& to) {
  // Packs the index above the low 32 bits and gen into them: index 3 with gen 2 gives 12884901890.
  // A handle with the same index but another gen therefore does not match.
  map_[(uint64_t(from.handle().index) << 32) | from.handle().gen] = &to;
}

Object* RefRemap::Find(Handle h) const {
  auto it = map_.find((uint64_t(h.index) << 32) | h.gen);
  // Null means the target was not part of the copied tree.
  return it == map_.end() ? nullptr : it->second;
}

}  // namespace tl
