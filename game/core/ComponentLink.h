#pragma once
// An interface that a component implements, handed to code below it that cannot
// include it (the ad manager to the start-up code, the level manager to the ad
// panels). Held by handle, so a link to a destroyed component reads as none.
#include "engine/objects/Component.h"
#include "engine/objects/Ref.h"

namespace tl {

template <typename I>
class ComponentLink {
 public:
  /// Holds `impl` for as long as `owner` (the component implementing it) lives; nullptr clears.
  void Set(Component* owner, I* impl) {
    owner_ = owner && impl ? Ref<Component>(owner) : Ref<Component>();
    impl_ = owner_ ? impl : nullptr;
  }
  /// The implementation, or nullptr once its component is gone.
  I* get() const { return owner_ ? impl_ : nullptr; }
  /// True while the owner has registered and lives.
  explicit operator bool() const { return get() != nullptr; }

 private:
  Ref<Component> owner_;
  I* impl_ = nullptr;
};

}  // namespace tl
