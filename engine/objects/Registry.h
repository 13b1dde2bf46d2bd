#pragma once
// The reflection registry: every component type's name, fields, operations and
// routines, registered once (see Reflect.h) and resolved by name when content loads.
#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <variant>
#include <vector>

#include "engine/objects/Component.h"
#include "engine/objects/Ref.h"

namespace tl {

class GameObject;
class LoadContext;

/// The optional argument of a bound call: none, bool, int, float, string or object.
enum class ArgKind { None, Bool, Int, Float, String, Object };
using OpArg = std::variant<std::monostate, bool, int, float, std::string, Ref<GameObject>>;

/// Old handle → new object, for references inside an instantiated copy.
class RefRemap {
 public:
  void Add(const Object& from, Object& to);
  /// The copy of the object with this handle, or nullptr when it was not copied.
  Object* Find(Handle h) const;
  template <typename T>
  void Apply(Ref<T>& ref) const {
    if (Object* o = Find(ref.handle())) ref = Ref<T>(static_cast<T*>(o));
  }

 private:
  std::unordered_map<uint64_t, Object*> map_;
};

struct FieldInfo {
  std::string name;
  std::string typeName;
  std::function<void(Component&, const nlohmann::json&, LoadContext&)> load;
  std::function<nlohmann::json(const Component&)> save;
  std::function<void(Component&, const RefRemap&)> remap;  // empty when the field holds no references
};

struct OpInfo {
  std::string name;
  ArgKind arg = ArgKind::None;
  std::function<void(Object&, const OpArg&)> call;  // the target is the component (or GameObject)
};

struct RoutineInfo {
  std::string name;
  std::function<Routine(Component&)> make;
};

struct TypeInfo {
  std::string name;
  std::type_index type = typeid(void);
  uint8_t hooks = 0;
  bool registered = false;  // false for types only ever added from code
  std::function<std::unique_ptr<Component>()> create;
  std::function<std::unique_ptr<Component>(const Component&)> clone;
  std::vector<FieldInfo> fields;
  std::vector<OpInfo> ops;
  std::vector<RoutineInfo> routines;

  const FieldInfo* FindField(std::string_view n) const;
  const OpInfo* FindOp(std::string_view n) const;
  const RoutineInfo* FindRoutine(std::string_view n) const;
};

class Registry {
 public:
  /// The type entry of T, made on first use (registered or not).
  template <typename T>
  static TypeInfo& Of();
  /// A registered type by name, or nullptr.
  static const TypeInfo* Find(std::string_view name);
  /// Operations callable on a GameObject itself ("SetActive").
  static const TypeInfo& GameObjectType();
  /// Names of every registered type (for messages).
  static std::vector<std::string> Names();

  // internal
  static TypeInfo* Lookup(std::type_index t);
  static TypeInfo& Insert(std::type_index t, std::unique_ptr<TypeInfo> info);
  static void Rename(TypeInfo& info, std::string name);
};

template <typename T>
TypeInfo& Registry::Of() {
  static TypeInfo* cached = nullptr;  // one lookup per type for the whole run
  if (cached) return *cached;
  if (TypeInfo* t = Lookup(typeid(T))) return *(cached = t);
  auto info = std::make_unique<TypeInfo>();
  info->name = TypeName<T>();
  info->type = typeid(T);
  info->hooks = HookMaskOf<T>();
  if constexpr (std::is_default_constructible_v<T>) info->create = [] { return std::make_unique<T>(); };
  if constexpr (std::is_copy_constructible_v<T>)
    info->clone = [](const Component& c) { return std::make_unique<T>(static_cast<const T&>(c)); };
  return *(cached = &Insert(typeid(T), std::move(info)));
}

}  // namespace tl
