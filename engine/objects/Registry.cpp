/*
 * Stores component types in two maps: ByType owns the entries, and ByName points to those named
 * through Rename. Registry::Of uses Lookup and Insert to make an entry on first use, and such a
 * type stays unknown to Find until Rename is called for it.
 */
#include "engine/objects/Registry.h"

#include <map>

#include "engine/objects/GameObject.h"

namespace tl {
namespace {
std::map<std::type_index, std::unique_ptr<TypeInfo>>& ByType() {
  static std::map<std::type_index, std::unique_ptr<TypeInfo>> m;
  return m;
}
std::map<std::string, TypeInfo*, std::less<>>& ByName() {
  static std::map<std::string, TypeInfo*, std::less<>> m;
  return m;
}
// Linear search where the first match wins. The result points into the vector, so it is valid
// until that vector changes.
template <typename V>
auto FindIn(const V& list, std::string_view n) -> decltype(&list[0]) {
  for (auto& e : list)
    if (e.name == n) return &e;
  return nullptr;
}
}  // namespace

const FieldInfo* TypeInfo::FindField(std::string_view n) const { return FindIn(fields, n); }
const OpInfo* TypeInfo::FindOp(std::string_view n) const { return FindIn(ops, n); }
const RoutineInfo* TypeInfo::FindRoutine(std::string_view n) const { return FindIn(routines, n); }

TypeInfo* Registry::Lookup(std::type_index t) {
  auto it = ByType().find(t);
  return it == ByType().end() ? nullptr : it->second.get();
}

TypeInfo& Registry::Insert(std::type_index t, std::unique_ptr<TypeInfo> info) {
  // Taken before the move; the heap entry keeps its address, which Of caches.
  TypeInfo& ref = *info;
  ByType()[t] = std::move(info);
  return ref;
}

void Registry::Rename(TypeInfo& info, std::string name) {
  // Drops the old name first, so a renamed type is found under its new name alone.
  for (auto it = ByName().begin(); it != ByName().end();)
    it = it->second == &info ? ByName().erase(it) : std::next(it);
  info.name = name;
  ByName()[std::move(name)] = &info;
}

const TypeInfo* Registry::Find(std::string_view name) {
  auto it = ByName().find(name);
  return it == ByName().end() ? nullptr : it->second;
}

std::vector<std::string> Registry::Names() {
  std::vector<std::string> out;
  for (auto& [n, t] : ByName()) out.push_back(n);
  return out;
}

const TypeInfo& Registry::GameObjectType() {
  static TypeInfo info = [] {
    TypeInfo t;
    t.name = "GameObject";
    t.registered = true;
    t.ops.push_back({"SetActive", ArgKind::Bool, [](Object& o, const OpArg& a) {
                       // An argument that holds no bool counts as false and deactivates the
                       // object.
                       auto* b = std::get_if<bool>(&a);
                       static_cast<GameObject&>(o).SetActive(b && *b);
                     }});
    return t;
  }();
  return info;
}

}  // namespace tl
