#pragma once
// The saved-data folder of the web build, kept in IndexedDB. WebPage.js mounts it and
// loads it before the game starts, and takes the tab lock: one tab of the game saves,
// a second plays in memory. A write is durable once its copy to IndexedDB completes, as
// a desktop write is after its fsync; copies run one at a time and the last change is
// always copied. Linked by app alone.
#include <string>

namespace tl {

class WebSaves {
 public:
  /// The mounted folder ("/data/turbolanes").
  static std::string folder();
  /// Empty when this tab may save; else why not (another tab has the game open, or
  /// the browser refuses storage).
  static std::string refused();
  /// After each frame: copies the folder to IndexedDB when the saved progress was written
  /// this frame, or when the rest (analytics lines) changed, looked at four times a second.
  static void AfterFrame();
  /// Copies it whether or not anything changed (the page is going away).
  static void SyncNow();
};

}  // namespace tl
