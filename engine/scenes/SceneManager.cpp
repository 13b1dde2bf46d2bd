/*
 * Switches between scenes and keeps the state of a switch in file-level variables. A load request
 * only records a name and a frame; CompletePendingLoad, meant to run at the end of each frame,
 * carries it out through LoadSceneNow once that frame is reached. The new scene is built in full
 * before the old one is unloaded, so a failed load leaves the old scene running. While no load is
 * due, the same call advances a preload by one step.
 */
#include "engine/scenes/SceneManager.h"

#include "engine/scenes/KeptObjects.h"

#include <algorithm>

#include "engine/log/Log.h"
#include "engine/objects/World.h"
#include "engine/scenes/Assets.h"
#include "engine/scenes/Reflect.h"
#include "engine/scenes/SceneLoader.h"
#include "engine/time/Time.h"

namespace tl {
namespace {

struct Pending {
  std::string name;
  long long frame = -1;  // completes at the end of this frame or later
};

std::optional<Pending> g_pending;
std::string g_active;
// Goes up with each successful load. Neither Forget nor Reset sets it back, so an id is not given
// to a second scene.
int g_nextSceneId = 2;
std::vector<std::string> g_build;
// Set by the first attempt, even a failed one, so a bad index file is logged once and not read
// again until Reset.
bool g_buildRead = false;
std::vector<std::pair<int, std::function<void(const std::string&)>>> g_listeners;
std::vector<std::pair<int, std::function<void(const std::string&)>>> g_between;
// Shared by both listener lists, so an id belongs to one listener in one list, and passing it to
// the other list's remove function does nothing.
int g_nextListener = 1;

// A preload under way: the scene file, then the templates it names, in file order.
struct Preloading {
  std::string scene;
  bool scanned = false;
  std::vector<std::string> templates;
  size_t next = 0;
};
std::optional<Preloading> g_preload;

// Searches at every depth, so it finds template instances as well as templates given as field
// values. Each name is kept once, however often it is used.
void CollectTemplates(const json& j, std::vector<std::string>& out) {
  if (j.is_object()) {
    if (auto t = j.find("template"); t != j.end() && t->is_string())
      if (std::find(out.begin(), out.end(), t->get<std::string>()) == out.end())
        out.push_back(t->get<std::string>());
    for (const auto& [key, value] : j.items()) CollectTemplates(value, out);
  } else if (j.is_array()) {
    for (const json& v : j) CollectTemplates(v, out);
  }
}

// One frame's share of a preload: the scene file's template names, or one template.
void PreloadStep() {
  Preloading& p = *g_preload;
  try {
    if (!p.scanned) {
      // Set before the read: if the read throws, the template list stays empty and the check at
      // the end drops the preload, where it would otherwise retry every frame.
      p.scanned = true;
      const std::string file = "scenes/" + p.scene + ".json";
      CollectTemplates(SceneLoader::ReadJson(Assets::Resolve(file), file), p.templates);
    } else if (p.next < p.templates.size()) {
      // next moves on before the load, so a template that fails is passed over. A scene with three
      // templates takes four steps: one to scan and three to load.
      Assets::LoadTemplate(p.templates[p.next++]);
    }
  } catch (const std::exception&) {
    // Silent here: the scene's own load reports it, naming the file and the path inside it.
  }
  if (p.scanned && p.next >= p.templates.size()) g_preload.reset();
}

// The name becomes part of "scenes/<name>.json", so slashes and dots are refused and the path
// stays within that folder.
bool ValidName(std::string_view n) {
  return !n.empty() && std::all_of(n.begin(), n.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

// An empty result means there is no such index. It cannot be mistaken for a scene, because
// ValidName keeps empty names out of the list.
std::string NameOf(int index) {
  const auto& b = SceneManager::BuildScenes();
  if (index < 0 || size_t(index) >= b.size()) return {};
  return b[size_t(index)];
}

void Request(std::string name, long long frame) {
  if (!ValidName(name)) {
    Log::Error("LoadScene: \"{}\" is not a scene name", name);
    return;
  }
  // There is one slot, so a later request replaces an earlier one that is still waiting. A request
  // with an invalid name leaves the slot as it was.
  g_pending = Pending{std::move(name), frame};
}

}  // namespace

const std::vector<std::string>& SceneManager::BuildScenes() {
  if (!g_buildRead) {
    g_buildRead = true;
    g_build.clear();
    try {
      json doc = SceneLoader::ReadJson(Assets::Resolve("scenes/index.json"), "scenes/index.json");
      if (!doc.is_object() || !doc.contains("scenes") || !doc["scenes"].is_array())
        throw LoadError("scenes/index.json", "", "expected {\"scenes\": [names...]}");
      // The position in the array is the build index. Reading stops at the first bad entry and
      // keeps the names before it.
      for (size_t i = 0; i < doc["scenes"].size(); ++i) {
        const json& n = doc["scenes"][i];
        if (!n.is_string() || !ValidName(n.get<std::string>()))
          throw LoadError("scenes/index.json", "/scenes/" + std::to_string(i), "expected a scene name");
        g_build.push_back(n.get<std::string>());
      }
    } catch (const std::exception& e) {
      Log::Error("{}", e.what());
    }
  }
  return g_build;
}

// The frame a request made now belongs to: between frames, the next one.
static long long CurrentFrame() { return Time::frameCount() + (Time::inFrame() ? 0 : 1); }

// Called during frame 10, this completes at the end of frame 10 and the async form at the end of
// 11. Called between frames 10 and 11, they complete at the end of 11 and 12.
void SceneManager::LoadScene(std::string_view name) { Request(std::string(name), CurrentFrame()); }
void SceneManager::LoadSceneAsync(std::string_view name) { Request(std::string(name), CurrentFrame() + 1); }

void SceneManager::LoadScene(int buildIndex) {
  std::string n = NameOf(buildIndex);
  if (n.empty()) return Log::Error("LoadScene: no scene with build index {}", buildIndex);
  LoadScene(n);
}
void SceneManager::LoadSceneAsync(int buildIndex) {
  std::string n = NameOf(buildIndex);
  if (n.empty()) return Log::Error("LoadSceneAsync: no scene with build index {}", buildIndex);
  LoadSceneAsync(n);
}

bool SceneManager::LoadSceneNow(std::string_view name) {
  if (!ValidName(name)) {
    Log::Error("LoadScene: \"{}\" is not a scene name", name);
    return false;
  }
  const std::string file = "scenes/" + std::string(name) + ".json";
  BuiltScene built;
  try {
    // The old scene is still loaded here, and the active name and scene id change only after this
    // succeeds.
    built = SceneLoader::BuildScene(Assets::Resolve(file), file);
  } catch (const std::exception& e) {
    Log::Error("cannot load scene {}: {}", name, e.what());
    return false;
  }
  g_preload.reset();
  // The new scene is complete: now the old one goes.
  World::UnloadScene(World::activeScene());
  World::SetActiveScene(g_nextSceneId++);
  g_active = std::string(name);
  // Runs when the old scene is unloaded and the new one is built but not yet awake. The loop uses
  // a copy of the list, so a listener may add or remove listeners; such changes take effect from
  // the next load.
  for (auto between = g_between; auto& [id, fn] : between) {
    try {
      fn(g_active);
    } catch (const std::exception& e) {
      Log::Error("between-scenes listener for {} failed: {}", g_active, e.what());
    }
  }
  SceneLoader::Activate(built);
  for (GameObject* o : built.survivors) KeptObjects::Note(*o, g_active);
  Log::Info("Scene loaded: {}", g_active);
  // Guarded one by one like the frame's stages: a failing listener costs one error line,
  // not the other listeners or the rest of the frame.
  auto listeners = g_listeners;
  for (auto& [id, fn] : listeners) {
    try {
      fn(g_active);
    } catch (const std::exception& e) {
      Log::Error("scene-loaded listener for {} failed: {}", g_active, e.what());
    }
  }
  return true;
}

// Only notes the name; files are read by later CompletePendingLoad calls. A new preload replaces
// one under way, and an invalid name leaves that one running.
void SceneManager::Preload(std::string_view name) {
  if (!ValidName(name)) return;
  g_preload.emplace();
  g_preload->scene = std::string(name);
}

void SceneManager::CompletePendingLoad() {
  // A request for a later frame is not due yet, so the preload goes on in the meantime.
  if (!g_pending || g_pending->frame > Time::frameCount()) {
    if (g_preload) PreloadStep();
    return;
  }
  std::string name = std::move(g_pending->name);
  // Cleared before loading, so a request made by a listener or a waking object during the load is
  // kept for a later call.
  g_pending.reset();
  LoadSceneNow(name);
}

const std::string& SceneManager::activeSceneName() { return g_active; }
int SceneManager::activeSceneBuildIndex() {
  const auto& b = BuildScenes();
  auto it = std::find(b.begin(), b.end(), g_active);
  // Gives -1 when no scene is active or the active one is not in the index.
  return it == b.end() ? -1 : int(it - b.begin());
}
bool SceneManager::loadPending() { return g_pending.has_value(); }

int SceneManager::AddSceneLoadedListener(std::function<void(const std::string&)> fn) {
  g_listeners.emplace_back(g_nextListener, std::move(fn));
  return g_nextListener++;
}
void SceneManager::RemoveSceneLoadedListener(int id) {
  std::erase_if(g_listeners, [id](auto& p) { return p.first == id; });
}

int SceneManager::AddBetweenScenesListener(std::function<void(const std::string&)> fn) {
  g_between.emplace_back(g_nextListener, std::move(fn));
  return g_nextListener++;
}
void SceneManager::RemoveBetweenScenesListener(int id) {
  std::erase_if(g_between, [id](auto& p) { return p.first == id; });
}

// Drops the request, the preload and the active name but keeps the build list and the listeners.
// It does not unload any objects.
void SceneManager::Forget() {
  g_pending.reset();
  g_preload.reset();
  g_active.clear();
}

void SceneManager::Reset() {
  g_pending.reset();
  g_preload.reset();
  g_active.clear();
  // Beyond what Forget does, this makes the next BuildScenes call read the index file again.
  // Listeners stay registered here too.
  g_buildRead = false;
  g_build.clear();
}

}  // namespace tl
