#pragma once
// A component base that makes T a self-installing singleton surviving scene loads:
//   class SplashManager : public GenericSingletonClass<SplashManager> { ... };
// The first T to wake registers itself and survives loads; any later T destroys
// its own object. T::Instance() finds or creates the instance and never fails.
#include "engine/objects/GameObject.h"
#include "engine/objects/Registry.h"

namespace tl {

template <typename T>
class GenericSingletonClass : public Component {
 public:
  /// The registered T; else the first active T in the loaded scenes; else a new T on a
  /// new object named after T's registered type name.
  static T& Instance() {
    if (T* live = instance_.get()) return *live;
    for (GameObject* o : GameObject::All()) {
      if (!o->activeInHierarchy() || o->isDestroying()) continue;
      if (T* found = o->GetComponent<T>()) {
        instance_ = Ref<T>(found);
        return *found;
      }
    }
    GameObject* host = GameObject::Create(Registry::Of<T>().name);
    return *host->AddComponent<T>();  // its Awake registers it
  }
  /// The registered T without finding or creating one (nullptr when none).
  static T* Existing() { return instance_.get(); }

  void Awake() override {
    T* self = static_cast<T*>(this);
    if (!instance_ || instance_.get() == self) {
      instance_ = Ref<T>(self);
      KeepAcrossScenes(gameObject());
    } else {
      Destroy(&gameObject());
    }
  }

 protected:
  /// False for a later copy that is on its way out; its hooks should do nothing.
  bool isInstance() const { return instance_.get() == static_cast<const T*>(this); }

 private:
  static inline Ref<T> instance_;
};

}  // namespace tl
