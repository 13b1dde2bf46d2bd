#pragma once
// Work handed to the main thread from service threads; it runs at step 2 of the
// next frame, in the order it was posted.
#include <functional>

namespace tl {

class MainThread {
 public:
  /// Queues work for the main thread; safe from any thread.
  static void Post(std::function<void()> work);
  /// Runs everything queued so far (the engine calls this once per frame).
  static void Drain();
  /// True on the thread that runs the frames.
  static bool IsMainThread();
  /// Makes the calling thread the main thread (start-up and tests).
  static void AdoptCurrentThread();
  /// Drops queued work (Engine::Reset).
  static void Clear();
};

}  // namespace tl
