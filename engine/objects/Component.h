#pragma once
// Components: behaviour attached to a GameObject, with the lifecycle hooks the
// engine calls. Lifecycle (see DESIGN.md §2): Awake once when the object is first
// active in hierarchy; OnEnable whenever it becomes enabled and active; Start once
// before the first FixedUpdate or Update; OnDisable when either stops being true
// and before destruction; OnDestroy last. Disabled components get no updates.
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string_view>

#include "engine/objects/Ref.h"
#include "engine/time/Routine.h"

namespace tl {

class GameObject;
class Transform;
class Collider;
struct Collision;
struct TypeInfo;

/// Which update hooks a component type overrides; only those are called.
enum HookBits : uint8_t { HookFixedUpdate = 1, HookUpdate = 2, HookLateUpdate = 4 };

class Component : public Object {
 public:
  Component() = default;
  Component(const Component& other);  // copies settings only; engine state starts fresh
  Component& operator=(const Component&) = delete;
  ~Component() override;

  GameObject& gameObject() const { return *gameObject_; }
  Transform& transform() const;

  /// The component's own enabled switch.
  bool enabled() const { return enabled_; }
  void SetEnabled(bool on);
  /// Enabled and its object active in hierarchy.
  bool isActiveAndEnabled() const { return enabledCalled_; }

  // Lifecycle hooks, all optional.
  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void FixedUpdate() {}
  virtual void Update() {}
  virtual void LateUpdate() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  virtual void OnTriggerEnter(Collider& /*other*/) {}
  virtual void OnCollisionEnter(const Collision& /*collision*/) {}
  virtual void OnApplicationPause(bool /*paused*/) {}
  /// What a component of an object kept across scenes holds beyond its reflected fields and
  /// carries into the next scene, for a replay's start; null when nothing.
  virtual nlohmann::json KeptState() const;
  /// Puts that state back on the object built again and woken (a replay starting).
  virtual void RestoreKeptState(const nlohmann::json& state);
  virtual void OnMouseDrag() {}

  /// Components on the same object, its children or its parents.
  template <typename T>
  T* GetComponent() const;
  template <typename T>
  T* GetComponentInChildren(bool includeInactive = false) const;
  template <typename T>
  T* GetComponentInParent() const;

  /// Runs the registered operation `op` of this component after seconds of game time.
  void Invoke(std::string_view op, float seconds);
  /// Cancels every delayed call of this component, or those of one operation.
  void CancelInvoke();
  void CancelInvoke(std::string_view op);
  bool IsInvoking(std::string_view op) const;

  /// Starts a routine by its registered name or by value; it runs at once to its first wait.
  RoutineHandle StartRoutine(std::string_view name);
  RoutineHandle StartRoutine(Routine routine);
  /// Stops routines by name, by handle, or all of this component's.
  void StopRoutine(std::string_view name);
  void StopRoutine(RoutineHandle handle);
  void StopAllRoutines();

  /// The registered type of this component.
  const TypeInfo& typeInfo() const { return *type_; }

 private:
  friend class GameObject;
  friend class World;
  GameObject* gameObject_ = nullptr;
  const TypeInfo* type_ = nullptr;
  bool enabled_ = true;
  bool awoken_ = false;
  bool enabledCalled_ = false;  // OnEnable ran and OnDisable has not yet
  bool started_ = false;
  bool startQueued_ = false;
  bool destroyQueued_ = false;
  uint8_t hooks_ = 0;
  int32_t listIndex_[3] = {-1, -1, -1};  // position in the fixed/update/late lists
};

/// Hook bits of a type, decided at compile time by whether T overrides the hook.
template <typename T>
constexpr uint8_t HookMaskOf() {
  uint8_t m = 0;
  if constexpr (!std::is_same_v<decltype(&T::FixedUpdate), void (Component::*)()>) m |= HookFixedUpdate;
  if constexpr (!std::is_same_v<decltype(&T::Update), void (Component::*)()>) m |= HookUpdate;
  if constexpr (!std::is_same_v<decltype(&T::LateUpdate), void (Component::*)()>) m |= HookLateUpdate;
  return m;
}

}  // namespace tl
