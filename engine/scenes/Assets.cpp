/*
 * Turns content-relative paths into files and keeps what was loaded in process-wide tables, so a
 * repeated request is normally answered from memory. Typed assets go through LoadErased, which
 * finds a loader by C++ type; that loader has to be registered before the first request. Templates
 * are built by SceneLoader instead, and since one template file can name others, LoadTemplate can
 * be re-entered while it runs. Clear leaves the root folder and the registered loaders in place.
 */
#include "engine/scenes/Assets.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "engine/objects/GameObject.h"
#include "engine/scenes/SceneLoader.h"

#ifndef TL_DEFAULT_CONTENT_DIR
#define TL_DEFAULT_CONTENT_DIR "content"
#endif

namespace tl {
namespace {
// Templates inside templates, at most this many files deep.
constexpr size_t kMaxTemplateNesting = 16;

std::filesystem::path& RootPath() {
  static std::filesystem::path root = [] {
    const char* env = std::getenv("TL_CONTENT_DIR");
    return std::filesystem::path(env && *env ? env : TL_DEFAULT_CONTENT_DIR);
  }();
  return root;
}
std::map<std::pair<std::type_index, std::string>, std::shared_ptr<void>>& Cache() {
  static std::map<std::pair<std::type_index, std::string>, std::shared_ptr<void>> c;
  return c;
}
// Keyed by address. Cache holds a shared_ptr to each of these assets, which keeps an address from
// being reused while its entry is here, so the two tables have to be cleared together.
std::map<const void*, std::string>& Paths() {
  static std::map<const void*, std::string> p;
  return p;
}
std::map<std::string, Ref<GameObject>, std::less<>>& Templates() {
  static std::map<std::string, Ref<GameObject>, std::less<>> t;
  return t;
}
}  // namespace

void Assets::SetRoot(std::filesystem::path root) { RootPath() = std::move(root); }
const std::filesystem::path& Assets::Root() { return RootPath(); }

std::filesystem::path Assets::Resolve(std::string_view contentPath) {
  std::filesystem::path p(contentPath);
  if (contentPath.empty() || p.is_absolute() || p.has_root_name())
    throw std::runtime_error("content path \"" + std::string(contentPath) +
                             "\" must be relative to the content folder");
  // Parts are compared whole: "a/../b" is refused although it would stay inside, while "a..b"
  // passes.
  for (const auto& part : p)
    if (part == "..")
      throw std::runtime_error("content path \"" + std::string(contentPath) +
                               "\" may not leave the content folder");
  return RootPath() / p;
}

std::map<std::type_index, Assets::ErasedLoader>& Assets::Loaders() {
  static std::map<std::type_index, ErasedLoader> l;
  return l;
}

// The key is the path as written, so "a.json" and "./a.json" are loaded separately. The tables are
// filled only after success; a failed load is tried again at the next request.
std::shared_ptr<void> Assets::LoadErased(std::type_index t, std::string_view contentPath) {
  auto key = std::make_pair(t, std::string(contentPath));
  if (auto it = Cache().find(key); it != Cache().end()) return it->second;
  auto loader = Loaders().find(t);
  if (loader == Loaders().end())
    throw std::runtime_error("no loader for assets like \"" + std::string(contentPath) + "\"");
  std::filesystem::path file = Resolve(contentPath);
  if (!std::filesystem::exists(file))
    throw std::runtime_error("content file \"" + std::string(contentPath) + "\" not found");
  std::shared_ptr<void> asset = loader->second(file);
  if (!asset)
    throw std::runtime_error("content file \"" + std::string(contentPath) + "\" could not be loaded");
  Cache()[key] = asset;
  Paths()[asset.get()] = std::string(contentPath);
  return asset;
}

std::string Assets::PathOf(const void* asset) {
  auto it = Paths().find(asset);
  return it == Paths().end() ? std::string() : it->second;
}

GameObject* Assets::LoadTemplate(std::string_view contentPath) {
  // A Ref that no longer gives an object counts as not loaded, and the file is built again.
  if (auto it = Templates().find(contentPath); it != Templates().end())
    if (GameObject* g = it->second.get()) return g;
  // Templates being loaded, outermost first: one that includes itself would never end.
  static std::vector<std::string> loading;
  auto chain = [&] {
    std::string text;
    for (const std::string& t : loading) text += t + " → ";
    return text + std::string(contentPath);
  };
  if (std::find(loading.begin(), loading.end(), contentPath) != loading.end())
    throw std::runtime_error("template includes itself: " + chain());
  if (loading.size() >= kMaxTemplateNesting)
    throw std::runtime_error("templates included more than " + std::to_string(kMaxTemplateNesting) +
                             " deep: " + chain());
  loading.emplace_back(contentPath);
  // Takes the path off again on return and on a throw; left behind, it would make the next request
  // for this template look like a self-include.
  struct Leave {
    ~Leave() { loading.pop_back(); }
  } leave;
  GameObject* root = SceneLoader::LoadTemplateFile(Resolve(contentPath), std::string(contentPath));
  Templates()[std::string(contentPath)] = Ref<GameObject>(root);
  return root;
}

void Assets::Clear() {
  Cache().clear();
  Paths().clear();
  Templates().clear();
}

}  // namespace tl
