/*
 * Turns scene and template JSON into live object trees in two passes. BuildObject walks the
 * descriptions, creating objects, poses and components, and queues each component's fields in a
 * pending list; SetFields then loads the values once every object exists, so a reference may point
 * to an object that comes later in the file. BuildContext carries the shared state: the JSON path
 * for messages, the roots that references are resolved against, and the depth and object counts.
 * Results stay inactive and outside any scene until Activate or Spawn attaches and wakes them; a
 * template stays that way.
 */
#include "engine/scenes/SceneLoader.h"

#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include "engine/json/JsonRead.h"
#include "engine/objects/World.h"
#include "engine/scenes/Reflect.h"

namespace tl {

// ---- LoadError / LoadContext -------------------------------------------------------

LoadError::LoadError(std::string f, std::string p, std::string w)
    : std::runtime_error(f + (p.empty() ? "" : " at " + p) + ": " + w),
      file(std::move(f)),
      jsonPath(std::move(p)),
      detail(std::move(w)) {}

// The path is copied into the exception at the throw, while the PathScopes around the failing
// value still stand; unwinding then shortens path_ without changing the message.
void LoadContext::Fail(std::string_view what) const { throw LoadError(file_, jsonPath(), std::string(what)); }

// Parts "objects", "3", "name" give "/objects/3/name". With no parts the result is empty, and
// LoadError then leaves out the " at " section.
std::string LoadContext::jsonPath() const {
  std::string p;
  for (auto& s : path_) p += "/" + s;
  return p;
}

// Default lookup, for contexts that are not building a file; BuildContext overrides it to search
// the objects under construction. Fail throws, so no return has to follow it.
GameObject* LoadContext::ResolveObject(std::string_view path) {
  if (GameObject* g = GameObject::Find(path)) return g;
  Fail("no object at path \"" + std::string(path) + "\"");
}

GameObject* LoadContext::LoadTemplate(std::string_view contentPath) {
  try {
    return Assets::LoadTemplate(contentPath);
  } catch (const std::exception& e) {  // a bad template names its own file and path after ours
    Fail(e.what());
  }
}

namespace {

// Resolves paths among the objects being built, then among live survivors.
class BuildContext : public LoadContext {
 public:
  // isTemplate chooses how ResolveObject reads a path: from the single root of a template, or
  // starting with a root's name in a scene.
  BuildContext(std::string file, bool isTemplate) : LoadContext(std::move(file)), template_(isTemplate) {}
  std::vector<GameObject*> roots;
  int depth = 0;  // object levels being built

  // Counts `n` more objects to build, or fails when the file would build too many.
  void WillBuild(std::size_t n) {
    // The limit itself is allowed: with 19,990 counted, a template of 10 objects passes and one of
    // 11 fails. Callers count before they create or copy, so the refused objects are never made.
    objects_ += n;
    if (objects_ > SceneLoader::kMaxObjects)
      Fail("the file would build more than " + std::to_string(SceneLoader::kMaxObjects) +
           " objects (templates counted with every object inside them)");
  }

  GameObject* ResolveObject(std::string_view path) override {
    // Template paths leave out the root's name, because an instance may be renamed. They never
    // reach objects outside the template.
    if (template_) {
      if (roots.empty()) Fail("template has no root");
      if (path.empty()) return roots[0];
      if (Transform* t = roots[0]->transform().Find(path)) return &t->gameObject();
      Fail("no object at path \"" + std::string(path) + "\" inside the template");
    }
    // "Canvas/HUD/NosButton" splits into the root name "Canvas" and the rest "HUD/NosButton".
    // Without a slash the whole path is the root name and the rest is empty.
    size_t slash = path.find('/');
    std::string_view rootName = path.substr(0, slash);
    std::string_view rest = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    // Root names need not be unique: if the first match has no such descendant, the search goes on
    // to the next root of that name. The file's own roots are tried before live objects, so they
    // win over a survivor with the same name.
    for (GameObject* r : roots)
      if (r->name == rootName)
        if (Transform* t = r->transform().Find(rest)) return &t->gameObject();
    for (GameObject* o : World::Objects())  // objects that survived the load
      if (!o->transform().parent() && o->sceneId() == 0 && o->name == rootName)
        if (Transform* t = o->transform().Find(rest)) return &t->gameObject();
    Fail("no object at path \"" + std::string(path) + "\"");
  }

 private:
  bool template_;
  std::size_t objects_ = 0;
};

// Work left for SetFields. desc points into the parsed document, so that document must outlive the
// pending list and must not be changed in between.
struct PendingFields {
  Component* component;
  const json* desc;                   // a component desc; or, with field, the override's value
  // A copy, because the PathScopes that formed the path are gone by the time the field is loaded.
  std::vector<std::string> jsonPath;  // of the component desc (of the override)
  const FieldInfo* field = nullptr;
};

// Objects nested deeper than this are refused before their children are read.
constexpr int kMaxObjectDepth = 64;

// Counts the object levels being built, for the depth limit.
struct DepthScope {
  // A root is level 1, so level 64 is accepted and level 65 fails. A template instance counts as
  // one level here, since its inner objects are copied and not built through BuildObject.
  DepthScope(int& d, LoadContext& ctx) : depth(++d) {
    if (depth > kMaxObjectDepth)
      ctx.Fail("objects nested deeper than " + std::to_string(kMaxObjectDepth) + " levels");
  }
  ~DepthScope() { --depth; }
  int& depth;
};

// A missing key leaves that part of the transform alone, so a template instance keeps the
// template's value for whatever its description does not mention.
void ReadPose(GameObject& obj, const json& desc, LoadContext& ctx) {
  Transform& t = obj.transform();
  if (auto it = desc.find("position"); it != desc.end()) {
    PathScope s(ctx, "position");
    glm::vec3 v;
    FieldTraits<glm::vec3>::Load(v, *it, ctx);
    t.SetLocalPosition(v);
  }
  if (auto it = desc.find("rotation"); it != desc.end()) {
    PathScope s(ctx, "rotation");
    glm::quat q;
    FieldTraits<glm::quat>::Load(q, *it, ctx);
    t.SetLocalRotation(q);
  }
  if (auto it = desc.find("scale"); it != desc.end()) {
    PathScope s(ctx, "scale");
    // A single number scales all axes alike: 2 becomes (2, 2, 2).
    if (it->is_number()) {
      t.SetLocalScale(glm::vec3(detail::JsonNumber(*it, ctx)));
    } else {
      glm::vec3 v;
      FieldTraits<glm::vec3>::Load(v, *it, ctx);
      t.SetLocalScale(v);
    }
  }
}

// A new key must be added here, to the message in BuildObject that lists the keys, and to the code
// that reads it; otherwise it is refused as unknown.
const std::set<std::string> kObjectKeys = {"name",         "tag",      "layer",    "active",
                                           "surviveLoads", "position", "rotation", "scale",
                                           "components",   "children", "template", "set"};

// A template instance's field overrides: [{"object", "component", "field", "value"}, ...].
// The values are read with the other fields, so references resolve in the file that
// instances the template (a scene's buttons can call the scene's own objects).
void ReadOverrides(GameObject& instance, const json& list, LoadContext& ctx,
                   std::vector<PendingFields>& pending) {
  // The object, component and field are looked up at once, so a misspelt one fails here with its
  // own path; only loading the value is put off.
  if (!list.is_array()) ctx.Fail("expected an array of {\"object\", \"component\", \"field\", \"value\"}");
  for (size_t i = 0; i < list.size(); ++i) {
    PathScope si(ctx, i);
    const json& o = list[i];
    if (!o.is_object()) ctx.Fail("expected {\"object\", \"component\", \"field\", \"value\"}");
    for (auto& [k, v] : o.items())
      if (k != "object" && k != "component" && k != "field" && k != "value") {
        PathScope sk(ctx, k);
        ctx.Fail("unknown key (expected object, component, field, value)");
      }
    // contains must come first: o is const, and operator[] on a const json object may not be given
    // a missing key.
    for (const char* k : {"object", "component", "field"})
      if (!o.contains(k) || !o[k].is_string())
        ctx.Fail(std::string("an override needs \"") + k + "\" (a string)");
    if (!o.contains("value")) ctx.Fail("an override needs \"value\"");
    const std::string path = o["object"].get<std::string>();
    // An empty path means the instance's root; other paths start below it and do not name it.
    Transform* t = path.empty() ? &instance.transform() : instance.transform().Find(path);
    if (!t) {
      PathScope so(ctx, "object");
      ctx.Fail("no object at path \"" + path + "\" inside the template instance");
    }
    const std::string type = o["component"].get<std::string>();
    Component* comp = t->gameObject().GetComponent(type);
    if (!comp) {
      PathScope sc(ctx, "component");
      ctx.Fail("object \"" + path + "\" of the template instance has no component " + type);
    }
    const std::string name = o["field"].get<std::string>();
    const FieldInfo* f = comp->typeInfo().FindField(name);
    if (!f) {
      PathScope sf(ctx, "field");
      ctx.Fail("unknown field \"" + name + "\" of " + type);
    }
    // Recorded with "value" included, for example "/objects/3/set/0/value", so that SetFields can
    // report a bad value at its exact place without adding a key.
    PathScope sv(ctx, "value");
    pending.push_back({comp, &o["value"], ctx.pathParts(), f});
  }
}

// Builds one object and, by recursion, its children, parent first. The order matters: the copy or
// new object comes first, then the keys that replace its values, then components and children, and
// last the overrides that look them up.
GameObject* BuildObject(const json& desc, Transform* parent, BuildContext& ctx,
                        std::vector<PendingFields>& pending, std::vector<GameObject*>& survivors) {
  DepthScope depth(ctx.depth, ctx);
  if (!desc.is_object()) ctx.Fail("expected an object description");
  for (auto& [key, v] : desc.items())
    if (!kObjectKeys.count(key)) {
      PathScope s(ctx, key);
      ctx.Fail(
          "unknown key (expected one of name, tag, layer, active, surviveLoads, position, rotation, scale, "
          "components, children, template, set)");
    }
  GameObject* obj;
  if (auto it = desc.find("template"); it != desc.end()) {
    PathScope s(ctx, "template");
    if (!it->is_string()) ctx.Fail("expected a content path");
    GameObject* tpl = ctx.LoadTemplate(it->get<std::string>());
    // Counts the template's whole tree, not one object, so a short file that instances large
    // templates many times still meets the limit.
    ctx.WillBuild(SceneLoader::ObjectCount(*tpl));
    // The copy stays template-like (inactive, in no scene) until the whole file is built.
    Transform* holder = parent;
    // A root instance has no parent to be copied under, so a temporary template-like object holds
    // it. The copy is detached before the holder is destroyed, so that it does not sit under the
    // holder at that moment.
    GameObject* scratch = nullptr;
    if (!holder) {
      scratch = World::NewObject("(loading)", nullptr, true);
      holder = &scratch->transform();
    }
    obj = Instantiate(*tpl, holder);
    if (scratch) {
      obj->transform().SetParent(nullptr, false);
      DestroyImmediate(scratch);
    }
  } else {
    ctx.WillBuild(1);
    obj = World::NewObject("GameObject", parent, true);
  }
  if (!parent && ctx.roots.empty()) ctx.roots.push_back(obj);  // templates resolve from here
  // From here on each key is optional. For a template instance a missing key keeps the copied
  // value; for a new object it keeps the default.
  if (auto it = desc.find("name"); it != desc.end()) {
    PathScope s(ctx, "name");
    FieldTraits<std::string>::Load(obj->name, *it, ctx);
  }
  if (auto it = desc.find("tag"); it != desc.end()) {
    PathScope s(ctx, "tag");
    FieldTraits<std::string>::Load(obj->tag, *it, ctx);
  }
  if (auto it = desc.find("layer"); it != desc.end()) {
    PathScope s(ctx, "layer");
    int layer = 0;
    FieldTraits<int>::Load(layer, *it, ctx);
    // Both ends are valid: 0 and 31 pass, -1 and 32 fail.
    if (layer < 0 || layer > 31) ctx.Fail("expected a layer 0…31");
    obj->SetLayer(layer);
  }
  if (auto it = desc.find("active"); it != desc.end()) {
    PathScope s(ctx, "active");
    bool a = true;
    FieldTraits<bool>::Load(a, *it, ctx);
    obj->SetActive(a);
  }
  if (auto it = desc.find("surviveLoads"); it != desc.end()) {
    PathScope s(ctx, "surviveLoads");
    bool keep = false;
    FieldTraits<bool>::Load(keep, *it, ctx);
    if (keep) {
      // A parent means this is a nested object, which fails even though its root might survive.
      // "surviveLoads": false is accepted at any level.
      if (parent) ctx.Fail("only root objects can survive scene loads");
      survivors.push_back(obj);
    }
  }
  ReadPose(*obj, desc, ctx);
  if (auto it = desc.find("components"); it != desc.end()) {
    PathScope s(ctx, "components");
    if (!it->is_array()) ctx.Fail("expected an array of components");
    for (size_t i = 0; i < it->size(); ++i) {
      PathScope si(ctx, i);
      const json& c = (*it)[i];
      if (!c.is_object() || !c.contains("type") || !c["type"].is_string())
        ctx.Fail("expected {\"type\": \"Name\", ...}");
      const std::string type = c["type"].get<std::string>();
      const TypeInfo* info = Registry::Find(type);
      // A registered type without a create function cannot be made from a file and gets the same
      // error as an unknown name.
      if (!info || !info->create) {
        PathScope st(ctx, "type");
        ctx.Fail("unknown component type \"" + type + "\"");
      }
      Component* comp = WorldClone::Add(*obj, info->create(), *info);
      // Read now and not with the other fields, which is why SetFields skips "enabled" along with
      // "type".
      if (auto e = c.find("enabled"); e != c.end()) {
        PathScope se(ctx, "enabled");
        bool on = true;
        FieldTraits<bool>::Load(on, *e, ctx);
        comp->SetEnabled(on);
      }
      pending.push_back({comp, &c, ctx.pathParts(), nullptr});
    }
  }
  // On a template instance these children are added to the ones copied from the template; they do
  // not replace them.
  if (auto it = desc.find("children"); it != desc.end()) {
    PathScope s(ctx, "children");
    if (!it->is_array()) ctx.Fail("expected an array of objects");
    for (size_t i = 0; i < it->size(); ++i) {
      PathScope si(ctx, i);
      BuildObject((*it)[i], &obj->transform(), ctx, pending, survivors);
    }
  }
  // Read after components and children, so an override can also address those added by this
  // description. Its entries are queued last too, so when a component's own entry and an override
  // set the same field, the override wins.
  if (auto it = desc.find("set"); it != desc.end()) {
    PathScope s(ctx, "set");
    if (!desc.contains("template")) ctx.Fail("only a template instance takes field overrides");
    ReadOverrides(*obj, *it, ctx, pending);
  }
  return obj;
}

// Returns to a JSON path recorded while building, for messages: the path in the file, in
// place of (not on top of) where the loader is now.
struct ReenterPath {
  LoadContext& ctx;
  std::vector<std::string> outer;
  // Keeps the current path before replacing it; the destructor puts it back even when a field load
  // throws.
  ReenterPath(LoadContext& c, const std::vector<std::string>& path) : ctx(c), outer(c.pathParts()) {
    ctx.SetPathParts(path);
  }
  ~ReenterPath() { ctx.SetPathParts(std::move(outer)); }
};

void SetFields(std::vector<PendingFields>& pending, BuildContext& ctx) {
  for (auto& p : pending) {
    ReenterPath at(ctx, p.jsonPath);
    if (p.field) {  // an override: the path already names its value
      p.field->load(*p.component, *p.desc, ctx);
      continue;
    }
    const TypeInfo& info = p.component->typeInfo();
    // Only the keys present are loaded; a field the description leaves out keeps the value the
    // component was created with.
    for (auto& [key, value] : p.desc->items()) {
      if (key == "type" || key == "enabled") continue;
      PathScope s(ctx, key);
      const FieldInfo* f = info.FindField(key);
      if (!f) ctx.Fail("unknown field \"" + key + "\" of " + info.name);
      f->load(*p.component, value, ctx);
    }
  }
}

// Builds an array of objects, or with `single` one object at the current path (a template).
std::vector<GameObject*> Build(const json& objects, BuildContext& ctx, Transform* parent,
                               std::vector<GameObject*>& survivors, bool single = false) {
  // One list for the whole array: fields are set only after the last object is built, so
  // objects[0] may refer to objects[5].
  std::vector<PendingFields> pending;
  std::vector<GameObject*> built;
  try {
    if (!single && !objects.is_array()) ctx.Fail("expected an array of objects");
    const size_t count = single ? 1 : objects.size();
    for (size_t i = 0; i < count; ++i) {
      // Optional because a single object has no array index to add to the path. When present it
      // lasts for one turn of the loop.
      std::optional<PathScope> s;
      if (!single) s.emplace(ctx, i);
      GameObject* o = BuildObject(single ? objects : objects[i], parent, ctx, pending, survivors);
      built.push_back(o);
      if (!parent) ctx.roots.push_back(o);
    }
    // Inside the try, since a bad field value or reference must also destroy the objects already
    // built. The rethrow passes the original error on to the caller.
    SetFields(pending, ctx);
  } catch (...) {
    for (GameObject* o : built) DestroyImmediate(o);  // template-like: no callbacks run
    throw;
  }
  return built;
}

}  // namespace

std::size_t SceneLoader::ObjectCount(const GameObject& root) {
  // Iterative: a tree is at most kMaxObjectDepth deep when loaded, but code may build deeper ones.
  std::size_t count = 0;
  // Holds transforms found but not yet counted. A root with two children, one of which has a child
  // of its own, gives 4; a lone root gives 1.
  std::vector<const Transform*> open{&root.transform()};
  while (!open.empty()) {
    const Transform* t = open.back();
    open.pop_back();
    ++count;
    for (size_t i = 0; i < t->childCount(); ++i) open.push_back(&t->GetChild(i));
  }
  return count;
}

json SceneLoader::ReadJson(const std::filesystem::path& file, const std::string& displayName) {
  json doc;
  if (auto problem = ReadJsonFile(file, doc)) throw LoadError(displayName, problem->path, problem->what);
  return doc;
}

BuiltScene SceneLoader::BuildScene(const std::filesystem::path& file, const std::string& displayName) {
  json doc = ReadJson(file, displayName);
  // The pending entries that point into doc live and die inside Build, so doc is no longer needed
  // once Build returns.
  FreeJsonOnExit freeDoc(doc);
  BuildContext ctx(displayName, false);
  if (!doc.is_object() || !doc.contains("objects")) ctx.Fail("expected {\"objects\": [...]}");
  for (auto& [key, v] : doc.items())
    if (key != "objects" && key != "name") {
      PathScope s(ctx, key);
      ctx.Fail("unknown key (expected objects, name)");
    }
  PathScope s(ctx, "objects");
  BuiltScene built;
  // The survivors are filled in while building. They also appear in roots, so whoever destroys the
  // roots must not destroy them a second time.
  built.roots = Build(doc["objects"], ctx, nullptr, built.survivors);
  return built;
}

void SceneLoader::Discard(const BuiltScene& scene) {
  for (GameObject* o : scene.roots) DestroyImmediate(o);
}

void SceneLoader::Activate(const BuiltScene& scene) {
  // Waking one object can destroy another, so the roots are held through Ref and fetched again
  // just before use; a null one is skipped.
  std::vector<Ref<GameObject>> refs(scene.roots.begin(), scene.roots.end());
  // All roots join the scene and the survivors are marked before the first one wakes. Roots saved
  // as inactive stay asleep, and those already active in the hierarchy are not activated again.
  for (GameObject* o : scene.roots) WorldClone::MakeSceneObject(*o);
  for (GameObject* o : scene.survivors) KeepAcrossScenes(*o);
  for (auto& r : refs)
    if (GameObject* o = r.get(); o && o->activeSelf() && !o->activeInHierarchy()) World::Activate(*o);
}

GameObject* SceneLoader::LoadTemplateFile(const std::filesystem::path& file, const std::string& displayName) {
  json doc = ReadJson(file, displayName);
  FreeJsonOnExit freeDoc(doc);
  BuildContext ctx(displayName, true);
  std::vector<GameObject*> survivors;
  // The whole document is the object, so error paths start at its own keys. Build returns exactly
  // one object here or throws, which makes front() valid.
  auto built = Build(doc, ctx, nullptr, survivors, true);
  return built.front();
}

std::vector<GameObject*> SceneLoader::Spawn(const json& objects, const std::string& displayName,
                                            Transform* parent) {
  BuildContext ctx(displayName, false);
  std::vector<GameObject*> survivors;
  // Build detached, then attach, so nothing wakes before every field is set.
  auto built = Build(objects, ctx, nullptr, survivors);
  for (GameObject* o : built) WorldClone::MakeSceneObject(*o);
  for (GameObject* o : survivors) KeepAcrossScenes(*o);
  for (GameObject* o : built) {
    if (parent) o->transform().SetParent(parent, false);
    // Under an inactive parent the object is attached but not activated here. A root has no parent
    // to wait for and depends only on its own active flag.
    if (o->activeSelf() && !o->activeInHierarchy() && (!parent || parent->gameObject().activeInHierarchy()))
      World::Activate(*o);
  }
  return built;
}

}  // namespace tl
