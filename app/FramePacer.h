#pragma once
// How long a windowed frame waits before it starts. Real-time frames come at most 60 a
// second unless the display paces them (vsync) or a benchmark asks for every frame it can
// get (--vsync off). Some set-ups take the swap interval and never wait for the display (a
// virtual X server, some drivers): frames that keep coming much faster than the display
// refreshes show that nothing paces them, and the cap takes over for the rest of the run.
#include <array>

namespace tl {

class FramePacer {
 public:
  /// The shortest frame while capped, seconds.
  static constexpr double kCapSeconds = 1.0 / 60;

  /// `vsyncAsked` false: never waits. `vsyncTaken`: the driver accepted the swap interval.
  /// `refreshHz`: the display's refresh rate (0 when unknown: taken as 60).
  FramePacer(bool vsyncAsked, bool vsyncTaken, double refreshHz);

  /// Seconds to wait before the next frame starts, `sinceLastStart` seconds after the last one started.
  double WaitBefore(double sinceLastStart);
  /// True once frames are held to kCapSeconds.
  bool capped() const { return capped_; }

 private:
  static constexpr int kWatched = 30;    // recent frames looked at
  static constexpr int kTooFastOf = 20;  // of them, this many too short: nothing paces the frames
  bool watching_ = false, capped_ = false;
  double tooFast_ = 0;  // seconds: a frame shorter than this did not wait for the display
  std::array<bool, kWatched> fast_{};
  int next_ = 0, fastCount_ = 0;
};

}  // namespace tl
