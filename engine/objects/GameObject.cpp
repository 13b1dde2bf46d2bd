/*
 * Turns changes to an object's switch, parent or components into Activate, Deactivate, Awake and
 * Enable calls on World, and searches World's object list by name, path or tag. activeSelf_ is the
 * object's own switch, while activeInHierarchy_ also depends on the parents; this code only reads
 * the latter and leaves activation to World. Templates store their switch but never take part in
 * activation.
 */
#include "engine/objects/GameObject.h"

#include <algorithm>

#include "engine/objects/World.h"

namespace tl {

GameObject::GameObject(std::string n) : name(std::move(n)) {}
GameObject::~GameObject() = default;

GameObject* GameObject::Create(std::string name, Transform* parent) {
  return World::NewObject(std::move(name), parent, parent && parent->gameObject().isTemplate());
}

void GameObject::SetLayer(int layer) { layer_ = std::clamp(layer, 0, 31); }

// Only the root's stored sceneId_ counts; the value held by a child may be out of date after its
// root moves to another scene.
int GameObject::sceneId() const {
  const Transform* t = &transform_;
  while (t->parent()) t = t->parent();
  return t->gameObject().sceneId_;
}

void GameObject::SetActive(bool active) {
  if (activeSelf_ == active) return;
  activeSelf_ = active;
  if (isTemplate()) return;
  const Transform* p = transform_.parent();
  const bool parentActive = !p || p->gameObject().activeInHierarchy();
  // Under an inactive parent the object stays inactive either way, so storing the switch is
  // enough.
  if (!parentActive) return;
  if (active)
    World::Activate(*this);
  else
    World::Deactivate(*this);
}

void GameObject::OnParentChanged() {
  if (isTemplate() || destroyQueued_) return;
  const Transform* p = transform_.parent();
  // Acts only on a difference: an active object moved under an inactive parent gives should =
  // false and is deactivated, while a move between two active parents runs no hooks.
  const bool should = activeSelf_ && (!p || p->gameObject().activeInHierarchy());
  if (should && !activeInHierarchy_) World::Activate(*this);
  if (!should && activeInHierarchy_) World::Deactivate(*this);
}

std::string GameObject::path() const {
  std::string p = name;
  for (const Transform* t = transform_.parent(); t; t = t->parent()) p = t->gameObject().name + "/" + p;
  return p;
}

Component* GameObject::GetComponent(std::string_view typeName) const {
  // Matches the exact type name, unlike the template GetComponent, whose dynamic_cast also finds
  // derived types.
  for (auto& c : components_)
    if (c->typeInfo().name == typeName) return c.get();
  return nullptr;
}

Component* GameObject::AddComponent(const TypeInfo& type) {
  return type.create ? AddComponentRaw(type.create(), type) : nullptr;
}

Component* GameObject::AddComponentRaw(std::unique_ptr<Component> c, const TypeInfo& type) {
  Component* raw = c.get();
  // Owner, type and hooks are set before the awake step, whose code may already use them.
  raw->gameObject_ = this;
  raw->type_ = &type;
  raw->hooks_ = type.hooks;
  components_.push_back(std::move(c));
  if (activeInHierarchy_) {
    World::AwakeComponent(*raw);
    // The flags are read again because the awake step can disable the component, deactivate the
    // object or have it enabled already.
    if (raw->enabled_ && activeInHierarchy_ && !raw->enabledCalled_) World::EnableComponent(*raw);
  }
  return raw;
}

namespace {
// Needs a path with a slash: "A/B/C" splits into root "A" and rest "B/C". Roots can share a name,
// so the search goes on to the next one when the rest is not found or is inactive.
GameObject* FindByPath(std::string_view path) {
  size_t slash = path.find('/');
  std::string_view rootName = path.substr(0, slash);
  std::string_view rest = path.substr(slash + 1);
  for (GameObject* o : World::Objects()) {
    if (o->transform().parent() || o->name != rootName || !o->activeInHierarchy()) continue;
    if (Transform* t = o->transform().Find(rest))
      if (t->gameObject().activeInHierarchy()) return &t->gameObject();
  }
  return nullptr;
}
}  // namespace

GameObject* GameObject::Find(std::string_view nameOrPath) {
  if (nameOrPath.find('/') != std::string_view::npos) return FindByPath(nameOrPath);
  for (GameObject* o : World::Objects())
    if (o->activeInHierarchy() && o->name == nameOrPath) return o;
  return nullptr;
}

GameObject* GameObject::FindWithTag(std::string_view tag) {
  for (GameObject* o : World::Objects())
    if (o->activeInHierarchy() && o->tag == tag) return o;
  return nullptr;
}

std::vector<GameObject*> GameObject::FindGameObjectsWithTag(std::string_view tag) {
  std::vector<GameObject*> out;
  for (GameObject* o : World::Objects())
    if (o->activeInHierarchy() && o->tag == tag) out.push_back(o);
  return out;
}

std::vector<GameObject*> GameObject::All() { return World::Objects(); }

void Destroy(GameObject* obj) {
  if (obj) World::QueueDestroy(*obj);
}
void Destroy(Component* c) {
  if (c) World::QueueDestroy(*c);
}
void DestroyImmediate(GameObject* obj) {
  if (obj) World::DestroyNow(*obj);
}
void DestroyImmediate(Component* c) {
  if (c) World::DestroyNow(*c);
}

void KeepAcrossScenes(GameObject& obj) {
  GameObject& root = obj.transform().root().gameObject();
  // Marking the root covers the whole tree, since sceneId() reads it there.
  if (!root.isTemplate()) root.sceneId_ = 0;
}

}  // namespace tl
