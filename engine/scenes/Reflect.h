#pragma once
// Registering a component type: its fields, operations and routines by name.
//
//   class SplashManager : public Component {
//    public:
//     float waitSec = 3;
//     void ExitGame(bool exit);
//     static void Reflect(TypeBuilder<SplashManager>& t) {
//       t.Field("waitSec", &SplashManager::waitSec).Op("ExitGame", &SplashManager::ExitGame);
//     }
//   };
//   Register<SplashManager>("SplashManager");   // once, at start-up
//
// Field types: bool, int, float, double, string, vec2/vec3/vec4, Color, quat (as
// Euler degrees), enums with EnumNames, Ref<GameObject/Transform/component>,
// std::vector and std::array of these, EventList, shared_ptr<asset> by content path.
#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/objects/EventList.h"
#include "engine/objects/GameObject.h"
#include "engine/objects/Registry.h"
#include "engine/scenes/Assets.h"

namespace tl {

using json = nlohmann::json;
using Color = glm::vec4;

/// Bad content: names the file, the JSON path inside it and what was expected.
class LoadError : public std::runtime_error {
 public:
  LoadError(std::string file, std::string jsonPath, std::string what);
  std::string file, jsonPath, detail;
};

/// What a field loader needs: where it is (for errors) and how to find objects.
class LoadContext {
 public:
  explicit LoadContext(std::string file) : file_(std::move(file)) {}
  virtual ~LoadContext() = default;

  /// Throws a LoadError at the current JSON path.
  [[noreturn]] void Fail(std::string_view what) const;
  /// The current JSON path ("/objects/3/components/0/waitSec").
  std::string jsonPath() const;
  const std::string& file() const { return file_; }
  void Push(std::string_view key) { path_.emplace_back(key); }
  void Push(size_t index) { path_.push_back(std::to_string(index)); }
  void Pop() { path_.pop_back(); }
  /// The current JSON path, one part per key or index.
  const std::vector<std::string>& pathParts() const { return path_; }
  /// Replaces the current JSON path (to report from a part of the file read earlier).
  void SetPathParts(std::vector<std::string> parts) { path_ = std::move(parts); }

  /// The object at a path, or Fail. Scene files use paths from a root ("Canvas/HUD");
  /// templates use paths from the template root ("" is the root itself).
  virtual GameObject* ResolveObject(std::string_view path);
  /// A template's root object by content path, or Fail.
  GameObject* LoadTemplate(std::string_view contentPath);

 private:
  std::string file_;
  std::vector<std::string> path_;
};

/// Scoped JSON path element.
struct PathScope {
  template <typename K>
  PathScope(LoadContext& c, K k) : ctx(c) {
    ctx.Push(k);
  }
  ~PathScope() { ctx.Pop(); }
  LoadContext& ctx;
};

/// Member names of an enum, by value 0…n−1: TL_ENUM_NAMES(LoopType, "none", "loop", "pingPong").
template <typename E>
struct EnumNames;
#define TL_ENUM_NAMES(E, ...)                                  \
  template <>                                                  \
  struct tl::EnumNames<E> {                                    \
    static constexpr std::string_view names[] = {__VA_ARGS__}; \
  }

// ---- field traits ----------------------------------------------------------------

template <typename M, typename = void>
struct FieldTraits;

namespace detail {
float JsonNumber(const json& j, LoadContext& ctx);
glm::vec4 JsonVec(const json& j, int n, LoadContext& ctx);
Color JsonColor(const json& j, LoadContext& ctx);
GameObject* JsonObject(const json& j, LoadContext& ctx);  // nullptr for null
void LoadEventList(EventList& list, const json& j, LoadContext& ctx);
json SaveEventList(const EventList& list);
void RemapEventList(EventList& list, const RefRemap& map);
template <typename T>
T* ComponentOn(GameObject* obj, LoadContext& ctx) {
  if constexpr (std::is_same_v<T, GameObject>) {
    return obj;
  } else if constexpr (std::is_same_v<T, Transform>) {
    return &obj->transform();
  } else {
    T* c = obj->GetComponent<T>();
    if (!c) ctx.Fail("object \"" + obj->path() + "\" has no " + TypeName<T>());
    return c;
  }
}
}  // namespace detail

template <>
struct FieldTraits<bool> {
  static void Load(bool& v, const json& j, LoadContext& ctx) {
    if (!j.is_boolean()) ctx.Fail("expected true or false");
    v = j.get<bool>();
  }
  static json Save(const bool& v) { return v; }
};

template <typename N>
struct FieldTraits<N, std::enable_if_t<std::is_arithmetic_v<N> && !std::is_same_v<N, bool>>> {
  static void Load(N& v, const json& j, LoadContext& ctx) {
    if constexpr (std::is_integral_v<N>) {
      // Each sign of JSON integer is checked as itself, so no value wraps on the way in.
      bool fits;
      if (j.is_number_unsigned()) {
        fits = std::in_range<N>(j.get<std::uint64_t>());
        if (fits) v = N(j.get<std::uint64_t>());
      } else if (j.is_number_integer()) {
        fits = std::in_range<N>(j.get<std::int64_t>());
        if (fits) v = N(j.get<std::int64_t>());
      } else {
        const bool whole = j.is_number_float() && std::abs(j.get<double>()) < 9e15 &&
                           j.get<double>() == double(static_cast<long long>(j.get<double>()));
        if (!whole) ctx.Fail("expected an integer");
        fits = std::in_range<N>(static_cast<long long>(j.get<double>()));
        if (fits) v = N(static_cast<long long>(j.get<double>()));
      }
      if (!fits)
        ctx.Fail("expected an integer " + std::to_string(std::numeric_limits<N>::min()) + "…" +
                 std::to_string(std::numeric_limits<N>::max()));
    } else {
      v = N(detail::JsonNumber(j, ctx));
    }
  }
  static json Save(const N& v) { return v; }
};

template <>
struct FieldTraits<std::string> {
  static void Load(std::string& v, const json& j, LoadContext& ctx) {
    if (!j.is_string()) ctx.Fail("expected a string");
    v = j.get<std::string>();
  }
  static json Save(const std::string& v) { return v; }
};

template <>
struct FieldTraits<glm::vec2> {
  static void Load(glm::vec2& v, const json& j, LoadContext& ctx) {
    v = glm::vec2(detail::JsonVec(j, 2, ctx));
  }
  static json Save(const glm::vec2& v) { return json::array({v.x, v.y}); }
};
template <>
struct FieldTraits<glm::vec3> {
  static void Load(glm::vec3& v, const json& j, LoadContext& ctx) {
    v = glm::vec3(detail::JsonVec(j, 3, ctx));
  }
  static json Save(const glm::vec3& v) { return json::array({v.x, v.y, v.z}); }
};
/// vec4 fields are colours: [r, g, b, a] (0…1) or "#rrggbb" / "#rrggbbaa".
template <>
struct FieldTraits<glm::vec4> {
  static void Load(glm::vec4& v, const json& j, LoadContext& ctx) { v = detail::JsonColor(j, ctx); }
  static json Save(const glm::vec4& v) { return json::array({v.x, v.y, v.z, v.w}); }
};
/// Rotations are written as Euler degrees [x, y, z].
template <>
struct FieldTraits<glm::quat> {
  static void Load(glm::quat& v, const json& j, LoadContext& ctx) {
    v = Euler(glm::vec3(detail::JsonVec(j, 3, ctx)));
  }
  static json Save(const glm::quat& v) {
    glm::vec3 e = EulerAngles(v);
    return json::array({e.x, e.y, e.z});
  }
};

template <typename E>
struct FieldTraits<E, std::enable_if_t<std::is_enum_v<E>>> {
  static void Load(E& v, const json& j, LoadContext& ctx) {
    const auto& names = EnumNames<E>::names;
    if (j.is_string()) {
      for (size_t i = 0; i < std::size(names); ++i)
        if (names[i] == j.get<std::string>()) {
          v = E(i);
          return;
        }
    } else if (j.is_number_integer() && j.get<long long>() >= 0 &&
               size_t(j.get<long long>()) < std::size(names)) {
      v = E(j.get<long long>());
      return;
    }
    std::string all;
    for (auto n : names) all += (all.empty() ? "" : ", ") + std::string(n);
    ctx.Fail("expected one of: " + all);
  }
  static json Save(const E& v) { return std::string(EnumNames<E>::names[size_t(v)]); }
};

template <typename T>
struct FieldTraits<Ref<T>> {
  static void Load(Ref<T>& v, const json& j, LoadContext& ctx) {
    GameObject* obj = detail::JsonObject(j, ctx);
    v = obj ? Ref<T>(detail::ComponentOn<T>(obj, ctx)) : Ref<T>();
  }
  static json Save(const Ref<T>& v) {
    T* p = v.get();
    if (!p) return nullptr;
    if constexpr (std::is_same_v<T, GameObject>)
      return p->path();
    else
      return p->gameObject().path();
  }
  static void Remap(Ref<T>& v, const RefRemap& map) { map.Apply(v); }
};

template <>
struct FieldTraits<EventList> {
  static void Load(EventList& v, const json& j, LoadContext& ctx) { detail::LoadEventList(v, j, ctx); }
  static json Save(const EventList& v) { return detail::SaveEventList(v); }
  static void Remap(EventList& v, const RefRemap& map) { detail::RemapEventList(v, map); }
};

/// Assets by content path ("sounds/engine.wav"); the type needs an Assets loader.
template <typename A>
struct FieldTraits<std::shared_ptr<A>> {
  static void Load(std::shared_ptr<A>& v, const json& j, LoadContext& ctx) {
    if (j.is_null()) {
      v.reset();
      return;
    }
    if (!j.is_string()) ctx.Fail("expected a content path");
    try {
      v = Assets::Load<A>(j.get<std::string>());
    } catch (const std::exception& e) {
      ctx.Fail(e.what());
    }
  }
  static json Save(const std::shared_ptr<A>& v) {
    if (!v) return nullptr;
    return Assets::PathOf(v.get());
  }
};

template <typename X>
concept HasRemap = requires(X& x, const RefRemap& m) {
  FieldTraits<X>::Remap(x, m);
};

template <typename X>
struct FieldTraits<std::vector<X>> {
  static void Load(std::vector<X>& v, const json& j, LoadContext& ctx) {
    if (!j.is_array()) ctx.Fail("expected an array");
    v.clear();
    v.resize(j.size());
    for (size_t i = 0; i < j.size(); ++i) {
      PathScope s(ctx, i);
      FieldTraits<X>::Load(v[i], j[i], ctx);
    }
  }
  static json Save(const std::vector<X>& v) {
    json a = json::array();
    for (const X& x : v) a.push_back(FieldTraits<X>::Save(x));
    return a;
  }
  static void Remap(std::vector<X>& v, const RefRemap& map) requires HasRemap<X> {
    for (X& x : v) FieldTraits<X>::Remap(x, map);
  }
};

template <typename X, size_t N>
struct FieldTraits<std::array<X, N>> {
  static void Load(std::array<X, N>& v, const json& j, LoadContext& ctx) {
    if (!j.is_array() || j.size() > N) ctx.Fail("expected an array of at most " + std::to_string(N));
    for (size_t i = 0; i < j.size(); ++i) {
      PathScope s(ctx, i);
      FieldTraits<X>::Load(v[i], j[i], ctx);
    }
  }
  static json Save(const std::array<X, N>& v) {
    json a = json::array();
    for (const X& x : v) a.push_back(FieldTraits<X>::Save(x));
    return a;
  }
  static void Remap(std::array<X, N>& v, const RefRemap& map) requires HasRemap<X> {
    for (X& x : v) FieldTraits<X>::Remap(x, map);
  }
};

// ---- type builder -----------------------------------------------------------------

namespace detail {
template <typename A>
struct ArgOf;
template <>
struct ArgOf<void> {
  static constexpr ArgKind kind = ArgKind::None;
};
template <>
struct ArgOf<bool> {
  static constexpr ArgKind kind = ArgKind::Bool;
};
template <>
struct ArgOf<int> {
  static constexpr ArgKind kind = ArgKind::Int;
};
template <>
struct ArgOf<float> {
  static constexpr ArgKind kind = ArgKind::Float;
};
template <>
struct ArgOf<std::string> {
  static constexpr ArgKind kind = ArgKind::String;
};
template <>
struct ArgOf<GameObject*> {
  static constexpr ArgKind kind = ArgKind::Object;
};

template <typename A>
A ArgValue(const OpArg& arg) {
  if constexpr (std::is_same_v<A, GameObject*>) {
    auto* r = std::get_if<Ref<GameObject>>(&arg);
    return r ? r->get() : nullptr;
  } else if constexpr (std::is_same_v<A, float>) {
    if (auto* i = std::get_if<int>(&arg)) return float(*i);
    auto* f = std::get_if<float>(&arg);
    return f ? *f : 0.0f;
  } else {
    auto* v = std::get_if<A>(&arg);
    return v ? *v : A{};
  }
}
}  // namespace detail

namespace detail {
// A bound as an author writes it: 10000, 0.5, 1e+06.
template <typename N>
std::string NumberText(N n) {
  if constexpr (std::is_integral_v<N>) {
    return std::to_string(n);
  } else {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", double(n));
    return buffer;
  }
}
}  // namespace detail

template <typename T>
class TypeBuilder {
 public:
  explicit TypeBuilder(TypeInfo& info) : info_(info) {}

  /// A field set by scene data and read by scripts.
  template <typename M, typename C>
  TypeBuilder& Field(std::string name, M C::*member) {
    static_assert(std::is_base_of_v<C, T>);
    FieldInfo f;
    f.name = name;
    f.typeName = TypeName<M>();
    f.load = [member](Component& c, const json& j, LoadContext& ctx) {
      FieldTraits<M>::Load(static_cast<T&>(c).*member, j, ctx);
    };
    f.save = [member](const Component& c) { return FieldTraits<M>::Save(static_cast<const T&>(c).*member); };
    if constexpr (HasRemap<M>)
      f.remap = [member](Component& c, const RefRemap& m) {
        FieldTraits<M>::Remap(static_cast<T&>(c).*member, m);
      };
    Replace(info_.fields, std::move(f));
    return *this;
  }

  /// A number field that scene data may set only within [min, max] (counts that drive work).
  template <typename M, typename C>
  requires std::is_arithmetic_v<M> TypeBuilder& Field(std::string name, M C::*member, M min, M max) {
    Field(name, member);
    for (FieldInfo& f : info_.fields)
      if (f.name == name)
        f.load = [member, min, max](Component& c, const json& j, LoadContext& ctx) {
          M v{};
          FieldTraits<M>::Load(v, j, ctx);
          if (!(v >= min && v <= max))
            ctx.Fail("expected a value " + detail::NumberText(min) + "…" + detail::NumberText(max));
          static_cast<T&>(c).*member = v;
        };
    return *this;
  }

  /// An operation callable by name, with no argument or one bool/int/float/string/object.
  template <typename C>
  TypeBuilder& Op(std::string name, void (C::*fn)()) {
    static_assert(std::is_base_of_v<C, T>);
    Replace(info_.ops,
            OpInfo{name, ArgKind::None, [fn](Object& o, const OpArg&) { (static_cast<T&>(o).*fn)(); }});
    return *this;
  }
  template <typename C, typename A>
  TypeBuilder& Op(std::string name, void (C::*fn)(A)) {
    static_assert(std::is_base_of_v<C, T>);
    using D = std::decay_t<A>;
    Replace(info_.ops, OpInfo{name, detail::ArgOf<D>::kind, [fn](Object& o, const OpArg& a) {
                                (static_cast<T&>(o).*fn)(detail::ArgValue<D>(a));
                              }});
    return *this;
  }

  /// A routine startable by name.
  template <typename C>
  TypeBuilder& Routine(std::string name, tl::Routine (C::*fn)()) {
    static_assert(std::is_base_of_v<C, T>);
    Replace(info_.routines, RoutineInfo{name, [fn](Component& c) { return (static_cast<T&>(c).*fn)(); }});
    return *this;
  }

  /// Takes over the fields, operations and routines of a registered base type.
  template <typename B>
  TypeBuilder& Base() {
    static_assert(std::is_base_of_v<B, T>);
    const TypeInfo& b = Registry::Of<B>();
    for (auto& f : b.fields) Replace(info_.fields, f);
    for (auto& o : b.ops) Replace(info_.ops, o);
    for (auto& r : b.routines) Replace(info_.routines, r);
    return *this;
  }

 private:
  template <typename V, typename X>
  static void Replace(V& list, X&& item) {
    for (auto& e : list)
      if (e.name == item.name) {
        e = std::forward<X>(item);
        return;
      }
    list.push_back(std::forward<X>(item));
  }
  TypeInfo& info_;
};

template <typename T>
concept Reflectable = requires(TypeBuilder<T>& b) {
  T::Reflect(b);
};

/// Registers T under a name, with the fields T::Reflect declares (if any).
template <typename T>
TypeInfo& Register(std::string name) {
  TypeInfo& info = Registry::Of<T>();
  Registry::Rename(info, std::move(name));
  info.registered = true;
  if constexpr (Reflectable<T>) {
    TypeBuilder<T> b(info);
    T::Reflect(b);
  }
  return info;
}

/// Runs `registerTypes` on the first call from its place and never again: the body of every
/// Register*Types function, which call the ones they build on and which every test calls
/// for what it needs.
///
///   void RegisterUiTypes() {
///     RegisterOnce([] {
///       UI::Install();
///       Register<Canvas>("Canvas");
///     });
///   }
template <typename Body>
void RegisterOnce(Body registerTypes) {
  static bool done = false;  // one per lambda, so one per Register*Types function
  if (done) return;
  done = true;  // before the body, so a registration that comes back here returns at once
  registerTypes();
}

}  // namespace tl
