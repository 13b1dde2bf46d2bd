#pragma once
// Services of the device the game runs on, with headless implementations: network
// reachability, app pause and resume, screen sleep and quitting. Front-ends feed
// them (a window's focus events, a live network check, the command line); headless
// runs and tests set them from code.
#include <functional>

namespace tl {

enum class Reachability { Offline, Mobile, LocalNetwork };

class Application {
 public:
  /// The network as the game sees it now; Offline while forced offline.
  static Reachability reachability();
  /// What the headless network reports (default LocalNetwork; Engine::Reset restores it).
  static void SetReachability(Reachability r);
  /// A live check from a front-end, asked on every read; an empty function returns to the set value.
  static void SetReachabilityProbe(std::function<Reachability()> probe);
  /// Forces reachability() to Offline whatever the network does (kept across Engine::Reset).
  static void SetForcedOffline(bool offline);
  static bool forcedOffline();

  /// The app went to the background or a full-screen ad covers it (true), or it came back
  /// (false). Safe from any thread; delivered at the end of the next frame's device stage
  /// (Engine::ApplicationPause: game time stops or runs again from that frame on, and every
  /// component of every active object hears OnApplicationPause), in order; a repeat of the
  /// current state is dropped.
  static void NotifyPause(bool paused);
  /// The pause state last delivered.
  static bool isPaused();

  /// Asks the front-end to quit (Engine::Quit); the game runs until it does.
  static void Quit();
  static bool quitRequested();

  /// How a front-end applies Screen::sleepTimeout (seconds, Screen::NeverSleep = −1) to
  /// the device; called at step 1 whenever the value changed, and once when set.
  static void SetScreenSleepHandler(std::function<void(int seconds)> apply);
  /// The sleep timeout last applied (headless: recorded only).
  static int appliedSleepTimeout();

  /// Puts platform events into frame step 1 (idempotent; main thread).
  static void Install();
};

/// Installs the platform services; there are no platform component types (idempotent).
void RegisterPlatformTypes();

}  // namespace tl
