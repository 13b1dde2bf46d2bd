#pragma once
// The outside services the game talks to, installed by the front-end (JSON-lines
// back-ends in the data folder) or by a test (in-memory recorders). Any of them may
// be missing; callers then skip what they would have sent. The ad manager, which lives
// above the core, hands itself over while it exists.
#include <functional>
#include <memory>

#include "services/analytics/CrashReporter.h"
#include "services/analytics/EventAnalytics.h"
#include "services/analytics/ProgressionAnalytics.h"

namespace tl {

class Component;

/// The ad manager as the start-up code sees it. The ad manager implements it and
/// registers itself with Services::SetAdManager when it awakes.
class AdManagerLink {
 public:
  virtual ~AdManagerLink() = default;
  /// Hides the MREC advertisement.
  virtual void HideMrec() = 0;
  /// Shows a rewarded advertisement; onReward runs (main thread) when the reward is earned.
  virtual void ShowRewarded(std::function<void()> onReward) = 0;
};

class Services {
 public:
  Services() = delete;

  /// Installs the services (any may be null); replaces what was there.
  static void Install(std::shared_ptr<analytics::EventAnalytics> events,
                      std::shared_ptr<analytics::ProgressionAnalytics> progression,
                      std::shared_ptr<analytics::CrashReporter> crashes);
  /// Drops every service and the ad manager (tests' TearDown; front-end shutdown).
  static void Clear();
  /// Registers the ad manager (owner is the component that implements it), or clears it with nullptr.
  static void SetAdManager(Component* owner, AdManagerLink* link);
  /// The registered ad manager, or null once its component is gone.
  static AdManagerLink* adManager();

  /// The event analytics service, or null.
  static const std::shared_ptr<analytics::EventAnalytics>& events();
  /// The progression analytics service, or null.
  static const std::shared_ptr<analytics::ProgressionAnalytics>& progression();
  /// The crash reporter, or null.
  static const std::shared_ptr<analytics::CrashReporter>& crashes();

  /// The front-end's replay of the race just played: whether there is one to watch now, and
  /// watching it (after this frame; the game comes back to where it was). Empty functions: none.
  static void SetRaceReplay(std::function<bool()> available, std::function<void()> play);
  /// True when the race just played can be watched again (a replay asks what its recording saw).
  static bool raceReplayAvailable();
  /// Asks for the replay of the race just played; nothing when none can be watched.
  static void PlayRaceReplay();
};

}  // namespace tl
