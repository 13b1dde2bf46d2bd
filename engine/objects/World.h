#pragma once
// The set of live objects and the lifecycle bookkeeping behind GameObject and
// Component: activation, update lists, pending starts, deferred destruction and
// scene membership. Engine-internal; game code uses GameObject and Component.
#include <memory>
#include <vector>

#include "engine/objects/GameObject.h"

namespace tl {

class World {
 public:
  // objects
  static GameObject* NewObject(std::string name, Transform* parent, bool asTemplate = false);
  static void Activate(GameObject& root);    // root just became active in hierarchy
  static void Deactivate(GameObject& root);  // root just stopped being active
  static void EnableComponent(Component& c);
  static void DisableComponent(Component& c);
  static void AwakeComponent(Component& c);

  // destruction
  static void QueueDestroy(GameObject& obj);
  static void QueueDestroy(Component& c);
  static void DestroyNow(GameObject& obj);
  static void DestroyNow(Component& c);
  /// End of frame: everything queued goes (OnDisable, OnDestroy, children first).
  static void FlushDestroyed();

  // frame dispatch
  /// Counts every enabled component under `root` as started without calling Start (its Start ran
  /// long ago, in the run a replay was recorded from); they join the update lists now.
  static void StartQuietly(GameObject& root);
  static void RunPendingStarts();
  static void RunFixedUpdate();
  static void RunUpdate();
  static void RunLateUpdate();
  static void Compact();
  static void BroadcastApplicationPause(bool paused);

  // scenes
  static int activeScene() { return activeScene_; }
  static void SetActiveScene(int id) { activeScene_ = id; }
  /// Destroys every root object of a scene at once.
  static void UnloadScene(int id);
  /// Every live object in creation order (templates included when asked).
  static std::vector<GameObject*> Objects(bool includeTemplates = false);
  /// Destroys everything, templates and survivors included.
  static void Clear();
  static size_t ObjectCount();

 private:
  static void AddToLists(Component& c);
  static void RemoveFromLists(Component& c);
  static inline int activeScene_ = 1;
};

/// Instantiate's copying, with access to the objects' engine state.
struct WorldClone {
  static GameObject* Clone(const GameObject& original, Transform* parent, const glm::vec3* pos,
                           const glm::quat* rot);
  static Component* Add(GameObject& obj, std::unique_ptr<Component> c, const TypeInfo& type);
  static void MakeSceneObject(GameObject& obj);
};

}  // namespace tl
