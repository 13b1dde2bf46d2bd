#pragma once
// Scene objects: a name, a tag, a layer, an active switch, a Transform and
// components. Objects belong to the scene that was active when they were made,
// unless marked to survive scene loads.
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/objects/Component.h"
#include "engine/objects/Ref.h"
#include "engine/objects/Registry.h"
#include "engine/objects/Transform.h"

namespace tl {

class GameObject : public Object {
 public:
  /// Makes a new active object in the active scene, under parent when given.
  static GameObject* Create(std::string name = "GameObject", Transform* parent = nullptr);

  std::string name;
  std::string tag = "Untagged";

  int layer() const { return layer_; }
  /// Sets the layer, 0…31 (other values are clamped).
  void SetLayer(int layer);
  bool CompareTag(std::string_view t) const { return tag == t; }

  bool activeSelf() const { return activeSelf_; }
  /// Itself and all its parents active (templates never are).
  bool activeInHierarchy() const { return activeInHierarchy_; }
  /// Shows or hides the object; runs OnEnable/OnDisable down the hierarchy.
  void SetActive(bool active);
  /// True from Destroy until the object is gone at the end of the frame.
  bool isDestroying() const { return destroyQueued_; }
  /// True for objects of a loaded template (not part of any scene).
  bool isTemplate() const { return sceneId_ < 0; }
  /// The scene the object's root belongs to (0: survives scene loads).
  int sceneId() const;

  Transform& transform() { return transform_; }
  const Transform& transform() const { return transform_; }
  /// "Root/Child/Grandchild".
  std::string path() const;

  /// Adds a component of type T; Awake and OnEnable run at once when the object is active.
  template <typename T, typename... A>
  T* AddComponent(A&&... args);
  /// Adds a default-made component of a registered type (one named at run time, as by a
  /// script); nullptr when the type cannot be default-made.
  Component* AddComponent(const TypeInfo& type);
  template <typename T>
  T* GetComponent() const;
  template <typename T>
  std::vector<T*> GetComponents() const;
  template <typename T>
  T* GetComponentInChildren(bool includeInactive = false) const;
  template <typename T>
  std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const;
  template <typename T>
  T* GetComponentInParent() const;
  /// A component by registered type name, or nullptr.
  Component* GetComponent(std::string_view typeName) const;
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

  /// The first active object with this name, or with this path when it holds '/'.
  static GameObject* Find(std::string_view nameOrPath);
  /// The first active object with this tag, or nullptr.
  static GameObject* FindWithTag(std::string_view tag);
  static std::vector<GameObject*> FindGameObjectsWithTag(std::string_view tag);
  /// Every live scene object (active or not, templates excluded), in creation order.
  static std::vector<GameObject*> All();

  ~GameObject() override;

 private:
  friend class World;
  friend class Transform;
  friend struct WorldAccess;
  friend struct WorldClone;
  friend void KeepAcrossScenes(GameObject& obj);
  explicit GameObject(std::string n);
  void OnParentChanged();
  Component* AddComponentRaw(std::unique_ptr<Component> c, const TypeInfo& type);

  Transform transform_{this};
  std::vector<std::unique_ptr<Component>> components_;  // destroyed before transform_
  int layer_ = 0;
  int sceneId_ = 1;
  size_t worldIndex_ = 0;
  bool activeSelf_ = true;
  bool activeInHierarchy_ = false;
  bool destroyQueued_ = false;
};

/// Destroys an object (with its children) or a component at the end of the frame.
void Destroy(GameObject* obj);
void Destroy(Component* c);
/// Destroys at once; never call it on the component that is running.
void DestroyImmediate(GameObject* obj);
void DestroyImmediate(Component* c);
/// Marks the object's root to survive scene loads.
void KeepAcrossScenes(GameObject& obj);
/// Deep-copies an object or a loaded template: children, components and fields;
/// references inside the copied tree point to the copies.
GameObject* Instantiate(const GameObject& original, Transform* parent = nullptr);
GameObject* Instantiate(const GameObject& original, const glm::vec3& position, const glm::quat& rotation,
                        Transform* parent = nullptr);

// ---- templates ---------------------------------------------------------------

template <typename T, typename... A>
T* GameObject::AddComponent(A&&... args) {
  auto c = std::make_unique<T>(std::forward<A>(args)...);
  return static_cast<T*>(AddComponentRaw(std::move(c), Registry::Of<T>()));
}

template <typename T>
T* GameObject::GetComponent() const {
  for (auto& c : components_)
    if (auto* t = dynamic_cast<T*>(c.get())) return t;
  return nullptr;
}

template <typename T>
std::vector<T*> GameObject::GetComponents() const {
  std::vector<T*> out;
  for (auto& c : components_)
    if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
  return out;
}

template <typename T>
T* GameObject::GetComponentInChildren(bool includeInactive) const {
  if (!includeInactive && !activeInHierarchy_ && !isTemplate()) return nullptr;
  if (auto* t = GetComponent<T>()) return t;
  for (Transform* child : transform_.children())
    if (auto* t = child->gameObject().GetComponentInChildren<T>(includeInactive)) return t;
  return nullptr;
}

template <typename T>
std::vector<T*> GameObject::GetComponentsInChildren(bool includeInactive) const {
  std::vector<T*> out;
  if (!includeInactive && !activeInHierarchy_ && !isTemplate()) return out;
  for (T* t : GetComponents<T>()) out.push_back(t);
  for (Transform* child : transform_.children())
    for (T* t : child->gameObject().GetComponentsInChildren<T>(includeInactive)) out.push_back(t);
  return out;
}

template <typename T>
T* GameObject::GetComponentInParent() const {
  for (const Transform* t = &transform_; t; t = t->parent())
    if (auto* c = t->gameObject().GetComponent<T>()) return c;
  return nullptr;
}

template <typename T>
T* Component::GetComponent() const {
  return gameObject_->GetComponent<T>();
}
template <typename T>
T* Component::GetComponentInChildren(bool includeInactive) const {
  return gameObject_->GetComponentInChildren<T>(includeInactive);
}
template <typename T>
T* Component::GetComponentInParent() const {
  return gameObject_->GetComponentInParent<T>();
}

inline Transform& Component::transform() const { return gameObject_->transform(); }

}  // namespace tl
