/*
 * Turns engine and analytics callbacks into JSON lines in one file. The observers set up by the
 * two Attach methods all go through Write, which stamps a line at once on the main thread and
 * otherwise holds it until Flush. Both ways end in WriteStamped, with the mutex already held by
 * the caller.
 */
#include "app/Trace.h"

#include <cmath>
#include <stdexcept>

#include "engine/log/Log.h"
#include "engine/prefs/Preferences.h"
#include "engine/scenes/SceneManager.h"
#include "engine/time/MainThread.h"
#include "engine/time/Time.h"

namespace tl {

Trace::Trace(const std::filesystem::path& file) {
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
  out_.open(file, std::ios::out | std::ios::trunc | std::ios::binary);
  if (!out_) throw std::runtime_error("cannot write the trace file " + file.string());
}

Trace::~Trace() {
  // The sink and the listener capture this object, so they go before the members do. An id of 0
  // means AttachEngine never set it.
  if (logSink_) Log::RemoveSink(logSink_);
  if (sceneListener_) SceneManager::RemoveSceneLoadedListener(sceneListener_);
  Preferences::SetWriteObserver({});
  // Comes last, so lines still held from service threads reach the file.
  Flush();
}

void Trace::AttachEngine() {
  logSink_ = Log::AddSink([this](const LogLine& line) {
    Write("log", Line{{"level", line.level == LogLevel::Error ? "error" : "info"}, {"text", line.text}});
  });
  Preferences::SetWriteObserver([this](std::string_view key, std::int32_t value) {
    Write("pref", Line{{"key", key}, {"value", value}});
  });
  sceneListener_ = SceneManager::AddSceneLoadedListener([this](const std::string& name) {
    Write("scene", Line{{"name", name}, {"index", SceneManager::activeSceneBuildIndex()}});
  });
}

void Trace::AttachAnalytics(analytics::EventAnalytics* events, analytics::ProgressionAnalytics* progression) {
  if (events)
    events->AddObserver([this](const analytics::Event& e, bool collected) {
      Line params = Line::array();
      for (const auto& p : e.parameters) {
        Line value;
        std::visit([&](const auto& v) { value = v; }, p.value);
        params.push_back(Line{{"name", p.name}, {"type", analytics::TypeName(p.value)}, {"value", value}});
      }
      Write("event", Line{{"name", e.name}, {"params", params}, {"collected", collected}});
    });
  if (progression)
    progression->AddObserver([this](const analytics::ProgressionEvent& e, bool recorded) {
      if (e.kind == analytics::ProgressionEvent::Kind::Progression) {
        Write("progression",
              Line{{"status", analytics::ToString(e.status)}, {"name", e.name}, {"recorded", recorded}});
      } else {
        Line d{{"name", e.name}};
        // The value is optional; without one the key is left out, not written as null.
        if (e.value) d["value"] = *e.value;
        d["recorded"] = recorded;
        Write("design", d);
      }
    });
}

void Trace::Write(const char* kind, Line details) {
  std::lock_guard lock(mutex_);
  if (MainThread::IsMainThread()) {
    WriteStamped(kind, details);
  } else {
    held_.emplace_back(kind, std::move(details));
  }
}

void Trace::Flush() {
  std::lock_guard lock(mutex_);
  // Held lines get the frame and time of this flush. WriteStamped is called directly because Write
  // would lock the same non-recursive mutex again.
  for (auto& [kind, details] : held_) WriteStamped(kind, details);
  held_.clear();
  out_.flush();
}

void Trace::WriteStamped(const char* kind, const Line& details) {
  Line line;
  line["frame"] = Time::frameCount();
  // Rounded to microseconds: 1.23456789 is written as 1.234568.
  line["t"] = std::round(Time::timeAsDouble() * 1e6) / 1e6;
  line["kind"] = kind;
  // The stamps come first, since ordered_json keeps insertion order. A detail named "frame", "t"
  // or "kind" would replace the stamp.
  for (auto it = details.begin(); it != details.end(); ++it) line[it.key()] = it.value();
  // Invalid UTF-8 in a text is replaced instead of making dump throw, and the indent of -1 keeps
  // the object on one line.
  out_ << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

}  // namespace tl
