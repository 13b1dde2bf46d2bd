#pragma once
// The headless trace: one JSON object per line, {"frame", "t", "kind", ...details},
// for scene loads, analytics events of both services, preference writes, log lines
// script reads, and ad SDK calls and events.
// Details by kind:
//   scene        name, index (build index, -1 when not in the build list)
//   event        name, params [{name, type "int"|"string"|"double", value}], collected
//   progression  status "start"|"complete"|"fail", name, recorded
//   design       name, value (only when given), recorded
//   pref         key, value
//   log          level "info"|"error", text
//   read         state|pref|object+component+field, value (pref: also stored)
//   ad           sdk "call"|"event", name, format, adUnitId, time, details (the SDK key only masked)
//
// Lines written on the main thread are stamped and written at once. Lines from
// service threads are held and written by Flush (the front-end calls it after every
// frame, once service checks have settled), so a run's trace does not depend on
// thread timing.
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "services/analytics/EventAnalytics.h"
#include "services/analytics/ProgressionAnalytics.h"

namespace tl {

class Trace {
 public:
  using Line = nlohmann::ordered_json;

  /// Opens (truncates) the file; throws std::runtime_error naming it when it cannot.
  explicit Trace(const std::filesystem::path& file);
  ~Trace();
  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;

  /// Subscribes to the log, preference writes and scene loads.
  void AttachEngine();
  /// Subscribes to both analytics services (either may be null).
  void AttachAnalytics(analytics::EventAnalytics* events, analytics::ProgressionAnalytics* progression);

  /// Writes one line of a kind with its details (any thread).
  void Write(const char* kind, Line details);
  /// Writes the lines held from other threads, stamped with the current frame.
  void Flush();

 private:
  void WriteStamped(const char* kind, const Line& details);

  std::mutex mutex_;
  std::ofstream out_;
  std::vector<std::pair<const char*, Line>> held_;
  int logSink_ = 0;
  int sceneListener_ = 0;
};

}  // namespace tl
