#pragma once
// A fresh engine with the game's types, an in-memory preference store and
// in-memory analytics recorders installed as the game's services.
#include <gtest/gtest.h>

#include <memory>

#include "engine/frame/Engine.h"
#include "engine/input/Input.h"
#include "engine/log/Log.h"
#include "engine/prefs/Preferences.h"
#include "game/GameTypes.h"
#include "game/core/Services.h"

namespace tl::test {

struct CoreFixture : ::testing::Test {
  std::shared_ptr<analytics::MemoryEventRecorder> eventLog =
      std::make_shared<analytics::MemoryEventRecorder>();
  std::shared_ptr<analytics::MemoryProgressionRecorder> progressionLog =
      std::make_shared<analytics::MemoryProgressionRecorder>();
  std::shared_ptr<analytics::EventAnalytics> events;
  std::shared_ptr<analytics::ProgressionAnalytics> progression;

  void SetUp() override {
    Log::SetEcho(false);
    Engine::Reset();
    RegisterGameTypes();
    Log::ClearRecent();
    Preferences::OpenInMemory();
    Screen::sleepTimeout = 30;
    Services::SetAdManager(nullptr, nullptr);
    InstallServices({});
  }
  void TearDown() override {
    Services::Clear();
    events.reset();  // joins a check still out
    Engine::Reset();
  }

  /// Replaces the event service (collection off until the game switches it on).
  void InstallServices(analytics::EventAnalyticsOptions options,
                       std::shared_ptr<analytics::CrashReporter> crashes = nullptr) {
    Services::Clear();
    events.reset();
    eventLog->Clear();
    progressionLog->Clear();
    events = std::make_shared<analytics::EventAnalytics>(eventLog, options);
    progression = std::make_shared<analytics::ProgressionAnalytics>(progressionLog);
    Services::Install(events, progression, std::move(crashes));
  }

  static void Frames(int n) {
    for (int i = 0; i < n; ++i) Engine::Tick(1.0 / 60);
  }
  /// Runs frames until `seconds` of game time have passed.
  static void Seconds(double seconds) { Frames(int(seconds * 60 + 0.5)); }

  static bool LoggedError(std::string_view part) {
    for (const auto& l : Log::Recent())
      if (l.level == LogLevel::Error && l.text.find(part) != std::string::npos) return true;
    return false;
  }
};

}  // namespace tl::test
