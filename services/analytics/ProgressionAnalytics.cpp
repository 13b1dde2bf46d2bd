/*
 * Turns progression and design calls into one event struct and passes them all through Send, which
 * records to the sink only once Initialize has run but tells observers either way. The sinks
 * either keep events in memory under a lock or write each as a JSON line. Initialize therefore has
 * to come before the first event that should be stored.
 */
#include "services/analytics/ProgressionAnalytics.h"

#include <fmt/core.h>

#include <cstdio>
#include <stdexcept>
#include <utility>

#include "services/analytics/JsonLine.h"

namespace tl::analytics {

const char* ToString(ProgressionStatus status) {
  switch (status) {
    case ProgressionStatus::Start:
      return "start";
    case ProgressionStatus::Complete:
      return "complete";
    case ProgressionStatus::Fail:
      return "fail";
  }
  return "unknown";
}

void MemoryProgressionRecorder::Record(const ProgressionEvent& event) {
  std::lock_guard lock(mutex_);
  events_.push_back(event);
}

std::vector<ProgressionEvent> MemoryProgressionRecorder::Events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

void MemoryProgressionRecorder::Clear() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

// path_ is declared before out_, so it is already built when OpenJsonLines reads it; the member
// order matters.
JsonLinesProgressionSink::JsonLinesProgressionSink(const std::filesystem::path& dataDir)
    : path_(dataDir / kFileName), out_(OpenJsonLines(dataDir, path_)) {}

void JsonLinesProgressionSink::Record(const ProgressionEvent& event) {
  nlohmann::json line;
  if (event.kind == ProgressionEvent::Kind::Progression) {
    line = {{"kind", "progression"}, {"status", ToString(event.status)}, {"name", event.name}};
  } else {
    line = {{"kind", "design"}, {"name", event.name}};
    // Tests for presence, not for zero, so a value of 0 is still written. The float widens to
    // double: 0.1f comes out as 0.10000000149011612.
    if (event.value) line["value"] = *event.value;
  }
  WriteJsonLine(out_, path_, line, reportedWriteError_);
}

ProgressionAnalytics::ProgressionAnalytics(std::shared_ptr<ProgressionSink> sink) : sink_(std::move(sink)) {
  // Send calls the sink without a null check, so a null one is refused here.
  if (!sink_) throw std::invalid_argument("ProgressionAnalytics needs a sink");
}

void ProgressionAnalytics::Initialize() { initialized_ = true; }

void ProgressionAnalytics::AddProgressionEvent(ProgressionStatus status, std::string_view progression) {
  Send({ProgressionEvent::Kind::Progression, status, std::string(progression), std::nullopt});
}

void ProgressionAnalytics::AddDesignEvent(std::string_view name) {
  // Start only fills the status field; the JSON sink does not write a status for design events.
  Send({ProgressionEvent::Kind::Design, ProgressionStatus::Start, std::string(name), std::nullopt});
}

void ProgressionAnalytics::AddDesignEvent(std::string_view name, float value) {
  Send({ProgressionEvent::Kind::Design, ProgressionStatus::Start, std::string(name), value});
}

void ProgressionAnalytics::AddObserver(Observer observer) { observers_.push_back(std::move(observer)); }

void ProgressionAnalytics::Send(ProgressionEvent event) {
  if (initialized_) {
    sink_->Record(event);
  } else if (!warnedUninitialized_) {
    warnedUninitialized_ = true;
    fmt::print(stderr,
               "progression analytics: '{}' sent before Initialize and dropped; initialise at start-up\n",
               event.name);
  }
  // Walks the live vector, which is why observers must not call back: an AddObserver here could
  // reallocate it mid-loop.
  for (const Observer& o : observers_) o(event, initialized_);
}

}  // namespace tl::analytics
