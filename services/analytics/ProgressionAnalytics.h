#pragma once
// Progression analytics: start, complete and fail of a named stage, and design
// events (a name, optionally with a number). Never gated by the game.
//
// Threads: main thread only. Sinks and observers are called on the caller's
// thread; observers must not call back into the service.

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tl::analytics {

/// Status of a progression event.
enum class ProgressionStatus { Start, Complete, Fail };

/// Printable name of a status: "start", "complete" or "fail".
const char* ToString(ProgressionStatus status);

/// One event sent to the progression service: a progression (status + name) or a design event (name, optional
/// value).
struct ProgressionEvent {
  enum class Kind { Progression, Design };
  Kind kind = Kind::Progression;
  ProgressionStatus status = ProgressionStatus::Start;  ///< progression events only
  std::string name;
  std::optional<float> value;  ///< design events with a value only
  bool operator==(const ProgressionEvent&) const = default;
};

/// Where recorded progression and design events end up.
class ProgressionSink {
 public:
  virtual ~ProgressionSink() = default;
  /// Stores one event.
  virtual void Record(const ProgressionEvent& event) = 0;
};

/// Keeps events in memory, in order, for tests to inspect.
class MemoryProgressionRecorder final : public ProgressionSink {
 public:
  void Record(const ProgressionEvent& event) override;
  /// A copy of every event recorded so far, oldest first.
  std::vector<ProgressionEvent> Events() const;
  /// Forgets every recorded event.
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::vector<ProgressionEvent> events_;
};

/// Appends one JSON object per event to <dataDir>/progression.jsonl:
/// {"kind":"progression","status":"start","name":N} or {"kind":"design","name":N[,"value":V]}
class JsonLinesProgressionSink final : public ProgressionSink {
 public:
  static constexpr const char* kFileName = "progression.jsonl";
  /// Creates dataDir if needed and opens the file for appending; throws std::runtime_error naming the path if
  /// it cannot.
  explicit JsonLinesProgressionSink(const std::filesystem::path& dataDir);
  /// Writes and flushes one line.
  void Record(const ProgressionEvent& event) override;
  /// Full path of the file written.
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::ofstream out_;
  bool reportedWriteError_ = false;
};

class ProgressionAnalytics {
 public:
  /// Observer of every event sent; `recorded` is false for events sent before Initialize.
  using Observer = std::function<void(const ProgressionEvent& event, bool recorded)>;

  /// A service that records into `sink` (not null) once initialised.
  explicit ProgressionAnalytics(std::shared_ptr<ProgressionSink> sink);

  /// Starts the service; call once at start-up, before any event. Later calls do nothing.
  void Initialize();
  /// Whether Initialize has run.
  bool Initialized() const { return initialized_; }

  /// Sends a progression event for the named stage, e.g. (Start, "Level2").
  void AddProgressionEvent(ProgressionStatus status, std::string_view progression);
  /// Sends a design event with no value.
  void AddDesignEvent(std::string_view name);
  /// Sends a design event with a value.
  void AddDesignEvent(std::string_view name, float value);

  /// Adds an observer that sees every event sent from now on.
  void AddObserver(Observer observer);

 private:
  void Send(ProgressionEvent event);

  std::shared_ptr<ProgressionSink> sink_;
  bool initialized_ = false;
  bool warnedUninitialized_ = false;
  std::vector<Observer> observers_;
};

}  // namespace tl::analytics
