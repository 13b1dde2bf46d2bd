/*
 * Turns the objects that outlive their scene into JSON and builds them again from it. Note
 * collects the roots; Save walks each live one and writes its components' values, then the delayed
 * calls those components own. Restore builds each scene, keeps only the wanted roots, wakes them,
 * puts the values back and queues the calls last. Components are found again by object path,
 * position and type, so the scene must build the same hierarchy that was saved.
 */
#include "engine/scenes/KeptObjects.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <vector>

#include "engine/objects/GameObject.h"
#include "engine/objects/Registry.h"
#include "engine/objects/Scheduler.h"
#include "engine/objects/World.h"
#include "engine/scenes/Assets.h"
#include "engine/scenes/Reflect.h"
#include "engine/scenes/SceneLoader.h"

namespace tl {
namespace {

using nlohmann::json;

// The reference turns empty once the object is destroyed, so users test it first. The scene is a
// bare name, which Restore expands to "scenes/<name>.json".
struct Kept {
  Ref<GameObject> root;
  std::string scene;
};
std::vector<Kept> g_kept;

// The root and every object below it, parents first.
std::vector<GameObject*> Hierarchy(GameObject& root) {
  std::vector<GameObject*> out{&root};
  // The list is its own work queue: it grows while being walked, so it is indexed, as push_back
  // can invalidate iterators. A root with children A and B, where A has a child C, gives root, A,
  // B, C.
  for (size_t i = 0; i < out.size(); ++i)
    for (size_t c = 0; c < out[i]->transform().childCount(); ++c)
      out.push_back(&out[i]->transform().GetChild(c).gameObject());
  return out;
}

// Where a component sits: its object's path and its place among the object's components.
struct Place {
  std::string path;
  size_t index = 0;
};
std::map<const Component*, Place> Places(GameObject& root) {
  std::map<const Component*, Place> out;
  for (GameObject* o : Hierarchy(root)) {
    // The index counts components of every type on the object, so two of the same type stay
    // distinct.
    const auto components = o->GetComponents<Component>();
    for (size_t i = 0; i < components.size(); ++i) out[components[i]] = {o->path(), i};
  }
  return out;
}

GameObject* FindIn(GameObject& root, const std::string& path) {
  for (GameObject* o : Hierarchy(root))
    if (o->path() == path) return o;
  return nullptr;
}

// The type check stops saved values from going into a different component when the scene's
// component order has changed.
Component* ComponentAt(GameObject& root, const std::string& path, size_t index, const std::string& type) {
  GameObject* o = FindIn(root, path);
  if (!o) throw std::runtime_error(fmt::format("kept object {} is not built by its scene", path));
  const auto components = o->GetComponents<Component>();
  if (index >= components.size() || components[index]->typeInfo().name != type)
    throw std::runtime_error(fmt::format("kept object {} has no {} at place {}", path, type, index));
  return components[index];
}

}  // namespace

void KeptObjects::Note(GameObject& root, const std::string& scene) {
  // Drops roots destroyed since the last call, so the list doesn't fill with dead entries as
  // scenes are loaded again.
  std::erase_if(g_kept, [](const Kept& k) { return !k.root; });
  g_kept.push_back({Ref<GameObject>(&root), scene});
}

void KeptObjects::Clear() { g_kept.clear(); }

json KeptObjects::Save() {
  json roots = json::array(), invokes = json::array();
  std::map<const Component*, std::pair<size_t, Place>> where;
  int routines = 0;
  for (const Kept& k : g_kept) {
    GameObject* root = k.root.get();
    if (!root) continue;
    json objects = json::array();
    for (GameObject* o : Hierarchy(*root)) {
      json components = json::array();
      for (Component* c : o->GetComponents<Component>()) {
        json fields = json::object();
        // Fields with a remap hold references to objects, such as Ref and EventList. They are left
        // out because building the scene again sets them.
        for (const FieldInfo& f : c->typeInfo().fields)
          if (!f.remap && f.save) fields[f.name] = f.save(*c);
        json entry = {{"type", c->typeInfo().name}, {"enabled", c->enabled()}, {"fields", std::move(fields)}};
        if (json state = c->KeptState(); !state.is_null()) entry["state"] = std::move(state);
        components.push_back(std::move(entry));
        routines += int(Scheduler::RoutineCountOf(*c));
      }
      objects.push_back(
          {{"path", o->path()}, {"active", o->activeSelf()}, {"components", std::move(components)}});
    }
    // Taken before the push below, so the size is the index this root is about to get. Dead roots
    // are not counted: if the first of three is gone, the second is saved as root 0.
    for (auto& [c, place] : Places(*root)) where[c] = {roots.size(), place};
    roots.push_back({{"scene", k.scene}, {"name", root->name}, {"objects", std::move(objects)}});
  }
  for (const Scheduler::Pending& p : Scheduler::PendingCalls()) {
    auto it = where.find(p.owner);
    if (it == where.end()) continue;  // not a kept object's: gone with its scene
    invokes.push_back({{"root", it->second.first},
                       {"path", it->second.second.path},
                       {"index", it->second.second.index},
                       {"type", p.owner->typeInfo().name},
                       {"op", p.op->name},
                       {"due", p.due}});
  }
  return {{"roots", std::move(roots)}, {"invokes", std::move(invokes)}, {"routines", routines}};
}

void KeptObjects::Restore(const json& saved) {
  const json& roots = saved.at("roots");
  // Runs parallel to the saved roots. A null entry is one not found yet, which both stops a second
  // object from taking a filled place and shows later what is missing.
  std::vector<GameObject*> built(roots.size(), nullptr);
  // Each scene once: its kept roots stay, the rest is discarded before anything wakes.
  std::map<std::string, std::vector<size_t>> byScene;
  // Roots from scenes a, b, a are grouped as a: 0, 2 and b: 1, so scene a is built once for both
  // of its roots.
  for (size_t i = 0; i < roots.size(); ++i) byScene[roots[i].at("scene").get<std::string>()].push_back(i);
  for (auto& [scene, wanted] : byScene) {
    const std::string file = "scenes/" + scene + ".json";
    BuiltScene all = SceneLoader::BuildScene(Assets::Resolve(file), file);
    BuiltScene keep;
    for (GameObject* o : all.roots) {
      auto it = std::find_if(wanted.begin(), wanted.end(),
                             [&](size_t i) { return roots[i].at("name") == o->name; });
      if (it == wanted.end() || built[*it]) {
        DestroyImmediate(o);
        continue;
      }
      built[*it] = o;
      keep.roots.push_back(o);
      keep.survivors.push_back(o);
    }
    // Waking comes before the saved values go in, so what components set in their own fields while
    // waking is overwritten below.
    SceneLoader::Activate(keep);
    // Registers the new objects as kept, so a later Save includes them.
    for (GameObject* o : keep.roots) Note(*o, scene);
  }
  for (size_t i = 0; i < roots.size(); ++i) {
    GameObject* root = built[i];
    if (!root)
      throw std::runtime_error(fmt::format("scene {} builds no {} to keep",
                                           roots[i].at("scene").get<std::string>(),
                                           roots[i].at("name").get<std::string>()));
    LoadContext ctx("replay");
    for (const json& object : roots[i].at("objects")) {
      const std::string path = object.at("path").get<std::string>();
      const json& components = object.at("components");
      for (size_t k = 0; k < components.size(); ++k) {
        const json& entry = components[k];
        Component* c = ComponentAt(*root, path, k, entry.at("type").get<std::string>());
        // Goes by the fields the type has now: a saved field it lacks is ignored, and one missing
        // from the save keeps its value from the scene.
        for (const FieldInfo& f : c->typeInfo().fields)
          if (auto v = entry.at("fields").find(f.name); v != entry.at("fields").end() && !f.remap && f.load)
            f.load(*c, *v, ctx);
        // Drops delayed calls queued while waking, which would otherwise run beside the saved
        // ones.
        c->CancelInvoke();
        if (auto state = entry.find("state"); state != entry.end()) c->RestoreKeptState(*state);
        // Comes after the fields and state, so anything reacting to the change sees restored
        // values.
        c->SetEnabled(entry.at("enabled").get<bool>());
      }
      // An object without components was never looked up by ComponentAt, so it can be missing here
      // and is then passed over.
      if (GameObject* o = FindIn(*root, path)) o->SetActive(object.at("active").get<bool>());
    }
  }
  // Runs only once every root has its values back, so none starts beside a half-restored one.
  for (GameObject* root : built) World::StartQuietly(*root);
  // Has to follow the restore loop, whose CancelInvoke would remove these calls again.
  for (const json& call : saved.at("invokes")) {
    const size_t r = call.at("root").get<size_t>();
    // The number indexes the saved roots, which built mirrors, so it is checked before use.
    if (r >= built.size()) throw std::runtime_error("a kept delayed call names no kept object");
    Component* c = ComponentAt(*built[r], call.at("path").get<std::string>(), call.at("index").get<size_t>(),
                               call.at("type").get<std::string>());
    const OpInfo* op = c->typeInfo().FindOp(call.at("op").get<std::string>());
    if (!op)
      throw std::runtime_error(
          fmt::format("{} has no operation {}", c->typeInfo().name, call.at("op").get<std::string>()));
    Scheduler::InvokeAt(*c, *op, call.at("due").get<double>());
  }
}

}  // namespace tl
