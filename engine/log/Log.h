#pragma once
// The engine log: one line per event, information or error level, to stderr and
// to a ring of recent lines that tracing and tests can read; and LogOnce, which keeps a
// fault that repeats every frame to one line.
#include <fmt/format.h>

#include <deque>
#include <functional>
#include <string>
#include <string_view>

namespace tl {

enum class LogLevel { Info, Error };

struct LogLine {
  LogLevel level;
  std::string text;
};

class Log {
 public:
  using Sink = std::function<void(const LogLine&)>;

  /// Writes one information line.
  static void Info(std::string_view text);
  /// Writes one error line.
  static void Error(std::string_view text);
  template <typename... A>
  static void Info(fmt::format_string<A...> f, A&&... a) {
    Info(std::string_view(fmt::format(f, std::forward<A>(a)...)));
  }
  template <typename... A>
  static void Error(fmt::format_string<A...> f, A&&... a) {
    Error(std::string_view(fmt::format(f, std::forward<A>(a)...)));
  }

  /// The most recent lines, oldest first (at most RingSize).
  static const std::deque<LogLine>& Recent();
  /// Forgets the recent lines.
  static void ClearRecent();
  /// Adds a sink that sees every line (the trace writer); returns its id.
  static int AddSink(Sink sink);
  /// Removes a sink added with AddSink.
  static void RemoveSink(int id);
  /// Turns the stderr copy on or off (tests keep it quiet).
  static void SetEcho(bool on);

  static constexpr size_t RingSize = 512;
};

/// An error line written once while it repeats: a fault met every frame or step shows
/// once, and again only when its text changes or after Clear. A copy starts with nothing
/// written, as it belongs to a new object.
class LogOnce {
 public:
  LogOnce() = default;
  LogOnce(const LogOnce&) {}
  LogOnce& operator=(const LogOnce&) {
    Clear();
    return *this;
  }

  /// Writes `text` as an error line unless it is the line this guard wrote last.
  void Error(std::string text);
  template <typename... A>
  void Error(fmt::format_string<A...> f, A&&... a) {
    Error(fmt::format(f, std::forward<A>(a)...));
  }
  /// The fault has cleared: the next line is written whatever it says.
  void Clear() { last_.clear(); }

 private:
  std::string last_;
};

}  // namespace tl
