/*
 * Passes each log line to stderr, to a bounded list of recent lines and to the registered sinks.
 * One shared state behind a mutex holds the list, the sinks and the echo switch. Writing records
 * the line under the lock, then calls the sinks without it.
 */
#include "engine/log/Log.h"

#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

namespace tl {
namespace {

struct LogState {
  std::mutex mutex;  // lines may come from service threads
  std::deque<LogLine> recent;
  std::vector<std::pair<int, Log::Sink>> sinks;
  int nextSink = 1;
  bool echo = true;
};

LogState& State() {
  static LogState s;
  return s;
}

void Write(LogLevel level, std::string_view text) {
  auto& s = State();
  std::vector<std::pair<int, Log::Sink>> sinks;
  LogLine line{level, std::string(text)};
  {
    std::lock_guard lock(s.mutex);
    if (s.echo)
      std::fprintf(stderr, "%s %.*s\n", level == LogLevel::Error ? "[error]" : "[info]", int(text.size()),
                   text.data());
    s.recent.push_back(line);
    if (s.recent.size() > Log::RingSize) s.recent.pop_front();
    sinks = s.sinks;
  }
  // Runs on a copy with the mutex released, so a sink may itself log or remove a sink without
  // deadlocking.
  for (auto& [id, sink] : sinks) sink(line);
}

}  // namespace

void Log::Info(std::string_view text) { Write(LogLevel::Info, text); }
void Log::Error(std::string_view text) { Write(LogLevel::Error, text); }
const std::deque<LogLine>& Log::Recent() { return State().recent; }
void Log::ClearRecent() {
  std::lock_guard lock(State().mutex);
  State().recent.clear();
}
int Log::AddSink(Sink sink) {
  std::lock_guard lock(State().mutex);
  int id = State().nextSink++;
  State().sinks.emplace_back(id, std::move(sink));
  return id;
}
void Log::RemoveSink(int id) {
  std::lock_guard lock(State().mutex);
  auto& v = State().sinks;
  std::erase_if(v, [id](auto& p) { return p.first == id; });
}
void Log::SetEcho(bool on) {
  std::lock_guard lock(State().mutex);
  State().echo = on;
}

void LogOnce::Error(std::string text) {
  // Only the last text is compared: A, A, B, A writes A, B, A.
  if (text == last_) return;
  Log::Error(std::string_view(text));
  last_ = std::move(text);
}

}  // namespace tl
