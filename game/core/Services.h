#pragma once
// The outside services the game talks to, installed by the front-end (JSON-lines
// back-ends in the data folder) or by a test (in-memory recorders). Any of them may
// be missing; callers then skip what they would have sent.
//
// Links are the seams to modules that are not part of the game core: each is empty
// until the module that provides it sets it, and callers treat empty as "not there".
#include <functional>
#include <memory>

#include "services/analytics/CrashReporter.h"
#include "services/analytics/EventAnalytics.h"
#include "services/analytics/ProgressionAnalytics.h"

namespace tl {

class Services {
 public:
  Services() = delete;

  /// Installs the services (any may be null); replaces what was there.
  static void Install(std::shared_ptr<analytics::EventAnalytics> events,
                      std::shared_ptr<analytics::ProgressionAnalytics> progression,
                      std::shared_ptr<analytics::CrashReporter> crashes);
  /// Drops every service (tests' TearDown; front-end shutdown).
  static void Clear();

  /// The event analytics service, or null.
  static const std::shared_ptr<analytics::EventAnalytics>& events();
  /// The progression analytics service, or null.
  static const std::shared_ptr<analytics::ProgressionAnalytics>& progression();
  /// The crash reporter, or null.
  static const std::shared_ptr<analytics::CrashReporter>& crashes();
};

/// The ad manager as the start-up code sees it. The ad manager sets these when it
/// starts; while `exists` is empty or false, there is no ad manager.
struct AdManagerLink {
  /// True while the ad manager exists.
  std::function<bool()> exists;
  /// Hides the MREC advertisement.
  std::function<void()> hideMrec;
  /// Shows a rewarded advertisement; onReward runs (main thread) when the reward is earned.
  std::function<void(std::function<void()> onReward)> showRewarded;
};

struct Links {
  static inline AdManagerLink adManager;
  /// Stops every running tween without completing it (set by RegisterGameTypes).
  static inline std::function<void()> killAllTweens;
  /// True while the ad manager exists.
  static bool AdManagerExists() { return adManager.exists && adManager.exists(); }
};

}  // namespace tl
