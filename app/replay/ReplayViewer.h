#pragma once
// Watching a replay in the window: Space pauses, Left and Right seek 5 s, Home goes back to
// the start, [ and ] halve and double the speed (×0.25 to ×8), and the timeline bar at the
// bottom shows where the race's crashes, NOS boosts and ads fell; a click or a drag on it
// seeks there. The viewer's keys and pointer are its own: the race gets the recorded input.
#include <glm/glm.hpp>

#include <vector>

#include "app/AdOverlay.h"
#include "engine/input/Input.h"

namespace tl {

class ReplayPlayer;

class ReplayTimeline {
 public:
  explicit ReplayTimeline(const ReplayPlayer& player) : player_(player) {}
  /// What the timeline draws in a frame of `size` pixels, back to front.
  std::vector<OverlayItem> Items(glm::ivec2 size) const;
  /// The bar's box in a frame of `size` pixels (origin bottom-left).
  static void Bar(glm::ivec2 size, glm::vec2& min, glm::vec2& max);

  bool paused = false;
  double speed = 1;

 private:
  const ReplayPlayer& player_;
};

class ReplayViewer {
 public:
  /// `stopAt`: the frame watching ends at (0: the viewer waits at the replay's end for a seek).
  explicit ReplayViewer(ReplayPlayer& player, size_t stopAt = 0);
  ~ReplayViewer();
  /// One window frame: the viewer's controls, then the replay's frames this speed asks for (none
  /// while paused). True when a game frame ran (and drew); false: the caller draws the frame again.
  bool Frame(double seconds);
  const ReplayTimeline& timeline() const { return timeline_; }
  /// Seeks to `seconds` from the start and pauses there.
  void PauseAt(double seconds);
  /// Watching is over: the stop frame was reached, or Escape was pressed.
  bool done() const { return done_; }

 private:
  void Seek(size_t frame);
  size_t FrameAt(double seconds) const;  // the first frame at or after `seconds` from the start

  ReplayPlayer& player_;
  ReplayTimeline timeline_;
  InputFrame last_;
  double budget_ = 0;  // replay frames owed at this speed
  bool dragging_ = false;
  size_t stopAt_ = 0;
  bool done_ = false;
};

}  // namespace tl
