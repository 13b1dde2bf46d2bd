#pragma once
// Loading scenes by name or build index. A load replaces every object except the
// ones marked to survive scene loads. LoadScene completes at the end of this
// frame, LoadSceneAsync at the end of the next one. A scene that is missing or
// malformed is logged as one error line and the current scene stays. Preload spreads
// the templates a scene names over the frames before it is asked for.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tl {

class SceneManager {
 public:
  /// Requests a load of content/scenes/<name>.json, done at the end of this frame.
  static void LoadScene(std::string_view name);
  static void LoadScene(int buildIndex);
  /// Requests a background load, done at the end of the next frame.
  static void LoadSceneAsync(std::string_view name);
  static void LoadSceneAsync(int buildIndex);
  /// Loads at once (start-up and tests); returns false (and logs) on failure.
  static bool LoadSceneNow(std::string_view name);
  /// Loads the templates content/scenes/<name>.json names, one at the end of each frame
  /// (the first reads the file), so its load builds from them. Ends with the next completed
  /// load; a file that cannot be read is left for that load to report.
  static void Preload(std::string_view name);

  /// The scene names of content/scenes/index.json, by build index (0: splash).
  static const std::vector<std::string>& BuildScenes();
  static const std::string& activeSceneName();
  static int activeSceneBuildIndex();
  static bool loadPending();

  /// Called after each completed load with the scene's name (after Awake/OnEnable).
  static int AddSceneLoadedListener(std::function<void(const std::string&)> fn);
  static void RemoveSceneLoadedListener(int id);
  /// Called in each load after the old scene's objects are gone and before the new one's
  /// wake, with the new scene's name: what no scene should inherit starts afresh here.
  static int AddBetweenScenesListener(std::function<void(const std::string&)> fn);
  static void RemoveBetweenScenesListener(int id);
  /// Drops a pending load, a preload and the active scene's name (the objects are gone).
  static void Forget();

  // engine
  static void CompletePendingLoad();
  static void Reset();
};

}  // namespace tl
