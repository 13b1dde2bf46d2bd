#pragma once
// Plays a recorded race again: a fresh world at the state the recording started from, then
// each recorded frame with its time, input and outside events. Every frame's marks are made
// again and compared with the recorded ones, so a replay that goes another way says where.
// Seeking starts again from the beginning and runs the frames without drawing them.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/replay/RaceWatch.h"
#include "app/replay/ReplayFile.h"

namespace tl {

class ReplayPlayer {
 public:
  /// `applyStep` runs a recorded script step (JSON) between frames.
  ReplayPlayer(Replay replay, std::function<void(std::string_view)> applyStep);
  ~ReplayPlayer();
  ReplayPlayer(const ReplayPlayer&) = delete;
  ReplayPlayer& operator=(const ReplayPlayer&) = delete;

  /// Why this build cannot play the replay (another build or content), or none.
  static std::optional<std::string> Refusal(const Replay& replay);

  /// Headless: the screen takes the recording's size, so every tap lands where it did (a window keeps
  /// its own and the taps are scaled to it).
  void AdoptScreen(bool adopt) { adoptScreen_ = adopt; }
  /// A fresh world at the recording's start, its scene loaded; false (and logged) when that fails.
  bool Restart();
  /// Plays the next frame; false when every frame has been played.
  bool Step();
  /// Plays (or starts again and plays) up to `frame` frames, without the renderer's frames in between.
  void SeekTo(size_t frame);

  /// Frames played since the start (0: only the load).
  size_t at() const { return next_ == 0 ? 0 : next_ - 1; }
  size_t frames() const { return replay_.frames.size() - 1; }
  /// The frame the race's end was recorded in (the last frame when it never ended).
  size_t endFrame() const { return end_; }
  /// Recorded marks (start, crash, nos, ad, end) with their frames, for a timeline.
  const std::vector<std::pair<size_t, Mark>>& marks() const { return marks_; }
  /// Game seconds of frame `frame` from the start of the recording.
  double SecondsAt(size_t frame) const;
  /// The first frame whose marks differ from the recording's, and how; none while they agree.
  const std::optional<std::string>& difference() const { return difference_; }
  /// That frame (meaningful with a difference).
  size_t differenceFrame() const { return differenceFrame_; }
  /// The end as recorded, and as replayed (null until reached).
  const nlohmann::json& recordedEnd() const { return recordedEnd_; }
  const nlohmann::json& replayedEnd() const { return watch_.result(); }
  const Replay& replay() const { return replay_; }

 private:
  void Compare(size_t frame, const std::vector<std::string>& now);

  Replay replay_;
  std::function<void(std::string_view)> applyStep_;
  size_t next_ = 0;
  size_t end_ = 0;
  std::vector<std::pair<size_t, Mark>> marks_;
  std::vector<double> seconds_;
  nlohmann::json recordedEnd_;
  RaceWatch watch_;
  std::optional<std::string> difference_;
  size_t differenceFrame_ = 0;
  bool adoptScreen_ = false;
};

}  // namespace tl
