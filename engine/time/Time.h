#pragma once
// Game time. Scaled time drives fixed steps, delayed calls, routines and tweens;
// a time scale of 0 pauses them all, and game time stands still while the app is
// paused (the frame loop's rule). Unscaled time and the frame count run on regardless.
namespace tl {

class Time {
 public:
  /// Seconds of game time since start (scaled).
  static float time() { return float(time_); }
  static double timeAsDouble() { return time_; }
  /// Seconds of real time since start (unscaled).
  static float unscaledTime() { return float(unscaledTime_); }
  /// Scaled seconds of this frame (0 while the app is paused); inside FixedUpdate, fixedDeltaTime.
  static float deltaTime() { return inFixedStep_ ? fixedDeltaTime_ : deltaTime_; }
  /// Unscaled seconds of this frame (capped at maximumDeltaTime).
  static float unscaledDeltaTime() { return unscaledDeltaTime_; }
  /// Seconds of one physics step (0.02).
  static float fixedDeltaTime() { return fixedDeltaTime_; }
  static void SetFixedDeltaTime(float s) { fixedDeltaTime_ = s; }
  /// Game time of the current fixed step.
  static float fixedTime() { return float(fixedTime_); }
  /// Longest frame the engine accepts, in seconds (1/3).
  static constexpr float maximumDeltaTime = 1.0f / 3.0f;
  /// Fastest the game may run, times real time.
  static constexpr float maximumTimeScale = 100;
  /// Fixed steps one frame runs at most; the rest of a frame that falls further behind is dropped, so
  /// slow steps slow the game down instead of making every later frame longer still.
  static constexpr int maximumFixedStepsPerFrame = 50;
  static float timeScale() { return timeScale_; }
  /// Sets the time scale, held within 0 … maximumTimeScale (NaN counts as 0).
  static void SetTimeScale(float s) {
    timeScale_ = s > 0 ? (s < maximumTimeScale ? s : maximumTimeScale) : 0;
  }
  /// Frames since start.
  static long long frameCount() { return frameCount_; }
  static bool inFixedStep() { return inFixedStep_; }
  /// True while the frame loop runs a frame; work requested between frames belongs to the next.
  static bool inFrame() { return inFrame_; }

 private:
  friend class Engine;  // the frame loop (engine/frame) advances the clock
  static void Reset();
  static inline double time_ = 0, unscaledTime_ = 0, fixedTime_ = 0;
  static inline float deltaTime_ = 0, unscaledDeltaTime_ = 0, fixedDeltaTime_ = 0.02f, timeScale_ = 1;
  static inline long long frameCount_ = 0;
  static inline bool inFixedStep_ = false, inFrame_ = false;
};

}  // namespace tl
