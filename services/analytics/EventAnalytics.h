#pragma once
// Event analytics: named events with typed parameters, behind a start-up
// dependency check. Events go to an EventSink (JSON lines in the data folder,
// or an in-memory recorder for tests) and to any observers (the headless trace).
//
// Threads: the dependency check completes on its own worker thread and runs the
// caller's continuation there; that continuation may log events and switch
// collection. Everything else is called from the main thread. Every public call
// is serialised by one lock, so sinks and observers see one call at a time, in
// order; observers run on the calling thread (the worker thread for what the
// continuation sends), must be thread-safe towards the rest of the program and
// must not call back into the service.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

namespace tl::analytics {

/// Outcome of the dependency check; only Available makes the service usable.
enum class DependencyStatus { Available, Missing, OutOfDate, Disabled, NoPermission, Failed };

/// Printable name of a status, e.g. "Available", "OutOfDate".
const char* ToString(DependencyStatus status);

/// A parameter value: a 32-bit integer, a string or a double.
using ParameterValue = std::variant<std::int32_t, std::string, double>;

/// One named, typed parameter of an event.
struct Parameter {
  std::string name;
  ParameterValue value;
  bool operator==(const Parameter&) const = default;
};

/// Type name of a parameter value: "int", "string" or "double".
const char* TypeName(const ParameterValue& value);

/// An event as sent: its name and its parameters in the order given.
struct Event {
  std::string name;
  std::vector<Parameter> parameters;
  bool operator==(const Event&) const = default;
};

/// Where collected events end up.
class EventSink {
 public:
  virtual ~EventSink() = default;
  /// Stores one collected event.
  virtual void Record(const Event& event) = 0;
};

/// Keeps collected events in memory, in order, for tests to inspect.
class MemoryEventRecorder final : public EventSink {
 public:
  void Record(const Event& event) override;
  /// A copy of every event recorded so far, oldest first.
  std::vector<Event> Events() const;
  /// Forgets every recorded event.
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

/// Appends one JSON object per event to <dataDir>/analytics-events.jsonl:
/// {"event":NAME,"params":[{"name":N,"type":"int"|"string"|"double","value":V},...]}
class JsonLinesEventSink final : public EventSink {
 public:
  static constexpr const char* kFileName = "analytics-events.jsonl";
  /// Creates dataDir if needed and opens the file for appending; throws std::runtime_error naming the path if
  /// it cannot.
  explicit JsonLinesEventSink(const std::filesystem::path& dataDir);
  /// Writes and flushes one line, so a crash loses nothing already sent.
  void Record(const Event& event) override;
  /// Full path of the file written.
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::ofstream out_;
  bool reportedWriteError_ = false;
};

/// Opaque handle to the service's default app object.
class App;
using AppHandle = std::shared_ptr<const App>;

/// How the simulated service behaves.
struct EventAnalyticsOptions {
  DependencyStatus checkOutcome = DependencyStatus::Available;  ///< what the dependency check reports
  std::chrono::milliseconds checkDelay{0};                      ///< real time the check takes on its worker
  bool collectionEnabled = true;  ///< on from the start, as the game logs app-open before switching it on
  std::shared_future<void>
      checkRelease;  ///< when set, the check also waits until it is ready (tests hold it)
};

class EventAnalytics {
 public:
  /// The service's predefined app-open event.
  static constexpr const char* kAppOpenEvent = "app_open";

  /// Observer of every event sent; `collected` is false when collection was off and the sink never saw it.
  using Observer = std::function<void(const Event& event, bool collected)>;

  /// A service that records into `sink` (not null).
  explicit EventAnalytics(std::shared_ptr<EventSink> sink, EventAnalyticsOptions options = {});
  /// Cancels checks still waiting out their delay (their continuations never run) and joins the workers.
  ~EventAnalytics();
  EventAnalytics(const EventAnalytics&) = delete;
  EventAnalytics& operator=(const EventAnalytics&) = delete;

  /// Starts the asynchronous dependency check: after checkDelay a worker thread runs `then(status)`;
  /// the returned future is ready once `then` has returned (it rethrows what `then` threw).
  std::shared_future<DependencyStatus> CheckDependenciesAsync(std::function<void(DependencyStatus)> then);
  /// Blocks until every check started so far has run its continuation.
  void WaitForChecks();
  /// The default app object; none until a check has reported Available.
  AppHandle DefaultApp() const;

  /// Switches collection on or off; events sent while off are not recorded.
  void SetAnalyticsCollectionEnabled(bool enabled);
  /// Whether events are being recorded now.
  bool CollectionEnabled() const;

  /// Logs an event with no parameters.
  void LogEvent(std::string_view name);
  /// Logs an event with one integer parameter.
  void LogEvent(std::string_view name, std::string_view parameter, std::int32_t value);
  /// Logs an event with one string parameter.
  void LogEvent(std::string_view name, std::string_view parameter, std::string_view value);
  /// Logs an event with one double parameter.
  void LogEvent(std::string_view name, std::string_view parameter, double value);
  /// Logs an event with an ordered list of parameters.
  void LogEvent(std::string_view name, std::vector<Parameter> parameters);

  /// Adds an observer that sees every event sent from now on, collected or not.
  void AddObserver(Observer observer);

 private:
  void Send(Event event);
#ifndef TL_NO_THREADS
  void RunCheck(std::stop_token stop, std::promise<DependencyStatus> done,
                std::function<void(DependencyStatus)> then);
#endif
  void CompleteCheck(std::promise<DependencyStatus> done, const std::function<void(DependencyStatus)>& then);

  const EventAnalyticsOptions options_;
  std::shared_ptr<EventSink> sink_;

  mutable std::mutex mutex_;  // guards everything below but the workers
  bool collectionEnabled_;
  AppHandle app_;
  std::vector<Observer> observers_;

  std::mutex workersMutex_;
  std::vector<std::shared_future<DependencyStatus>> checks_;
  size_t settledChecks_ = 0;  // checks_ before this are done (the waiting thread's own count)
#ifdef TL_NO_THREADS
  // Without threads (the browser) a check runs when WaitForChecks settles it, where the
  // threaded form waits for its worker; checkDelay and checkRelease need a worker.
  std::vector<std::function<void()>> unstarted_;
#else
  std::vector<std::jthread> workers_;
#endif
};

}  // namespace tl::analytics
