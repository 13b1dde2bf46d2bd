/*
 * Analytics events become name and parameter records that go to a sink, either an in-memory list
 * or a file of JSON lines, and to observers. Each LogEvent overload builds one Event and hands it
 * to Send, which consults the collection flag under mutex_. Dependency checks run apart from that
 * path: each has a shared future and a continuation, and an Available outcome creates the app
 * handle. With threads a check gets its own worker; under TL_NO_THREADS it stays queued until
 * WaitForChecks runs it. workersMutex_ guards the check bookkeeping, so starting a check does not
 * contend with logging.
 */
#include "services/analytics/EventAnalytics.h"

#include <condition_variable>
#include <exception>
#include <stdexcept>
#include <utility>

#include "services/analytics/JsonLine.h"

namespace tl::analytics {

// The default app object carries nothing the game reads; it only proves the check passed.
class App {};

const char* ToString(DependencyStatus status) {
  switch (status) {
    case DependencyStatus::Available:
      return "Available";
    case DependencyStatus::Missing:
      return "Missing";
    case DependencyStatus::OutOfDate:
      return "OutOfDate";
    case DependencyStatus::Disabled:
      return "Disabled";
    case DependencyStatus::NoPermission:
      return "NoPermission";
    case DependencyStatus::Failed:
      return "Failed";
  }
  // Reached only by a value outside the cases above, such as one cast from an integer.
  return "Unknown";
}

// Goes by the alternative's position in the variant, so reordering ParameterValue would mislabel
// the logged types.
const char* TypeName(const ParameterValue& value) {
  switch (value.index()) {
    case 0:
      return "int";
    case 1:
      return "string";
    default:
      return "double";
  }
}

// ---- sinks ------------------------------------------------------------------

void MemoryEventRecorder::Record(const Event& event) {
  std::lock_guard lock(mutex_);
  events_.push_back(event);
}

std::vector<Event> MemoryEventRecorder::Events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

void MemoryEventRecorder::Clear() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

// path_ must be declared before out_, because members initialise in declaration order and opening
// the file uses path_.
JsonLinesEventSink::JsonLinesEventSink(const std::filesystem::path& dataDir)
    : path_(dataDir / kFileName), out_(OpenJsonLines(dataDir, path_)) {}

void JsonLinesEventSink::Record(const Event& event) {
  nlohmann::json params = nlohmann::json::array();
  for (const Parameter& p : event.parameters) {
    nlohmann::json value;
    // Assigning the held alternative keeps its JSON type: an int 3 is written as type "int" with
    // the number 3, not the text "3".
    std::visit([&](const auto& v) { value = v; }, p.value);
    params.push_back({{"name", p.name}, {"type", TypeName(p.value)}, {"value", std::move(value)}});
  }
  WriteJsonLine(out_, path_, {{"event", event.name}, {"params", std::move(params)}}, reportedWriteError_);
}

// ---- service ----------------------------------------------------------------

EventAnalytics::EventAnalytics(std::shared_ptr<EventSink> sink, EventAnalyticsOptions options)
    : options_(options), sink_(std::move(sink)), collectionEnabled_(options.collectionEnabled) {
  // Tests the member because the argument has already been moved from.
  if (!sink_) throw std::invalid_argument("EventAnalytics needs a sink");
}

EventAnalytics::~EventAnalytics() {
#ifndef TL_NO_THREADS
  std::vector<std::jthread> workers;
  {
    std::lock_guard lock(workersMutex_);
    workers.swap(workers_);
  }
  // Every worker is asked to stop before the first join, so their delays end together. Joining
  // happens without workersMutex_, which a running continuation may need to start another check.
  for (std::jthread& w : workers) w.request_stop();
  for (std::jthread& w : workers) w.join();
#endif
}

std::shared_future<DependencyStatus> EventAnalytics::CheckDependenciesAsync(
    std::function<void(DependencyStatus)> then) {
  std::promise<DependencyStatus> done;
  std::shared_future<DependencyStatus> result = done.get_future().share();
  std::lock_guard lock(workersMutex_);
  checks_.push_back(result);
#ifdef TL_NO_THREADS
  // std::function needs a copyable callable, and a promise only moves, hence the shared_ptr.
  unstarted_.push_back([this, done = std::make_shared<std::promise<DependencyStatus>>(std::move(done)),
                        then = std::move(then)] { CompleteCheck(std::move(*done), then); });
#else
  workers_.emplace_back([this, done = std::move(done), then = std::move(then)](std::stop_token stop) mutable {
    RunCheck(stop, std::move(done), std::move(then));
  });
#endif
  return result;
}

#ifndef TL_NO_THREADS
// An early return destroys the promise unfulfilled, so waiters wake with a broken_promise error
// and the continuation is not called.
void EventAnalytics::RunCheck(std::stop_token stop, std::promise<DependencyStatus> done,
                              std::function<void(DependencyStatus)> then) {
  if (options_.checkDelay.count() > 0) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    // Wakes early only when the service is going away; the check is then abandoned.
    cv.wait_for(lock, stop, options_.checkDelay, [] { return false; });
    if (stop.stop_requested()) return;
  }
  if (options_.checkRelease.valid()) {
    using namespace std::chrono_literals;
    // A future cannot be waited on with a stop token, so short waits let a stop request through
    // within about 5 ms.
    while (options_.checkRelease.wait_for(5ms) != std::future_status::ready)
      if (stop.stop_requested()) return;
  }
  CompleteCheck(std::move(done), then);
}
#endif

// The app handle is set before the continuation runs and before the future is ready, so both find
// it in DefaultApp(). The lock is released first, leaving the continuation free to log. If it
// throws, the exception goes into the future instead of ending the worker thread.
void EventAnalytics::CompleteCheck(std::promise<DependencyStatus> done,
                                   const std::function<void(DependencyStatus)>& then) {
  const DependencyStatus status = options_.checkOutcome;
  if (status == DependencyStatus::Available) {
    std::lock_guard lock(mutex_);
    if (!app_) app_ = std::make_shared<const App>();
  }
  try {
    if (then) then(status);
    done.set_value(status);
  } catch (...) {
    done.set_exception(std::current_exception());
  }
}

void EventAnalytics::WaitForChecks() {
  // Called every frame: checks already seen done are skipped and nothing is copied.
  size_t end;
  {
    std::lock_guard lock(workersMutex_);
    // Fixes the range before anything runs. With two checks queued and the first continuation
    // starting a third, end stays 2; waiting for the third here would hang without threads, since
    // nothing would run it.
    end = checks_.size();
  }
#ifdef TL_NO_THREADS
  // In the order they were started; one that a continuation starts is run next time.
  std::vector<std::function<void()>> batch;
  {
    std::lock_guard lock(workersMutex_);
    batch.swap(unstarted_);
  }
  for (auto& run : batch) run();
#endif
  while (settledChecks_ < end) {
    std::shared_future<DependencyStatus> next;
    {
      std::lock_guard lock(workersMutex_);
      // Copied under the lock because a push to checks_ may move its elements; the wait itself is
      // unlocked.
      next = checks_[settledChecks_];
    }
    // wait() rather than get(), so a check that ended in an exception counts as settled and does
    // not throw here.
    next.wait();
    ++settledChecks_;
  }
}

AppHandle EventAnalytics::DefaultApp() const {
  std::lock_guard lock(mutex_);
  return app_;
}

void EventAnalytics::SetAnalyticsCollectionEnabled(bool enabled) {
  std::lock_guard lock(mutex_);
  collectionEnabled_ = enabled;
}

bool EventAnalytics::CollectionEnabled() const {
  std::lock_guard lock(mutex_);
  return collectionEnabled_;
}

void EventAnalytics::LogEvent(std::string_view name) { Send(Event{std::string(name), {}}); }

void EventAnalytics::LogEvent(std::string_view name, std::string_view parameter, std::int32_t value) {
  Send(Event{std::string(name), {Parameter{std::string(parameter), value}}});
}

void EventAnalytics::LogEvent(std::string_view name, std::string_view parameter, std::string_view value) {
  Send(Event{std::string(name), {Parameter{std::string(parameter), std::string(value)}}});
}

void EventAnalytics::LogEvent(std::string_view name, std::string_view parameter, double value) {
  Send(Event{std::string(name), {Parameter{std::string(parameter), value}}});
}

void EventAnalytics::LogEvent(std::string_view name, std::vector<Parameter> parameters) {
  Send(Event{std::string(name), std::move(parameters)});
}

void EventAnalytics::AddObserver(Observer observer) {
  std::lock_guard lock(mutex_);
  observers_.push_back(std::move(observer));
}

// Observers are told of events even while collection is off, with false as the second argument;
// only the sink is skipped. Holding mutex_ throughout gives sink and observers the same event
// order, and means a slow observer holds up other logging threads.
void EventAnalytics::Send(Event event) {
  std::lock_guard lock(mutex_);
  if (collectionEnabled_) sink_->Record(event);
  for (const Observer& o : observers_) o(event, collectionEnabled_);
}

}  // namespace tl::analytics
