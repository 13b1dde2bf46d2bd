/*
 * Resets the clock and supplies the current times and frame from which routine waits work out when
 * to resume.
 */
#include "engine/time/Time.h"

#include "engine/time/Routine.h"

namespace tl {

void Time::Reset() {
  time_ = unscaledTime_ = fixedTime_ = 0;
  deltaTime_ = unscaledDeltaTime_ = 0;
  fixedDeltaTime_ = 0.02f;
  timeScale_ = 1;
  frameCount_ = 0;
  inFixedStep_ = false;
}

namespace detail {
// Read as double, so short waits stay precise late in a long run.
double NowGameTime() { return Time::timeAsDouble(); }
double NowRealTime() { return double(Time::unscaledTime()); }
long long NowFrame() { return Time::frameCount(); }
}  // namespace detail

}  // namespace tl
