#pragma once
// Crash reporter: while collection is on, a fatal signal (SIGSEGV, SIGABRT,
// SIGFPE, SIGILL, SIGBUS) writes <dataDir>/crash-<unix seconds>-<pid>.txt with the signal's
// name and a backtrace, then the signal is raised again with its default action
// so the process still dies as it would have.
//
// Signal handlers are process-wide: one reporter may have collection on at a
// time. The handler makes async-signal-safe calls only (open, write,
// backtrace_symbols_fd); everything it needs is prepared when collection is
// switched on. A stack overflow is reported only on the thread that switched
// collection on (it gets the handler's own stack). Threads: main thread only.

#include <filesystem>
#include <string_view>

namespace tl::analytics {

class CrashReporter {
 public:
  /// Prefix of report file names in the data folder.
  static constexpr const char* kFilePrefix = "crash-";

  /// A reporter that writes into dataDir; collection starts off.
  explicit CrashReporter(std::filesystem::path dataDir);
  /// Switches collection off, restoring the handlers that were there before.
  ~CrashReporter();
  CrashReporter(const CrashReporter&) = delete;
  CrashReporter& operator=(const CrashReporter&) = delete;

  /// Switches crash collection on (installs the handlers, creating dataDir) or off (restores the old
  /// handlers). Throws std::runtime_error if another reporter has collection on or the path is too long.
  void SetCrashCollectionEnabled(bool enabled);
  /// A line every report carries from now on (the replay of the race being played); empty: none.
  /// Main thread.
  static void SetContext(std::string_view line);
  /// Whether this reporter's handlers are installed.
  bool CollectionEnabled() const { return enabled_; }
  /// The folder reports go to.
  const std::filesystem::path& DataDir() const { return dataDir_; }

 private:
  std::filesystem::path dataDir_;
  bool enabled_ = false;
};

}  // namespace tl::analytics
