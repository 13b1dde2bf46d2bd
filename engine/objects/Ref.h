#pragma once
// Handles to engine objects. A Ref<T> holds an index and a generation into one
// table of live objects; once its target is destroyed the Ref reads as none and
// never dangles. Using a none Ref throws MissingReference.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace tl {

struct Handle {
  uint32_t index = 0;  // 0 is never a live object
  uint32_t gen = 0;
  bool operator==(const Handle&) const = default;
};

class Object;

namespace detail {
struct Slot {
  Object* ptr = nullptr;
  uint32_t gen = 1;
};
// The table every Ref reads: constant-initialised, so it is there before any static object
// is made, and read without a call. Never freed: objects held by other statics may still
// be destroyed at process exit.
#if defined(__cpp_lib_constexpr_vector)
struct SlotTable {
  union {
    std::vector<Slot> slots;
  };
  constexpr SlotTable() : slots() {}
  ~SlotTable() {}
};
inline constinit SlotTable g_slotTable;
inline std::vector<Slot>& Slots() { return g_slotTable.slots; }
#else
// A library whose vector cannot be constant-initialised (the web toolchain's): made on first use.
inline std::vector<Slot>& Slots() {
  static auto* slots = new std::vector<Slot>();
  return *slots;
}
#endif
inline Object* Resolve(Handle h) {
  auto& slots = Slots();
  if (h.index == 0 || h.index >= slots.size()) return nullptr;
  const Slot& s = slots[h.index];
  return s.gen == h.gen ? s.ptr : nullptr;
}
std::string Demangle(const char* mangled);
}  // namespace detail

/// The error a none Ref throws when it is used; the message names the type.
class MissingReference : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Base of everything a Ref can point to: GameObject, Transform, Component.
class Object {
 public:
  Object();
  Object(const Object&);  // a copy is a new object with a handle of its own
  Object& operator=(const Object&) { return *this; }
  virtual ~Object();

  /// This object's handle; stays the same for its whole life.
  Handle handle() const { return handle_; }

 private:
  Handle handle_;
};

/// Type name for messages ("tl::Rigidbody").
template <typename T>
std::string TypeName() {
  return detail::Demangle(typeid(T).name());
}

template <typename T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* p) : handle_(p ? static_cast<const Object*>(p)->handle() : Handle{}) {}
  Ref(T& p) : Ref(&p) {}
  template <typename U>
  requires std::is_convertible_v<U*, T*> Ref(const Ref<U>& other) : handle_(other.handle()) {}

  /// The target, or nullptr once it is destroyed.
  T* get() const { return static_cast<T*>(detail::Resolve(handle_)); }
  explicit operator bool() const { return get() != nullptr; }
  /// The target; throws MissingReference when it is none.
  T* operator->() const { return &operator*(); }
  T& operator*() const {
    T* p = get();
    if (!p)
      throw MissingReference("missing reference: the " + TypeName<T>() + " is none (never set or destroyed)");
    return *p;
  }
  Handle handle() const { return handle_; }
  void Reset() { handle_ = {}; }

  bool operator==(const Ref& o) const { return get() == o.get(); }
  bool operator==(std::nullptr_t) const { return get() == nullptr; }
  bool operator==(const T* p) const { return get() == p; }

 private:
  Handle handle_;
};

/// A Ref to a derived type, none when the target is not a U.
template <typename U, typename T>
Ref<U> RefCast(const Ref<T>& r) {
  return Ref<U>(dynamic_cast<U*>(r.get()));
}

}  // namespace tl
