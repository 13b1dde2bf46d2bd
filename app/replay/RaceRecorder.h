#pragma once
// Records every race of a run: from the load of its scene (before the START tap) to the scene
// being left or the run ending, with the level-complete panel (or the failed race) marked as
// its end. The newest 20 stay in the folder; older ones are removed.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/replay/RaceWatch.h"

namespace tl {

class ReplayWriter;
struct Replay;

struct RecorderOptions {
  std::filesystem::path folder;  // where replays go (DATA/replays, or --record's folder)
  int keep = 20;                 // newest replays kept; 0 keeps all
  std::uint64_t seed = 1;
  double frameTime = 0;    // the run's fixed frame time; 0 where frames take real time
  std::string recordedBy;  // "headless", "window", "page"
  std::function<void(const std::filesystem::path&)> onReplay;  // a replay starts (its file) or ends (empty)
};

class RaceRecorder {
 public:
  explicit RaceRecorder(RecorderOptions options);
  ~RaceRecorder();
  RaceRecorder(const RaceRecorder&) = delete;
  RaceRecorder& operator=(const RaceRecorder&) = delete;

  /// After each frame: notes the race's marks and ends the frame's record.
  void AfterFrame();
  /// Ends the replay being written (the run ends).
  void Finish();
  /// The replay being written, else empty; the last one finished.
  const std::filesystem::path& current() const { return current_; }
  const std::filesystem::path& last() const { return last_; }
  /// The race's end frame was seen in the replay being written (the level-complete panel or a failed race).
  bool ended() const { return ended_; }

  /// The replay being written as it stands (every frame so far); throws ReplayError.
  Replay Snapshot();
  /// Goes on recording into the same replay after a replay of it played up to this frame.
  void Resume();

  /// The state a race starts from, as a replay's header holds it (without the build and content).
  static nlohmann::json StartState();

 private:
  void BetweenScenes(const std::string& scene);
  void Start(const std::string& scene);
  void Prune() const;

  RecorderOptions o_;
  std::string contentHash_;
  int listener_ = 0;
  std::unique_ptr<ReplayWriter> writer_;
  RaceWatch watch_;
  std::filesystem::path current_, last_;
  bool ended_ = false;
};

/// This build's name as replays carry it.
const char* BuildId();
/// A hash of every file of the content folder, paths and bytes (hex; computed once per folder).
std::string ContentHash(const std::filesystem::path& root);
/// True for the scenes a race is played in.
bool IsRaceScene(std::string_view scene);

}  // namespace tl
