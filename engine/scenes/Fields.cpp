// Field value parsing shared by every field type.
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "engine/objects/World.h"
#include "engine/scenes/Reflect.h"

namespace tl::detail {

// Reads as double so the range can be tested before narrowing: 1e39 is a finite double but too
// large for a float. Double fields load through here too, so they share float's range and
// precision.
float JsonNumber(const json& j, LoadContext& ctx) {
  if (!j.is_number()) ctx.Fail("expected a number");
  const double d = j.get<double>();
  // Beyond a float's range the value would arrive as infinity.
  if (!std::isfinite(d) || std::abs(d) > double(std::numeric_limits<float>::max()))
    ctx.Fail("expected a finite number within ±3.4e38");
  return float(d);
}

// The result has room for four numbers, so n must not exceed 4. Components past n stay 0.
glm::vec4 JsonVec(const json& j, int n, LoadContext& ctx) {
  if (!j.is_array() || int(j.size()) != n) ctx.Fail("expected an array of " + std::to_string(n) + " numbers");
  glm::vec4 v(0.0f);
  for (int i = 0; i < n; ++i) {
    // Puts the index on the JSON path, so a bad number is reported at its own element.
    PathScope s(ctx, size_t(i));
    v[i] = JsonNumber(j[size_t(i)], ctx);
  }
  return v;
}

Color JsonColor(const json& j, LoadContext& ctx) {
  if (j.is_string()) {
    std::string s = j.get<std::string>();
    // Turns the two digits at a position into 0…1, in either letter case: "80" is 8 * 16 + 0 =
    // 128, and 128 / 255 is about 0.502.
    auto hex = [&](size_t at) -> float {
      unsigned v = 0;
      for (size_t k = at; k < at + 2; ++k) {
        char c = s[k];
        v *= 16;
        if (c >= '0' && c <= '9')
          v += unsigned(c - '0');
        else if (c >= 'a' && c <= 'f')
          v += unsigned(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
          v += unsigned(c - 'A' + 10);
        else
          ctx.Fail("expected a colour \"#rrggbb\" or \"#rrggbbaa\"");
      }
      return float(v) / 255.0f;
    };
    // The length is checked first, so the reads of s[0] and of each digit pair stay inside the
    // string. Seven characters are the # and three pairs; nine add an alpha pair.
    if (s.size() != 7 && s.size() != 9) ctx.Fail("expected a colour \"#rrggbb\" or \"#rrggbbaa\"");
    if (s[0] != '#') ctx.Fail("expected a colour \"#rrggbb\" or \"#rrggbbaa\"");
    return {hex(1), hex(3), hex(5), s.size() == 9 ? hex(7) : 1.0f};
  }
  // Array colours are taken as written, without clamping to 0…1. Three numbers give an opaque
  // colour.
  if (j.is_array() && j.size() == 3) {
    glm::vec4 v = JsonVec(j, 3, ctx);
    v.w = 1;
    return v;
  }
  if (j.is_array() && j.size() == 4) return JsonVec(j, 4, ctx);
  ctx.Fail("expected a colour [r, g, b], [r, g, b, a] or \"#rrggbb\"");
}

// Null is a valid answer here, so a caller that needs an object must test for it, as LoadEventList
// does for its target. What a path is relative to depends on the context, since ResolveObject is
// virtual.
GameObject* JsonObject(const json& j, LoadContext& ctx) {
  if (j.is_null()) return nullptr;
  if (j.is_string()) return ctx.ResolveObject(j.get<std::string>());
  if (j.is_object() && j.size() == 1 && j.contains("template") && j["template"].is_string())
    return ctx.LoadTemplate(j["template"].get<std::string>());
  ctx.Fail("expected an object path, {\"template\": path} or null");
}

namespace {
OpArg ParseArg(const OpInfo& op, const json* a, LoadContext& ctx) {
  // A null pointer means the call has no "arg" key. Operations without an argument and those
  // taking an object treat that like a JSON null; the other kinds refuse both.
  const bool none = !a || a->is_null();
  switch (op.arg) {
    case ArgKind::None:
      if (!none) ctx.Fail("operation " + op.name + " takes no argument");
      return {};
    case ArgKind::Bool:
      if (!a || !a->is_boolean()) ctx.Fail("operation " + op.name + " takes true or false");
      return a->get<bool>();
    case ArgKind::Int: {
      // Unsigned values are checked as unsigned, so 4294967295 is refused instead of wrapping to
      // -1. Once the value is known to fit an int, reading it as signed 64-bit is exact for both
      // forms.
      const bool fits = a && (a->is_number_unsigned()
                                  ? std::in_range<int>(a->get<std::uint64_t>())
                                  : a->is_number_integer() && std::in_range<int>(a->get<std::int64_t>()));
      if (!fits) ctx.Fail("operation " + op.name + " takes a 32-bit integer");
      return int(a->get<std::int64_t>());
    }
    case ArgKind::Float:
      if (!a || !a->is_number()) ctx.Fail("operation " + op.name + " takes a number");
      return JsonNumber(*a, ctx);
    case ArgKind::String:
      if (!a || !a->is_string()) ctx.Fail("operation " + op.name + " takes a string");
      return a->get<std::string>();
    case ArgKind::Object:
      return Ref<GameObject>(none ? nullptr : JsonObject(*a, ctx));
  }
  return {};
}
}  // namespace

void LoadEventList(EventList& list, const json& j, LoadContext& ctx) {
  if (!j.is_array()) ctx.Fail("expected an array of calls");
  // Loading replaces the list's earlier calls instead of adding to them.
  list.calls().clear();
  for (size_t i = 0; i < j.size(); ++i) {
    PathScope s(ctx, i);
    const json& c = j[i];
    if (!c.is_object()) ctx.Fail("expected {\"target\", \"component\", \"op\", \"arg\"}");
    // Refusing unknown keys catches a misspelt optional one, which would otherwise quietly fall
    // back to its default.
    for (auto& [k, v] : c.items())
      if (k != "target" && k != "component" && k != "op" && k != "arg") {
        PathScope sk(ctx, k);
        ctx.Fail("unknown key (expected target, component, op, arg)");
      }
    if (!c.contains("target") || !c.contains("op") || !c["op"].is_string())
      ctx.Fail("a call needs \"target\" and \"op\"");
    GameObject* target;
    {
      PathScope st(ctx, "target");
      target = JsonObject(c["target"], ctx);
      if (!target) ctx.Fail("expected an object path");
    }
    const std::string comp = c.value("component", "GameObject");
    const std::string opName = c["op"].get<std::string>();
    Object* obj = target;
    const TypeInfo* type = &Registry::GameObjectType();
    // GameObject is not a component, so its operations come from the registry's own type for it.
    // Any other name must be a component on the target, whose type then supplies the operations.
    if (comp != "GameObject") {
      PathScope sc(ctx, "component");
      Component* found = target->GetComponent(comp);
      if (!found) ctx.Fail("object \"" + target->path() + "\" has no component " + comp);
      obj = found;
      type = &found->typeInfo();
    }
    const OpInfo* op = type->FindOp(opName);
    if (!op) {
      PathScope so(ctx, "op");
      ctx.Fail(type->name + " has no operation \"" + opName + "\"");
    }
    // The operation has to be found before this point, because its argument kind decides how "arg"
    // is read. The scope lasts through ParseArg, so its errors point at "arg".
    PathScope sa(ctx, "arg");
    list.AddCall(*obj, *op, ParseArg(*op, c.contains("arg") ? &c["arg"] : nullptr, ctx));
  }
}

json SaveEventList(const EventList& list) {
  json a = json::array();
  for (const auto& c : list.calls()) {
    json e;
    Object* t = c.target.get();
    // A cast from a null pointer gives null, so a call whose target is gone falls through to the
    // last branch and is saved with a null target.
    if (auto* g = dynamic_cast<GameObject*>(t)) {
      e["target"] = g->path();
      e["component"] = "GameObject";
    } else if (auto* comp = dynamic_cast<Component*>(t)) {
      e["target"] = comp->gameObject().path();
      e["component"] = comp->typeInfo().name;
    } else {
      e["target"] = nullptr;
    }
    e["op"] = c.op ? c.op->name : "";
    a.push_back(e);
  }
  return a;
}

// A call can refer to objects in two places, its target and an object argument, and both must go
// through the map.
void RemapEventList(EventList& list, const RefRemap& map) {
  for (auto& c : list.calls()) {
    map.Apply(c.target);
    if (auto* r = std::get_if<Ref<GameObject>>(&c.arg)) map.Apply(*r);
  }
}

}  // namespace tl::detail
