/*
 * Plays a JSON list of steps against the running game, so a run can be driven and watched without
 * a player. Loading checks the shape of every step first and refuses the whole script on a
 * mistake; objects, components and operations are looked up only when their step runs. Running
 * takes the steps in order: some only change input or game state, while others call the supplied
 * frame function until a count, a time or a condition is met. One table of actions pairs each
 * action's check with its run, and both report mistakes through a checker that throws with the
 * script, step and action. Steps that change the game directly are also noted in the replay log as
 * JSON text, and the same table applies that text again on playback.
 */
#include "app/Script.h"

#include "engine/json/JsonRead.h"
#include "engine/platform/Platform.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <optional>

#include "app/Trace.h"
#include "engine/frame/Engine.h"
#include "engine/input/Input.h"
#include "engine/log/Log.h"
#include "engine/prefs/Preferences.h"
#include "engine/replay/ReplayLog.h"
#include "engine/scenes/Reflect.h"
#include "engine/time/Time.h"
#include "engine/ui/UI.h"
#include "game/core/GameConstants.h"
#include "game/monetisation/AdSdk.h"

namespace tl {
namespace {

using nlohmann::json;

// ---- GameConstants by name ----------------------------------------------------------

struct StateField {
  // Gives the value in the form that "read" traces and "until" compares with its "is".
  std::function<json()> get;
  // The setters below check before they assign, so a refused value leaves the game's variable as
  // it was. The message carries no script or step; SetOrRead adds those.
  std::function<void(const json&)> set;  // throws std::runtime_error with what was expected
};

void NeedBool(const json& v) {
  if (!v.is_boolean()) throw std::runtime_error("expected true or false");
}
// Unsigned JSON numbers above 2^63 would wrap if read as signed, so each sign is checked as itself.
bool FitsInt32(const json& v) {
  // A script's 3000000000 is parsed as unsigned and compared as unsigned with 2147483647, so it is
  // refused here instead of turning negative on the way to an int.
  if (v.is_number_unsigned())
    return v.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int32_t>::max());
  // Negative numbers from a parsed script come here, as do signed values built in code. A number
  // written as 5.0 is a float to the JSON library and is not accepted as an integer.
  return v.is_number_integer() && v.get<std::int64_t>() >= std::numeric_limits<std::int32_t>::min() &&
         v.get<std::int64_t>() <= std::numeric_limits<std::int32_t>::max();
}
void NeedInt(const json& v) {
  if (!FitsInt32(v)) throw std::runtime_error("expected a 32-bit integer");
}
// A number that arrives as a float as written: past a float's range it would be infinity.
bool FitsFloat(const json& v) {
  // The comparison is made in double, before any narrowing: 1e39 is a valid double but fails here.
  // NaN fails too, since it compares false with everything.
  return v.is_number() && std::abs(v.get<double>()) <= double(std::numeric_limits<float>::max());
}
void NeedNumber(const json& v) {
  if (!FitsFloat(v)) throw std::runtime_error("expected a number within ±3.4e38");
}

// Both lambdas keep a reference to the variable, not a copy, so it must outlive the table; the
// entries below pass static members. The comma runs the check first, and its throw skips the
// assignment.
StateField Bool(bool& f) {
  return {[&f] { return json(f); }, [&f](const json& v) { NeedBool(v), f = v.get<bool>(); }};
}
StateField Int(int& f) {
  return {[&f] { return json(f); }, [&f](const json& v) { NeedInt(v), f = v.get<int>(); }};
}
StateField Float(float& f) {
  return {[&f] { return json(f); }, [&f](const json& v) { NeedNumber(v), f = v.get<float>(); }};
}

// The names a script may use under "state". Checker::Target looks names up here at load, and
// SetOrRead and Current rely on that check when they use the entry without testing for a miss.
const std::map<std::string, StateField, std::less<>>& StateFields() {
  using G = GameConstants;
  // Built on the first call and shared afterwards. The keys are matched letter for letter, so a
  // script must write "gameInitailized" exactly as it stands here.
  static const std::map<std::string, StateField, std::less<>> fields = {
      {"gameStarted", Bool(G::gameStarted)},
      {"gameInitailized", Bool(G::gameInitailized)},
      {"gameFailed", Bool(G::gameFailed)},
      {"gameFinished", Bool(G::gameFinished)},
      {"carSpeed", Float(G::carSpeed)},
      {"trackWidth", Float(G::trackWidth)},
      {"endPos", Int(G::endPos)},
      {"noOfOpponents", Int(G::noOfOpponents)},
      {"selectedCarIndex", Int(G::selectedCarIndex)},
      {"selectedLevel", Int(G::selectedLevel)},
      {"levelNumber", Int(G::levelNumber)},
      {"canShowAppOpenAd", Bool(G::canShowAppOpenAd)},
      {"isMaxBanner", Bool(G::isMaxBanner)},
      {"garageSelectedPanel",
       {[] { return json(G::garageSelectedPanel == G::GarageSelectedPanel::Store ? "Store" : "carUpgrade"); },
        [](const json& v) {
          // Setting takes the name or its number, but reading gives only the name. An "until" on
          // this field must therefore wait for "Store"; waiting for 1 would run into its time
          // limit.
          if (v == "carUpgrade" || v == 0)
            G::garageSelectedPanel = G::GarageSelectedPanel::carUpgrade;
          else if (v == "Store" || v == 1)
            G::garageSelectedPanel = G::GarageSelectedPanel::Store;
          else
            throw std::runtime_error("expected \"carUpgrade\" or \"Store\"");
        }}},
      {"unlockedCars", Int(G::unlockedCars)},
      {"canShowAds", Bool(G::canShowAds)},
      // Not game state, but what a script needs to see the game paused.
      {"timeScale",
       {[] { return json(Time::timeScale()); },
        [](const json& v) { NeedNumber(v), Time::SetTimeScale(v.get<float>()); }}},
  };
  return fields;
}

// What a read reports for a preference that has no stored value. The "stored" flag in the trace
// tells such a default from a saved value that happens to be equal.
std::int32_t PrefDefault(std::string_view key) {
  if (key == Prefs::Level) return Prefs::LevelDefault;
  if (key == Prefs::Coins) return Prefs::CoinsDefault;
  if (key == Prefs::Car) return Prefs::CarDefault;
  if (key == Prefs::UnlockedCars) return Prefs::UnlockedCarsDefault;
  return 0;  // prizeFillPercentage and anything else
}

constexpr std::array<std::pair<std::string_view, Key>, 8> kKeys = {{
    {"Escape", Key::Escape},
    {"Space", Key::Space},
    {"Return", Key::Return},
    {"LeftArrow", Key::LeftArrow},
    {"RightArrow", Key::RightArrow},
    {"UpArrow", Key::UpArrow},
    {"DownArrow", Key::DownArrow},
    {"N", Key::N},
}};

// Matches the exact spelling, case included. The "key" check refuses names that give no result,
// which is why its run can use the result directly.
std::optional<Key> KeyByName(std::string_view name) {
  for (auto& [n, k] : kKeys)
    if (n == name) return k;
  return std::nullopt;
}

// ---- checking --------------------------------------------------------------------------

class Checker {
 public:
  // Keeps a reference to the script's name, so that string must outlive the checker. Parse and Run
  // number steps from 1; a replayed step uses 0.
  Checker(const std::string& script, size_t number, std::string action)
      : script_(script), number_(number), action_(std::move(action)) {}

  const std::string& action() const { return action_; }
  // Never returns, and callers depend on that: they use a pointer or iterator straight after the
  // test that would have failed. A message reads like: demo.json: step 3 ("wait"): expected
  // seconds of game time (a number, 0 or more).
  [[noreturn]] void Fail(std::string_view what) const {
    throw ScriptError(fmt::format("{}: step {} (\"{}\"): {}", script_, number_, action_, what));
  }
  // Refuses extra keys, so a misspelt optional key such as "arg" is reported with the list of
  // accepted ones instead of being silently ignored.
  void OnlyKeys(const json& obj, std::initializer_list<std::string_view> allowed,
                std::string_view where) const {
    for (auto it = obj.begin(); it != obj.end(); ++it) {
      bool ok = false;
      for (auto a : allowed) ok = ok || it.key() == a;
      if (!ok) {
        std::string list;
        for (auto a : allowed) list += (list.empty() ? "" : ", ") + std::string(a);
        Fail(fmt::format("unknown key \"{}\" in {} (expected {})", it.key(), where, list));
      }
    }
  }
  // The result refers into `obj` and is valid only as long as that object is neither changed nor
  // destroyed.
  const json& Need(const json& obj, const char* key, std::string_view where) const {
    auto it = obj.find(key);
    if (it == obj.end()) Fail(fmt::format("{} needs \"{}\"", where, key));
    return *it;
  }
  void NeedString(const json& obj, const char* key, std::string_view where) const {
    const json& v = Need(obj, key, where);
    if (!v.is_string() || v.get<std::string>().empty())
      Fail(fmt::format("\"{}\" must be a non-empty string", key));
  }
  // A target is one of {"state"}, {"pref"} or {"object", "component", "field"}.
  void Target(const json& t, bool withValue) const {
    // Named in messages as the place of the mistake, for example "set" or "until", quotes
    // included.
    const std::string where = "\"" + action_ + "\"";
    if (!t.is_object()) Fail("expected an object");
    if (withValue) Need(t, "value", where);
    // The first of "state" and "pref" that is present picks the form, and the others' keys then
    // count as unknown. A target with both is refused for its "pref" key.
    if (t.contains("state")) {
      OnlyKeys(t,
               withValue ? std::initializer_list<std::string_view>{"state", "value"}
                         : std::initializer_list<std::string_view>{"state"},
               where);
      NeedString(t, "state", where);
      const std::string name = t["state"].get<std::string>();
      // State names are fixed in the program, so a wrong one is caught at load. The value to set
      // is not checked here; the field's own setter does that when the step runs.
      if (!StateFields().count(name)) Fail(fmt::format("no game state field \"{}\"", name));
    } else if (t.contains("pref")) {
      OnlyKeys(t,
               withValue ? std::initializer_list<std::string_view>{"pref", "value"}
                         : std::initializer_list<std::string_view>{"pref"},
               where);
      NeedString(t, "pref", where);
      if (withValue) {
        try {
          // Preferences are written as 32-bit integers, and SetOrRead converts the value without a
          // further check, so the range has to be settled here.
          NeedInt(t["value"]);
        } catch (const std::exception& e) {
          Fail(fmt::format("preference value: {}", e.what()));
        }
      }
    } else {
      // Only the presence and type of the three names can be checked now. Whether the object,
      // component and field exist is decided by FindTarget, ReadField and WriteField when the step
      // runs.
      OnlyKeys(t,
               withValue ? std::initializer_list<std::string_view>{"object", "component", "field", "value"}
                         : std::initializer_list<std::string_view>{"object", "component", "field"},
               where);
      NeedString(t, "object", where);
      NeedString(t, "component", where);
      NeedString(t, "field", where);
    }
  }

 private:
  // Refers to the caller's string; see the constructor.
  const std::string& script_;
  size_t number_;
  std::string action_;
};

// ---- running ------------------------------------------------------------------------------

GameObject* FindObject(std::string_view path) {
  // An active object wins over an inactive one that comes earlier in the list; the first inactive
  // match is kept as the fallback, so a script can still reach an object in order to switch it on.
  GameObject* inactive = nullptr;
  // Text with a slash is compared with the whole path; without one it is compared with the name
  // alone, so a bare name matches an object at any depth.
  const bool byPath = path.find('/') != std::string_view::npos;
  for (GameObject* o : GameObject::All()) {
    if (o->isDestroying()) continue;
    if (byPath ? o->path() != path : o->name != path) continue;
    if (o->activeInHierarchy()) return o;
    if (!inactive) inactive = o;
  }
  // Null when nothing matched; the callers turn that into their own message.
  return inactive;
}

// Used by WriteField when a field's new value names another object: the path is resolved among the
// live objects by the same rules as the step's own "object".
class ScriptContext : public LoadContext {
 public:
  using LoadContext::LoadContext;
  GameObject* ResolveObject(std::string_view path) override {
    if (GameObject* g = FindObject(path)) return g;
    Fail("no object at path \"" + std::string(path) + "\"");
  }
};

// Converts the step's "arg" to what the operation declares. A missing "arg" arrives as null, which
// only operations with no argument or an object argument accept.
OpArg ArgFor(const OpInfo& op, const json& a, const Checker& c) {
  const bool none = a.is_null();
  switch (op.arg) {
    case ArgKind::None:
      if (!none) c.Fail("operation " + op.name + " takes no argument");
      return {};
    case ArgKind::Bool:
      if (!a.is_boolean()) c.Fail("operation " + op.name + " takes true or false");
      return a.get<bool>();
    case ArgKind::Int:
      if (!FitsInt32(a)) c.Fail("operation " + op.name + " takes a 32-bit integer");
      // FitsInt32 has just limited the value, so narrowing to int keeps it unchanged.
      return int(a.get<long long>());
    case ArgKind::Float:
      if (!FitsFloat(a)) c.Fail("operation " + op.name + " takes a number within ±3.4e38");
      return a.get<float>();
    case ArgKind::String:
      if (!a.is_string()) c.Fail("operation " + op.name + " takes a string");
      return a.get<std::string>();
    case ArgKind::Object: {
      // Null is a valid object argument and passes an empty reference; a path that matches nothing
      // is an error instead.
      if (none) return Ref<GameObject>();
      if (!a.is_string()) c.Fail("operation " + op.name + " takes an object path or null");
      GameObject* g = FindObject(a.get<std::string>());
      if (!g) c.Fail("no object at path \"" + a.get<std::string>() + "\" for the argument");
      return Ref<GameObject>(g);
    }
  }
  return {};
}

// After FindTarget, `object` is set, and a null `component` means the step addresses the object's
// own fields or operations.
struct Target {
  GameObject* object = nullptr;
  Component* component = nullptr;  // null for "GameObject"
};

// A target found once and kept while it lives at its path, for a step that reads it every frame:
// finding it walks every object and builds each one's path.
struct HeldTarget {
  Ref<GameObject> object;
  Ref<Component> component;
};

// The matching rule of FindObject for a single object, without its preference for active ones. A
// held object that is switched off therefore stays the target, even if an active one of the same
// name appears.
bool AtPath(const GameObject& o, std::string_view path) {
  if (o.isDestroying()) return false;
  return path.find('/') != std::string_view::npos ? o.path() == path : o.name == path;
}

// With `held`, a repeated call skips the search while the object still matches its path and the
// component still exists. Without it, every call searches again.
Target FindTarget(const json& t, const Checker& c, HeldTarget* held = nullptr) {
  const std::string path = t["object"].get<std::string>();
  const std::string type = t["component"].get<std::string>();
  const bool own = type == "GameObject";
  // A renamed, moved or destroyed object, or a lost component, falls through to a fresh lookup.
  // For "GameObject" the held component is empty by design, so it is not required.
  if (held && held->object && AtPath(*held->object, path) && (own || held->component))
    return {held->object.get(), held->component.get()};
  Target r;
  r.object = FindObject(path);
  if (!r.object) c.Fail("no object at path \"" + path + "\"");
  if (!own) {
    r.component = r.object->GetComponent(type);
    if (!r.component) c.Fail(fmt::format("object \"{}\" has no {} component", r.object->path(), type));
  }
  // Stored only after both lookups succeeded, so a failed search never leaves half a target
  // behind.
  if (held) *held = {r.object, r.component};
  return r;
}

// An object's own fields are listed by hand here, while a component's fields come from its type
// information. An unknown name fails the step in both cases.
json ReadField(const Target& t, const std::string& field, const Checker& c) {
  if (!t.component) {
    if (field == "active") return t.object->activeSelf();
    if (field == "activeInHierarchy") return t.object->activeInHierarchy();
    if (field == "name") return t.object->name;
    if (field == "tag") return t.object->tag;
    if (field == "position") {  // world, read only
      const glm::vec3 p = t.object->transform().position();
      return json::array({p.x, p.y, p.z});
    }
    if (field == "parent") {  // the parent's path, null at the root; read only
      const Transform* parent = t.object->transform().parent();
      // The empty JSON value is null, so a script can wait for an object to become a root with
      // "is": null.
      return parent ? json(parent->gameObject().path()) : json();
    }
    c.Fail("GameObject fields are active, activeInHierarchy, name, tag, position and parent");
  }
  const FieldInfo* f = t.component->typeInfo().FindField(field);
  if (!f) c.Fail(fmt::format("{} has no field \"{}\"", t.component->typeInfo().name, field));
  return f->save(*t.component);
}

// `where` names the script step for errors raised while a reference in the value is being
// resolved.
void WriteField(const Target& t, const std::string& field, const json& value, const Checker& c,
                const std::string& where) {
  if (!t.component) {
    if (field == "active") {
      if (!value.is_boolean()) c.Fail("\"active\" takes true or false");
      t.object->SetActive(value.get<bool>());
      return;
    }
    if (field == "name" || field == "tag") {
      if (!value.is_string()) c.Fail("\"" + field + "\" takes a string");
      (field == "name" ? t.object->name : t.object->tag) = value.get<std::string>();
      return;
    }
    // Fields that ReadField offers but this function does not take, such as position and parent,
    // end here.
    c.Fail("settable GameObject fields are active, name and tag");
  }
  const FieldInfo* f = t.component->typeInfo().FindField(field);
  if (!f) c.Fail(fmt::format("{} has no field \"{}\"", t.component->typeInfo().name, field));
  ScriptContext ctx(where);
  try {
    // A value of the wrong type or a path that matches nothing throws inside the loader; it is
    // reported again with the type, field and step.
    f->load(*t.component, value, ctx);
  } catch (const std::exception& e) {
    c.Fail(fmt::format("cannot set {}.{}: {}", t.component->typeInfo().name, field, e.what()));
  }
}

// ---- the actions ----------------------------------------------------------------------------

// What the last frame counts for a wait: its game time, or its frame time while game time
// stood still (time scale 0, or the app paused by a full-screen ad), so a wait always ends.
double StepSeconds() {
  // Choosing the frame time here is what lets a wait of 1 s finish on a paused game: the scaled
  // time would add 0 each frame and the loop in Advance would not end.
  const bool stopped = Time::timeScale() <= 0 || Engine::applicationPaused();
  return stopped ? double(Time::unscaledDeltaTime()) : double(Time::deltaTime());
}

// What a step needs while it runs.
struct Runner {
  ScriptedInput& input;
  const std::function<bool()>& frame;
  Trace* trace;
  std::string where;  // "<script> step N", for the game's own failures

  /// Frames until `seconds` of game time have passed, "Mouse X" held at mouseX; false when the run must stop.
  bool Advance(double seconds, float mouseX) const {
    double done = 0;
    // Runs whole frames until the sum reaches the goal: 0.05 s at 0.02 s a frame takes three
    // frames, and 0 s takes none. The small allowance lets a sum of 0.99999999999 count as 1,
    // where rounding would otherwise cost an extra frame.
    while (done + 1e-9 < seconds) {
      input.state.mouseX = mouseX;
      if (!frame()) return false;
      done += StepSeconds();
    }
    return true;
  }
  // Without a trace the value is dropped, but it has already been looked up by then, so a read of
  // a missing object fails the script either way.
  void Read(Trace::Line details) const {
    if (trace) trace->Write("read", std::move(details));
  }
};

// One action: its key, the check made when the script is read, and what it does.
// `step` is the whole step object, `v` the value under the action key. `run` returns
// false when the run must stop.
struct Action {
  // `run` may assume everything `check` has enforced and does not test it again, so loosening a
  // check means revisiting the matching run. The functions hold no state of their own; what a run
  // needs comes in through the Runner.
  std::string_view name;
  void (*check)(const json& step, const json& v, const Checker& c);
  bool (*run)(const Runner& r, const json& step, const json& v, const Checker& c);
};

void CheckFlag(const json& step, const json& v, const Checker& c) {
  c.OnlyKeys(step, {c.action()}, "the step");
  if (!v.is_boolean()) c.Fail("expected true or false");
}

// Shared by "set" and "read"; only "set" must carry a "value".
void CheckTarget(const json& step, const json& v, const Checker& c) {
  c.OnlyKeys(step, {c.action()}, "the step");
  c.Target(v, c.action() == "set");
}

// Runs no frame and returns true in every case that does not throw. Each call looks the target up
// afresh, since a step of this kind uses it once.
bool SetOrRead(const Runner& r, const json& v, const Checker& c, bool set) {
  if (v.contains("state")) {
    const std::string name = v["state"].get<std::string>();
    const StateField& f = StateFields().find(name)->second;
    if (!set) {
      r.Read(Trace::Line{{"state", name}, {"value", f.get()}});
      return true;
    }
    try {
      f.set(v["value"]);
    } catch (const std::exception& e) {
      c.Fail(fmt::format("state \"{}\": {}", name, e.what()));
    }
  } else if (v.contains("pref")) {
    const std::string key = v["pref"].get<std::string>();
    if (set)
      Preferences::SetInt(key, v["value"].get<std::int32_t>());
    else
      r.Read(Trace::Line{{"pref", key},
                         {"value", Preferences::GetInt(key, PrefDefault(key))},
                         {"stored", Preferences::HasKey(key)}});
  } else {
    const Target t = FindTarget(v, c);
    const std::string field = v["field"].get<std::string>();
    if (set)
      WriteField(t, field, v["value"], c, r.where);
    else
      r.Read(Trace::Line{{"object", v["object"]},
                         {"component", v["component"]},
                         {"field", field},
                         {"value", ReadField(t, field, c)}});
  }
  return true;
}

// The value a read of the target would write.
json Current(const json& v, const Checker& c, HeldTarget& held) {
  // Must give the same value as SetOrRead's read branches, so that what a trace shows is what an
  // "until" can wait for.
  if (v.contains("state")) return StateFields().find(v["state"].get<std::string>())->second.get();
  if (v.contains("pref")) {
    const std::string key = v["pref"].get<std::string>();
    return Preferences::GetInt(key, PrefDefault(key));
  }
  return ReadField(FindTarget(v, c, &held), v["field"].get<std::string>(), c);
}

// In the order they are listed in messages.
const std::array<Action, 14> kActions = {{
    {"wait",
     [](const json& step, const json& v, const Checker& c) {
       c.OnlyKeys(step, {"wait"}, "the step");
       if (!v.is_number() || v.get<double>() < 0 || !std::isfinite(v.get<double>()))
         c.Fail("expected seconds of game time (a number, 0 or more)");
     },
     [](const Runner& r, const json&, const json& v, const Checker&) {
       return r.Advance(v.get<double>(), 0);
     }},
    {"frames",
     [](const json& step, const json& v, const Checker& c) {
       c.OnlyKeys(step, {"frames"}, "the step");
       if (!v.is_number_integer() || v.get<long long>() < 0)
         c.Fail("expected a whole number of frames, 0 or more");
     },
     [](const Runner& r, const json&, const json& v, const Checker&) {
       // Counts frames whatever their length, so it also moves on while game time stands still.
       // When the frame function returns false, the rest of the script is dropped without an
       // error.
       for (long long n = v.get<long long>(); n > 0; --n)
         if (!r.frame()) return false;
       return true;
     }},
    {"until",
     [](const json& step, const json& v, const Checker& c) {
       c.OnlyKeys(step, {"until", "is", "within"}, "the step");
       c.Target(v, false);
       // Only its presence is checked; any JSON value, null included, may be waited for.
       c.Need(step, "is", "\"until\"");
       const json& w = c.Need(step, "within", "\"until\"");
       if (!w.is_number() || w.get<double>() < 0 || !std::isfinite(w.get<double>()))
         c.Fail("\"within\" must be seconds of game time, 0 or more");
     },
     // Frame by frame, so the steps after it start on the frame the value became what it waits for.
     [](const Runner& r, const json& step, const json& v, const Checker& c) {
       const double within = step["within"].get<double>();
       double waited = 0;
       HeldTarget held;
       // Tested before the first frame, so a condition that already holds costs no frame. The
       // comparison is exact: a state float holding 0.1f reads as about 0.1000000015 and does not
       // equal a script's 0.1, whereas 0.5 does match.
       while (Current(v, c, held) != step["is"]) {
         // Tested after the value, so the value gets a last look once the time is used up. With
         // "within" 0.05 and frames of 0.02 s, it is looked at after 0, 0.02, 0.04 and 0.06 s, and
         // only then does the step fail.
         if (waited + 1e-9 >= within)
           c.Fail(fmt::format("still {} after {} s", Current(v, c, held).dump(), within));
         if (!r.frame()) return false;
         waited += StepSeconds();
       }
       return true;
     }},
    {"hold", CheckFlag,
     [](const Runner& r, const json&, const json& v, const Checker&) {
       // Takes no frame itself, so two "hold" steps in a row leave only the second one's state for
       // the next frame.
       r.input.state.pointerDown = v.get<bool>();
       return true;
     }},
    {"drag",
     [](const json& step, const json& v, const Checker& c) {
       c.OnlyKeys(step, {"drag", "for"}, "the step");
       if (!FitsFloat(v)) c.Fail("expected the \"Mouse X\" value per frame (a number)");
       const json& d = c.Need(step, "for", "\"drag\"");
       if (!d.is_number() || d.get<double>() < 0 || !std::isfinite(d.get<double>()))
         c.Fail("\"for\" must be seconds of game time, 0 or more");
     },
     [](const Runner& r, const json& step, const json& v, const Checker&) {
       // Remembered so that a drag inside a longer "hold" leaves the pointer down afterwards, and
       // a drag on its own releases it.
       const bool wasDown = r.input.state.pointerDown;
       r.input.state.pointerDown = true;
       // The value applies to each frame, not each second: 0.5 for 1 s at 0.125 s a frame is eight
       // frames, 4 in total. A different frame time gives a different total.
       const bool go = r.Advance(step["for"].get<double>(), v.get<float>());
       // Input is put back even when the run is stopping, and before the next step, so the
       // movement does not carry on into frames that are not part of the drag.
       r.input.state.mouseX = 0;
       r.input.state.pointerDown = wasDown;
       return go;
     }},
    {"key",
     [](const json& step, const json& v, const Checker& c) {
       c.OnlyKeys(step, {"key", "down"}, "the step");
       if (!v.is_string() || !KeyByName(v.get<std::string>())) {
         std::string list;
         for (auto& [n, k] : kKeys) list += (list.empty() ? "" : ", ") + std::string(n);
         c.Fail("expected a key name (" + list + ")");
       }
       if (!c.Need(step, "down", "\"key\"").is_boolean()) c.Fail("\"down\" must be true or false");
     },
     [](const Runner& r, const json& step, const json& v, const Checker&) {
       // Like "hold", this only changes the input state. A press and a release need a step that
       // runs a frame between them for the press to be present in any frame.
       r.input.state.keys[size_t(*KeyByName(v.get<std::string>()))] = step["down"].get<bool>();
       return true;
     }},
    {"click",
     [](const json& step, const json& v, const Checker& c) {
       c.OnlyKeys(step, {"click"}, "the step");
       if (!v.is_string() || v.get<std::string>().empty()) c.Fail("expected the button's object path");
     },
     [](const Runner&, const json&, const json& v, const Checker& c) {
       const std::string path = v.get<std::string>();
       // Acts on the button at once, without going through the pointer state that "hold" and
       // "drag" change.
       if (!UI::ClickButton(path)) c.Fail(fmt::format("no clickable button at \"{}\"", path));
       return true;
     }},
    {"call",
     [](const json& step, const json& v, const Checker& c) {
       c.OnlyKeys(step, {"call"}, "the step");
       if (!v.is_object()) c.Fail("expected {\"object\", \"component\", \"op\", \"arg\"}");
       c.OnlyKeys(v, {"object", "component", "op", "arg"}, "\"call\"");
       c.NeedString(v, "object", "\"call\"");
       c.NeedString(v, "component", "\"call\"");
       c.NeedString(v, "op", "\"call\"");
     },
     [](const Runner& r, const json&, const json& v, const Checker& c) {
       const Target t = FindTarget(v, c);
       const std::string opName = v["op"].get<std::string>();
       const TypeInfo& type = t.component ? t.component->typeInfo() : Registry::GameObjectType();
       const OpInfo* op = type.FindOp(opName);
       if (!op) c.Fail(fmt::format("{} has no operation \"{}\"", type.name, opName));
       // The type of the argument depends on the operation, which is known only now, so a wrong
       // "arg" passes loading and fails here.
       const OpArg arg = ArgFor(*op, v.value("arg", json()), c);
       Object& target = t.component ? static_cast<Object&>(*t.component) : static_cast<Object&>(*t.object);
       try {
         // Only the call itself is inside the try. A missing object, operation or argument ends
         // the script, while an exception from the operation is logged and the script goes on.
         op->call(target, arg);
       } catch (const std::exception& e) {
         // The game's own failure, not the script's: logged like any failing call.
         Log::Error("{}: {}.{} failed: {}", r.where, type.name, opName, e.what());
       }
       return true;
     }},
    {"set", CheckTarget,
     [](const Runner& r, const json&, const json& v, const Checker& c) { return SetOrRead(r, v, c, true); }},
    {"read", CheckTarget,
     [](const Runner& r, const json&, const json& v, const Checker& c) { return SetOrRead(r, v, c, false); }},
    {"online", CheckFlag,
     [](const Runner&, const json&, const json& v, const Checker&) {
       Application::SetReachability(v.get<bool>() ? Reachability::LocalNetwork : Reachability::Offline);
       return true;
     }},
    {"pause", CheckFlag,
     [](const Runner&, const json&, const json& v, const Checker&) {
       Application::NotifyPause(v.get<bool>());  // delivered at the next frame's step 1, as from a phone
       return true;
     }},
    {"ads",
     [](const json& step, const json& v, const Checker& c) {
       c.OnlyKeys(step, {"ads"}, "the step");
       if (!v.is_object()) c.Fail("expected an object of ad network settings");
     },
     [](const Runner&, const json&, const json& v, const Checker& c) {
       try {
         // With no simulated network the step does nothing and still succeeds. Settings the
         // network refuses fail the script.
         if (auto* network = AdSdk::simulated()) network->ApplySettings(v);
       } catch (const std::exception& e) {
         c.Fail(e.what());
       }
       return true;
     }},
    {"add",
     [](const json& step, const json& v, const Checker& c) {
       c.OnlyKeys(step, {"add"}, "the step");
       if (!v.is_object()) c.Fail("expected {\"object\", \"component\"}");
       c.OnlyKeys(v, {"object", "component"}, "\"add\"");
       c.NeedString(v, "object", "\"add\"");
       c.NeedString(v, "component", "\"add\"");
     },
     [](const Runner&, const json&, const json& v, const Checker& c) {
       const std::string path = v["object"].get<std::string>();
       GameObject* object = FindObject(path);
       if (!object) c.Fail("no object at path \"" + path + "\"");
       // Types are registered by the game at start-up, after the script was read.
       const std::string name = v["component"].get<std::string>();
       const TypeInfo* type = Registry::Find(name);
       // A type that is known but has no way to create it is refused like an unknown one.
       if (!type || !type->create) c.Fail(fmt::format("no component type \"{}\"", name));
       object->AddComponent(*type);
       return true;
     }},
}};

// Null for a name that is not in the table. Steps kept by Parse took their names from the table,
// so Run uses the result without a test.
const Action* FindAction(std::string_view name) {
  for (const Action& a : kActions)
    if (a.name == name) return &a;
  return nullptr;
}

}  // namespace

// One value outside any script, with the same target forms and checks as a "read" step. A bad
// target or a missing object throws ScriptError, named as step 1 of "read hook".
json Script::Read(const json& target) {
  const Checker c("read hook", 1, "read");
  c.Target(target, false);
  HeldTarget held;  // a read is looked up afresh each time
  return Current(target, c, held);
}

Script Script::Load(const std::filesystem::path& file) {
  json doc;
  if (auto problem = ReadJsonFile(file, doc)) {
    const std::string opening = "cannot open " + file.string();
    // Depends on the wording ReadJsonFile uses when it cannot open a file: that opening is swapped
    // for one that mentions the script, and whatever follows it is kept. Other problems are
    // reported with their place in the JSON.
    if (problem->what.rfind(opening, 0) == 0)
      throw ScriptError("cannot read the script " + file.string() + problem->what.substr(opening.size()));
    throw ScriptError(fmt::format("{}{}: {}", file.string(),
                                  problem->path.empty() ? "" : " at " + problem->path, problem->what));
  }
  return Parse(doc, file.string());
}

// Checks all steps before returning, so a malformed step 40 is reported before step 1 has touched
// the game.
Script Script::Parse(const json& doc, std::string name) {
  Script s;
  s.name_ = std::move(name);
  if (!doc.is_array()) throw ScriptError(s.name_ + ": expected a JSON array of steps");
  for (size_t i = 0; i < doc.size(); ++i) {
    const json& step = doc[i];
    if (!step.is_object() || step.empty())
      throw ScriptError(fmt::format("{}: step {}: expected an object with one action key", s.name_, i + 1));
    std::string action;
    // Looks for each known action in the step rather than at the step's keys, so "for", "is",
    // "within" and "down" may stand beside the action, and a second action is caught whatever its
    // position.
    for (const Action& a : kActions)
      if (step.contains(std::string(a.name))) {
        if (!action.empty())
          throw ScriptError(
              fmt::format("{}: step {}: has two actions, \"{}\" and \"{}\"", s.name_, i + 1, action, a.name));
        action = std::string(a.name);
      }
    if (action.empty()) {
      std::string list;
      for (const Action& a : kActions) list += (list.empty() ? "" : ", ") + std::string(a.name);
      throw ScriptError(fmt::format("{}: step {}: no action key (expected one of {})", s.name_, i + 1, list));
    }
    Checker c(s.name_, i + 1, action);
    FindAction(action)->check(step, step[action], c);
    // Keeps the whole step, since the run reads the action's side keys from it and the replay note
    // is written from it.
    s.steps_.push_back(ScriptStep{i + 1, action, step});
  }
  return s;
}

// Returns early, without an error, when a step reports that the run must stop; a failed step
// throws ScriptError to the caller instead. `frame` runs one frame and returns false when there
// are no more to run.
void Script::Run(const std::function<bool()>& frame, Trace* trace) const {
  ScriptedInput* input = Input::scripted();
  if (!input) throw ScriptError(name_ + ": scripts need the scripted input source");
  for (const ScriptStep& s : steps_) {
    const Checker c(name_, s.number, s.action);
    const Runner r{*input, frame, trace, fmt::format("{} step {}", name_, s.number)};
    // Steps that change the game directly, not through its input, go into the race's replay.
    if (ChangesGame(s.action)) ReplayLog::Note(ReplayChannel::Script, s.step.dump());
    // The replay note is made before this call, so it comes ahead of the step's effects and is
    // there even if the step fails.
    if (!FindAction(s.action)->run(r, s.step, s.step[s.action], c)) return;
  }
}

// Apply runs these actions with no frames, no trace and an input that goes nowhere, so an action
// may be added here only if it needs none of them. Its step must also be a single key, as Apply
// accepts no other shape.
bool Script::ChangesGame(std::string_view action) {
  return action == "call" || action == "set" || action == "add";
}

void Script::Apply(std::string_view recorded) {
  // Parsing without exceptions turns malformed text into a value that is not an object. The action
  // name then stays empty and the step is skipped with a log line.
  const json step = json::parse(recorded, nullptr, false);
  std::string action;
  if (step.is_object() && step.size() == 1) action = step.begin().key();
  if (!ChangesGame(action)) {
    Log::Error("replay: a recorded script step this build cannot run was skipped: {}", recorded);
    return;
  }
  static const std::string name = "replay";
  const Checker c(name, 0, action);
  // Stand in for the real input and frame loop; the accepted actions use neither.
  ScriptedInput unused;
  const std::function<bool()> noFrames = [] { return false; };
  const Runner r{unused, noFrames, nullptr, "replay"};
  try {
    // The recorded text did not pass through Parse, so the check has to run here before the run
    // relies on it.
    FindAction(action)->check(step, step[action], c);
    FindAction(action)->run(r, step, step[action], c);
  } catch (const ScriptError& e) {
    // Logged instead of passed on, so one recorded step that no longer fits, such as one naming an
    // absent object, does not end the playback.
    Log::Error("replay: {}", e.what());
  }
}

}  // namespace tl
