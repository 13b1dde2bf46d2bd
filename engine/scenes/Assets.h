#pragma once
// Content assets by content path ("sounds/engine.wav", "cars.json"), loaded once
// and shared. Paths are relative to the content folder and may not leave it.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>

namespace tl {

class GameObject;

class Assets {
 public:
  template <typename A>
  using Loader = std::function<std::shared_ptr<A>(const std::filesystem::path& file)>;

  /// The content folder (default: the source tree's content/).
  static void SetRoot(std::filesystem::path root);
  static const std::filesystem::path& Root();
  /// The file of a content path; throws for absolute paths or ones that leave the folder.
  static std::filesystem::path Resolve(std::string_view contentPath);

  /// Registers how to load assets of type A.
  template <typename A>
  static void RegisterLoader(Loader<A> loader) {
    Loaders()[typeid(A)] = [loader](const std::filesystem::path& f) -> std::shared_ptr<void> {
      return loader(f);
    };
  }
  /// The asset at a content path, loaded on first use; throws with the path on failure.
  template <typename A>
  static std::shared_ptr<A> Load(std::string_view contentPath) {
    return std::static_pointer_cast<A>(LoadErased(typeid(A), contentPath));
  }
  /// The content path an asset was loaded from ("" for assets made in code).
  static std::string PathOf(const void* asset);

  /// The root object of a template (content/templates/...), loaded on first use.
  static GameObject* LoadTemplate(std::string_view contentPath);
  /// Forgets every cached asset and template (Engine::Reset).
  static void Clear();

 private:
  using ErasedLoader = std::function<std::shared_ptr<void>(const std::filesystem::path&)>;
  static std::map<std::type_index, ErasedLoader>& Loaders();
  static std::shared_ptr<void> LoadErased(std::type_index t, std::string_view contentPath);
};

}  // namespace tl
