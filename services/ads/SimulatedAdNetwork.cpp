/*
 * Plays the part of an ad SDK with no real ads behind it. A call changes state under one mutex and
 * queues timed jobs; a job that falls due changes state again and yields deliveries for listeners
 * and traces for the observer. Deliveries pass through a queue to the worker thread, or to the
 * caller's Flush when built without threads, and listeners run with the mutex released. Manual
 * time moves through Advance, and Flush then waits for the listeners. The key must be set before
 * InitializeSdk takes effect, and loads and view creation are ignored until initialisation has
 * completed.
 */
#include "services/ads/SimulatedAdNetwork.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <queue>
#include <random>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <utility>

namespace tl::ads {

nlohmann::json ToJson(const AdTrace& trace) {
  // The format and adUnitId keys are left out, not written as null or empty, for a trace that has
  // none, such as SetSdkKey.
  nlohmann::json j = {{"time", trace.time}, {"kind", trace.kind}, {"name", trace.name}};
  if (trace.format) j["format"] = FormatName(*trace.format);
  if (!trace.adUnitId.empty()) j["adUnitId"] = trace.adUnitId;
  j["details"] = trace.details;
  return j;
}

namespace {

using Json = nlohmann::json;
using SteadyClock = std::chrono::steady_clock;

bool IsView(AdFormat f) { return f == AdFormat::Banner || f == AdFormat::MRec; }

// One thing the worker thread hands to the caller's code.
struct Delivery {
  // The type selects which field counts: event for Event, paused for Pause, and neither for
  // Initialised.
  enum class Type { Event, Initialised, Pause } type = Type::Event;
  AdEvent event;
  bool paused = false;
};

// What applying a call or a due report produced: deliveries for the worker, traces for the observer.
struct Batch {
  // Filled while the network's mutex is held and local to one call or one worker round, so the
  // traces can be emitted after unlocking.
  std::vector<Delivery> deliveries;
  std::vector<AdTrace> traces;
};

struct Job {
  double due = 0.0;
  std::uint64_t seq = 0;
  std::function<void(Batch&)> apply;
};
// std::priority_queue keeps its greatest element on top, so "later" must compare as greater for
// the earliest job to surface. Equal times fall back to seq: jobs (due 0.5, seq 3), (0.5, 4) and
// (0.2, 9) run as 9, 3, 4. The show sequence relies on this tie-break.
struct JobLater {
  bool operator()(const Job& a, const Job& b) const { return a.due != b.due ? a.due > b.due : a.seq > b.seq; }
};

struct LoadedAd {
  std::string networkName;
  double revenue = 0.0;
};

// State of one ad unit of one format.
struct Unit {
  bool viewExists = false;  // banner and MREC
  bool visible = false;
  AdPosition position = AdPosition::BottomCentre;
  bool loading = false;
  std::uint64_t generation = 0;  // bumped when a view is re-created, so its old load is dropped
  // A full-screen ad is taken out when it is shown; a view keeps its ad until a later load fills
  // or the view is re-created.
  std::optional<LoadedAd> ad;
};

// The initialised flag decides which callback is set and whether format and kind mean anything.
struct Registered {
  bool initialised = false;  // the "initialised" event rather than a format event
  AdFormat format = AdFormat::Banner;
  AdEventKind kind = AdEventKind::Loaded;
  AdListener onEvent;
  std::function<void()> onInitialised;
};

}  // namespace

struct SimulatedAdNetwork::Impl {
  // Being const, it may be read without the mutex, as Advance does.
  const Clock clock;
  const SteadyClock::time_point start = SteadyClock::now();

  // Guards the mutable state down to pauseHook. It must not be held while taking observerMu: an
  // observer runs under observerMu and may call in and take this one, so the opposite order could
  // deadlock.
  mutable std::mutex mu;
  std::condition_variable workCv;  // worker: new jobs or deliveries
  std::condition_variable idleCv;  // Flush: a delivery batch finished
  SimulatedNetworkSettings settings;
  std::mt19937_64 rng;
  double manualNow = 0.0;
  std::priority_queue<Job, std::vector<Job>, JobLater> jobs;
  std::uint64_t nextSeq = 0;
  std::deque<Delivery> pending;
  // True while listeners run unlocked. The pending queue is already empty by then, so Flush needs
  // this flag to know that work is still going on.
  bool delivering = false;
  bool stopping = false;
  Secret sdkKey;
  bool initialised = false;
  std::map<std::pair<AdFormat, std::string>, Unit> units;
  // One slot shared by the full-screen formats and their units. It is set as soon as a show is
  // accepted, before Displayed is reported.
  std::optional<AdFormat> showing;
  std::uint64_t showGeneration = 0;  // a closed ad's pending reports check it
  std::string showingUnit;
  LoadedAd showingAd;
  std::map<ListenerId, Registered> listeners;
  ListenerId nextListener = 1;
  std::function<void(bool)> pauseHook;

  std::recursive_mutex observerMu;  // recursive: an observer may call back into the network
  std::function<void(const AdTrace&)> observer;

  std::thread worker;

  // Members initialise in declaration order, so settings is filled before rng reads settings.seed;
  // swapping the two declarations would seed from an unset member.
  Impl(SimulatedNetworkSettings s, Clock c) : clock(c), settings(std::move(s)), rng(settings.seed) {}

  // The caller holds the mutex, since manualNow changes under it. Wall-clock time counts seconds
  // from construction, so both clocks begin at about 0.
  double NowLocked() const {
    if (clock == Clock::Manual) return manualNow;
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
  }

  // Draws in [0, 1) from the raw engine output, which the standard fixes, so a seed
  // gives the same draws with any library.
  double Draw() { return static_cast<double>(rng() >> 11) * 0x1.0p-53; }

  // Uses one more engine value. The list must not be empty, because a remainder by zero is
  // undefined; ApplyNetworkSettings refuses an empty list.
  const std::string& DrawNetworkName() {
    const auto& names = settings.networkNames;
    return names[static_cast<std::size_t>(rng() % names.size())];
  }

  // ---- reports ----

  void Trace(Batch& b, const char* kind, std::string name, std::optional<AdFormat> format,
             const std::string& unit, Json details) {
    // The time is that of applying, not the job's due time: after Advance(5), a load due at 2 is
    // traced at 5.
    b.traces.push_back(AdTrace{NowLocked(), kind, std::move(name), format, unit, std::move(details)});
  }

  void Call(Batch& b, const char* name, std::optional<AdFormat> format, const std::string& unit,
            Json details = Json::object()) {
    Trace(b, "call", name, format, unit, std::move(details));
  }

  // A null ad leaves the network name empty and the revenue 0, as in failure reports.
  static AdInfo Info(AdFormat format, const std::string& unit, const LoadedAd* ad) {
    AdInfo info{"", unit, std::string(FormatName(format)), 0.0};
    if (ad) {
      info.networkName = ad->networkName;
      info.revenue = ad->revenue;
    }
    return info;
  }

  void Report(Batch& b, AdEvent ev) {
    Json d = {{"networkName", ev.info.networkName}, {"revenue", ev.info.revenue}};
    if (ev.kind == AdEventKind::LoadFailed || ev.kind == AdEventKind::DisplayFailed) {
      d["error"] = {{"code", ev.error.code}, {"message", ev.error.message}};
    }
    if (ev.kind == AdEventKind::ReceivedReward) {
      d["reward"] = {{"label", ev.reward.label}, {"amount", ev.reward.amount}};
    }
    // The trace is built first because the next line moves the event away.
    Trace(b, "event", std::string(EventName(ev.kind)), ev.format, ev.adUnitId, std::move(d));
    b.deliveries.push_back(Delivery{Delivery::Type::Event, std::move(ev), false});
  }

  void Report(Batch& b, AdFormat format, AdEventKind kind, const std::string& unit, const LoadedAd* ad,
              AdError error = {}) {
    AdEvent ev{format, kind, unit, Info(format, unit, ad), std::move(error), {}};
    // The reward is fixed, one "reward", whatever the settings say.
    if (kind == AdEventKind::ReceivedReward) ev.reward = AdReward{"reward", 1};
    Report(b, std::move(ev));
  }

  void ReportPause(Batch& b, bool paused) {
    Trace(b, "event", "ApplicationPause", std::nullopt, "", {{"paused", paused}});
    // The pause travels in the same queue as the events, so the hook sees it in its place: before
    // Displayed, and after Hidden on resuming.
    b.deliveries.push_back(Delivery{Delivery::Type::Pause, {}, paused});
  }

  // Runs `apply` after `delay` seconds of network time.
  void Later(double delay, std::function<void(Batch&)> apply) {
    // Call with the mutex held. Even a zero delay only queues the job, so its report cannot
    // overtake the trace of the call that caused it. The worker is woken because the new job may
    // be due before the one it sleeps for; in manual time it does not look at jobs at all.
    jobs.push(Job{NowLocked() + delay, nextSeq++, std::move(apply)});
    if (clock == Clock::WallClock) workCv.notify_all();
  }

  void ApplyDue(Batch& b) {
    // Read once, so in wall-clock time a long run of jobs does not keep moving its own end.
    const double now = NowLocked();
    while (!jobs.empty() && jobs.top().due <= now) {
      // Copied because top() gives a const reference, and popped before running so that the queue
      // is consistent if the job adds to it.
      auto apply = jobs.top().apply;
      jobs.pop();
      apply(b);
    }
  }

  // Without a worker, wall-clock reports fall due when the caller next calls in (and are
  // delivered at its next Flush).
  void ApplyDueOnCaller([[maybe_unused]] Batch& b) {
#ifdef TL_NO_THREADS
    if (clock == Clock::WallClock) ApplyDue(b);
#endif
  }

  // Hands the batch's deliveries to the worker; traces go out after the lock is released.
  void Hand(Batch& b) {
    // The mutex must be held. Appending to the end of pending keeps deliveries in the order they
    // were produced across calls.
    if (b.deliveries.empty()) return;
    for (auto& d : b.deliveries) pending.push_back(std::move(d));
    b.deliveries.clear();
    workCv.notify_all();
  }

  // Call without the mutex, as an observer may call back into the network. It runs on the thread
  // that produced the traces, caller or worker, and observerMu keeps two threads from being inside
  // it at once. Order holds within a batch; two threads that have both left the mutex may emit
  // their batches in either order.
  void Emit(const std::vector<AdTrace>& traces) {
    if (traces.empty()) return;
    std::lock_guard lk(observerMu);
    if (!observer) return;
    for (const auto& t : traces) observer(t);
  }

  // Runs f(batch) under the lock, then hands over and traces. Returns what f returns.
  template <class F>
  auto Locked(F&& f) {
    // If f throws, the lock is released on the way out and nothing is handed over or traced.
    Batch b;
    // A void result cannot be stored in a variable, hence the two branches with the same steps.
    if constexpr (std::is_void_v<decltype(f(b))>) {
      {
        std::lock_guard lk(mu);
        ApplyDueOnCaller(b);
        f(b);
        Hand(b);
      }
      Emit(b.traces);
    } else {
      // The lambda's end releases the lock while keeping the result, so Emit runs unlocked.
      auto result = [&] {
        std::lock_guard lk(mu);
        ApplyDueOnCaller(b);
        auto r = f(b);
        Hand(b);
        return r;
      }();
      Emit(b.traces);
      return result;
    }
  }

  // ---- behaviour ----

  void StartLoad(AdFormat format, const std::string& unitId) {
    // The mutex must be held. A unit not seen before is created here.
    Unit& unit = units[{format, unitId}];
    const FormatSettings& fs = settings.Format(format);
    unit.loading = true;
    // Decided now, so the outcome depends only on the order of calls.
    const bool fills = Draw() < fs.fillRate;
    std::optional<LoadedAd> ad;
    // The name is drawn just for a fill, so a fill uses two engine values and a miss one; changing
    // that would shift later outcomes for the same seed. Draws lie in [0, 1), so with the strict
    // comparison above a rate of 1 fills each time, 0 does not fill, and 0.25 fills on a draw of
    // 0.2.
    if (fills) ad = LoadedAd{DrawNetworkName(), fs.revenue};
    const std::uint64_t generation = unit.generation;
    // Copied, as are the revenue and latency, so settings applied later do not alter a load in
    // progress.
    const ViewerSettings viewer = settings.viewer;
    // The job looks the unit up again by key and carries copies, since it runs long after this
    // call's references are gone.
    Later(fs.loadLatency, [this, format, unitId, ad, generation, viewer](Batch& b2) {
      Unit& u = units[{format, unitId}];
      if (u.generation != generation) return;  // the view was re-created meanwhile
      u.loading = false;
      // A miss leaves an ad from an earlier load in place, so an MREC view can fail a reload and
      // still count as loaded.
      if (!ad) {
        Report(b2, format, AdEventKind::LoadFailed, unitId, nullptr, AdError{AdError::kNoFill, "no fill"});
        return;
      }
      u.ad = ad;
      Report(b2, format, AdEventKind::Loaded, unitId, &*ad);
      // A view that is already visible earns at once; a hidden one earns when SetVisible shows it.
      if (IsView(format) && u.visible) Impression(b2, format, unitId, *ad, viewer);
    });
  }

  void Impression(Batch& b, AdFormat format, const std::string& unitId, const LoadedAd& ad,
                  const ViewerSettings& viewer) {
    Report(b, format, AdEventKind::RevenuePaid, unitId, &ad);
    if (viewer.clicks) Report(b, format, AdEventKind::Clicked, unitId, &ad);
  }

  void LoadFullScreen(AdFormat format, const char* name, const std::string& unitId) {
    Locked([&](Batch& b) {
      Unit& unit = units[{format, unitId}];
      // The first matching reason is traced. An ignored call produces no event and no random draw,
      // so it does not disturb a seeded run.
      const char* ignored = !initialised   ? "not initialised"
                            : unit.loading ? "load in progress"
                            : unit.ad      ? "already loaded"
                                           : nullptr;
      Call(b, name, format, unitId, ignored ? Json{{"ignored", ignored}} : Json::object());
      if (!ignored) StartLoad(format, unitId);
    });
  }

  bool IsReady(AdFormat format, const char* name, const std::string& unitId) {
    return Locked([&](Batch& b) {
      // Uses find, not operator[], so that asking does not create a unit.
      auto it = units.find({format, unitId});
      const bool ready = it != units.end() && it->second.ad.has_value();
      Call(b, name, format, unitId, {{"ready", ready}});
      return ready;
    });
  }

  void ShowFullScreen(AdFormat format, const char* name, const std::string& unitId) {
    Locked([&](Batch& b) {
      Call(b, name, format, unitId);
      Unit& unit = units[{format, unitId}];
      // With no ad the error is kNotReady even if another ad is showing. A busy failure leaves the
      // loaded ad in the unit for a later attempt.
      if (!unit.ad || showing) {
        const AdError error = !unit.ad
                                  ? AdError{AdError::kNotReady, "no ad ready"}
                                  : AdError{AdError::kFullScreenBusy, "another full-screen ad is showing"};
        Later(0.0, [this, format, unitId, error](Batch& b2) {
          Report(b2, format, AdEventKind::DisplayFailed, unitId, nullptr, error);
        });
        return;
      }
      const LoadedAd ad = *unit.ad;
      // The ad is spent at once, so the unit can load its next one while this one is still on
      // screen.
      unit.ad.reset();
      showing = format;
      showingUnit = unitId;
      showingAd = ad;
      const std::uint64_t generation = ++showGeneration;
      const ViewerSettings viewer = settings.viewer;
      // Does not check the generation: even when the ad is closed straight away, Displayed is
      // reported first and the Hidden queued by the close follows it.
      Later(0.0, [this, format, unitId, ad](Batch& b2) {
        ReportPause(b2, true);
        Report(b2, format, AdEventKind::Displayed, unitId, &ad);
        Report(b2, format, AdEventKind::RevenuePaid, unitId, &ad);
      });
      if (viewer.clicks) {
        // With watchSeconds 30 the click falls at 15 and the end at 30. With 0 they all share one
        // due time, and seq still gives Displayed, Clicked, Hidden.
        Later(viewer.watchSeconds / 2.0, [this, format, unitId, ad, generation](Batch& b2) {
          if (generation != showGeneration) return;  // closed before
          Report(b2, format, AdEventKind::Clicked, unitId, &ad);
        });
      }
      Later(viewer.watchSeconds, [this, format, unitId, ad, viewer, generation](Batch& b2) {
        if (generation != showGeneration) return;  // the viewer closed it before the end
        if (format == AdFormat::Rewarded && viewer.watchToEnd) {
          Report(b2, format, AdEventKind::ReceivedReward, unitId, &ad);
        }
        Report(b2, format, AdEventKind::Hidden, unitId, &ad);
        ReportPause(b2, false);
        // Cleared while the job is applied, before listeners receive Hidden, so a Hidden handler
        // can show the next ad without a busy error.
        showing.reset();
      });
    });
  }

  bool CloseFullScreen() {
    bool closed = false;
    Locked([&](Batch& b) {
      if (!showing) return;
      const AdFormat format = *showing;
      Call(b, "CloseFullScreen", format, showingUnit);
      // Makes the pending click and end-of-view jobs return early, so a rewarded ad closed this
      // way gives no reward and Hidden is reported just once.
      ++showGeneration;
      showing.reset();
      closed = true;
      // Unit and ad are captured by value because another show may overwrite showingUnit and
      // showingAd before this runs.
      Later(0.0, [this, format, unitId = showingUnit, ad = showingAd](Batch& b2) {
        Report(b2, format, AdEventKind::Hidden, unitId, &ad);
        ReportPause(b2, false);
      });
    });
    return closed;
  }

  void CreateView(AdFormat format, const char* name, const std::string& unitId, AdPosition position) {
    Locked([&](Batch& b) {
      if (!initialised) {
        Call(b, name, format, unitId,
             {{"position", static_cast<int>(position)}, {"ignored", "not initialised"}});
        return;
      }
      Call(b, name, format, unitId, {{"position", static_cast<int>(position)}});
      Unit& unit = units[{format, unitId}];
      // The count must survive the reset below. If a load started at generation 1 and the view is
      // re-created as 2, the old job sees the mismatch and returns without touching the new view
      // or reporting.
      const std::uint64_t generation = unit.generation + 1;
      unit = Unit{};
      unit.generation = generation;
      unit.viewExists = true;
      unit.position = position;
      if (format == AdFormat::Banner) StartLoad(format, unitId);  // banners load on their own
    });
  }

  // Runs f on an existing view, or traces the call as ignored.
  template <class F>
  void WithView(AdFormat format, const char* name, const std::string& unitId, Json details, F&& f) {
    Locked([&](Batch& b) {
      auto it = units.find({format, unitId});
      if (it == units.end() || !it->second.viewExists) {
        details["ignored"] = "no view";
        Call(b, name, format, unitId, std::move(details));
        return;
      }
      // Traced before f runs, so the call's trace precedes what f adds and is the last one in the
      // batch when f starts; LoadMRec depends on that.
      Call(b, name, format, unitId, std::move(details));
      f(b, it->second);
    });
  }

  void SetVisible(AdFormat format, const char* name, const std::string& unitId, bool visible) {
    WithView(format, name, unitId, Json::object(), [&](Batch&, Unit& unit) {
      // Repeating the same visibility is traced but changes nothing. Hiding and showing again does
      // count as a new impression of the same ad, with its own RevenuePaid.
      if (visible == unit.visible) return;
      unit.visible = visible;
      if (visible && unit.ad) {
        const LoadedAd ad = *unit.ad;
        const ViewerSettings viewer = settings.viewer;
        Later(0.0,
              [this, format, unitId, ad, viewer](Batch& b2) { Impression(b2, format, unitId, ad, viewer); });
      }
    });
  }

  void Move(AdFormat format, const char* name, const std::string& unitId, AdPosition position) {
    WithView(format, name, unitId, {{"position", static_cast<int>(position)}},
             [&](Batch&, Unit& unit) { unit.position = position; });
  }

  // ---- delivery ----

  // Delivers everything pending, in order, with the lock released around the listeners;
  // on the worker thread, or on the caller's where there are no threads.
  void DeliverPending(std::unique_lock<std::mutex>& lk) {
    // Swapping empties pending, so whatever listeners cause while the lock is released waits for
    // the next round.
    std::deque<Delivery> batch;
    batch.swap(pending);
    // Snapshot the listeners per delivery, so listeners may add or remove listeners.
    std::vector<std::pair<Delivery, std::vector<Registered>>> work;
    for (auto& d : batch) {
      std::vector<Registered> targets;
      // Ids only grow and the map is sorted by id, so listeners are called in the order they were
      // added. The copies are made for the whole batch up front: a listener added by a handler
      // first hears the next batch. Pause deliveries match none and go to the hook.
      for (const auto& [id, r] : listeners) {
        if (d.type == Delivery::Type::Initialised ? r.initialised
            : d.type == Delivery::Type::Event
                ? !r.initialised && r.format == d.event.format && r.kind == d.event.kind
                : false) {
          targets.push_back(r);
        }
      }
      work.emplace_back(std::move(d), std::move(targets));
    }
    auto hook = pauseHook;
    // Set before unlocking, so a Flush that gets the lock meanwhile does not take the empty queue
    // for idleness.
    delivering = true;
    lk.unlock();
    for (const auto& [d, targets] : work) {
      if (d.type == Delivery::Type::Pause) {
        if (hook) hook(d.paused);
        continue;
      }
      for (const auto& r : targets) {
        if (r.initialised)
          r.onInitialised();
        else
          r.onEvent(d.event);
      }
    }
    lk.lock();
    delivering = false;
  }

#ifndef TL_NO_THREADS
  // ---- worker ----

  void Run() {
    std::unique_lock lk(mu);
    while (!stopping) {
      // Deliveries come before due jobs, so listeners hear earlier reports before later ones are
      // applied. Stopping is checked between rounds, and what is still pending then is dropped.
      if (!pending.empty()) {
        DeliverPending(lk);
        idleCv.notify_all();
        continue;
      }
      if (clock == Clock::WallClock && !jobs.empty()) {
        const double due = jobs.top().due;
        if (due <= NowLocked()) {
          Batch b;
          ApplyDue(b);
          // Queued before the unlock, so Flush cannot find the network idle between applying a job
          // and delivering its events. Hand is not needed, as the worker has itself to serve.
          for (auto& d : b.deliveries) pending.push_back(std::move(d));
          lk.unlock();
          Emit(b.traces);
          lk.lock();
          continue;
        }
        // Sleeps until the earliest job's time on the steady clock. An early or spurious wake-up
        // is harmless, since the loop examines everything again.
        workCv.wait_until(lk, start + std::chrono::duration_cast<SteadyClock::duration>(
                                          std::chrono::duration<double>(due)));
        continue;
      }
      workCv.wait(lk);
    }
  }
#endif
};

SimulatedAdNetwork::SimulatedAdNetwork(SimulatedNetworkSettings settings, Clock clock)
    : impl_(std::make_unique<Impl>(std::move(settings), clock)) {
#ifndef TL_NO_THREADS
  // Started after Impl is fully built. The raw pointer stays valid because the destructor joins
  // the thread before impl_ is released.
  impl_->worker = std::thread([impl = impl_.get()] { impl->Run(); });
#endif
}

SimulatedAdNetwork::~SimulatedAdNetwork() {
  {
    // The flag is set under the mutex; otherwise the worker could test it, miss the notification
    // and sleep for good. As join waits for the worker, the network must not be destroyed from a
    // listener.
    std::lock_guard lk(impl_->mu);
    impl_->stopping = true;
  }
#ifndef TL_NO_THREADS
  impl_->workCv.notify_all();
  impl_->idleCv.notify_all();
  impl_->worker.join();
#endif
}

void SimulatedAdNetwork::SetSdkKey(const Secret& sdkKey) {
  impl_->Locked([&](Batch& b) {
    impl_->sdkKey = sdkKey;
    // The trace gets the masked form, so the observer does not see the key.
    impl_->Call(b, "SetSdkKey", std::nullopt, "", {{"sdkKey", sdkKey.Masked()}});
  });
}

void SimulatedAdNetwork::InitializeSdk() {
  impl_->Locked([&](Batch& b) {
    if (impl_->sdkKey.Empty()) {
      impl_->Call(b, "InitializeSdk", std::nullopt, "", {{"ignored", "no SDK key set"}});
      return;
    }
    impl_->Call(b, "InitializeSdk", std::nullopt, "");
    // Readiness begins when this job is applied, not at the call; loads and view creation in
    // between are ignored, not postponed.
    impl_->Later(impl_->settings.initLatency, [impl = impl_.get()](Batch& b2) {
      impl->initialised = true;
      impl->Trace(b2, "event", "Initialised", std::nullopt, "", Json::object());
      b2.deliveries.push_back(Delivery{Delivery::Type::Initialised, {}, false});
    });
  });
}

void SimulatedAdNetwork::CreateBanner(const std::string& id, AdPosition p) {
  impl_->CreateView(AdFormat::Banner, "CreateBanner", id, p);
}
void SimulatedAdNetwork::ShowBanner(const std::string& id) {
  impl_->SetVisible(AdFormat::Banner, "ShowBanner", id, true);
}
void SimulatedAdNetwork::HideBanner(const std::string& id) {
  impl_->SetVisible(AdFormat::Banner, "HideBanner", id, false);
}
void SimulatedAdNetwork::UpdateBannerPosition(const std::string& id, AdPosition p) {
  impl_->Move(AdFormat::Banner, "UpdateBannerPosition", id, p);
}
void SimulatedAdNetwork::CreateMRec(const std::string& id, AdPosition p) {
  impl_->CreateView(AdFormat::MRec, "CreateMRec", id, p);
}
void SimulatedAdNetwork::LoadMRec(const std::string& id) {
  impl_->WithView(AdFormat::MRec, "LoadMRec", id, Json::object(), [&](Batch& b, Unit& unit) {
    if (unit.loading) {
      // Amends the trace WithView has just added for this call, so the reason appears on the call
      // itself.
      b.traces.back().details["ignored"] = "load in progress";
      return;
    }
    impl_->StartLoad(AdFormat::MRec, id);
  });
}
void SimulatedAdNetwork::ShowMRec(const std::string& id) {
  impl_->SetVisible(AdFormat::MRec, "ShowMRec", id, true);
}
void SimulatedAdNetwork::HideMRec(const std::string& id) {
  impl_->SetVisible(AdFormat::MRec, "HideMRec", id, false);
}
void SimulatedAdNetwork::UpdateMRecPosition(const std::string& id, AdPosition p) {
  impl_->Move(AdFormat::MRec, "UpdateMRecPosition", id, p);
}

void SimulatedAdNetwork::LoadInterstitial(const std::string& id) {
  impl_->LoadFullScreen(AdFormat::Interstitial, "LoadInterstitial", id);
}
bool SimulatedAdNetwork::IsInterstitialReady(const std::string& id) {
  return impl_->IsReady(AdFormat::Interstitial, "IsInterstitialReady", id);
}
void SimulatedAdNetwork::ShowInterstitial(const std::string& id) {
  impl_->ShowFullScreen(AdFormat::Interstitial, "ShowInterstitial", id);
}
void SimulatedAdNetwork::LoadRewardedAd(const std::string& id) {
  impl_->LoadFullScreen(AdFormat::Rewarded, "LoadRewardedAd", id);
}
bool SimulatedAdNetwork::IsRewardedAdReady(const std::string& id) {
  return impl_->IsReady(AdFormat::Rewarded, "IsRewardedAdReady", id);
}
bool SimulatedAdNetwork::CloseFullScreen() { return impl_->CloseFullScreen(); }

void SimulatedAdNetwork::ShowRewardedAd(const std::string& id) {
  impl_->ShowFullScreen(AdFormat::Rewarded, "ShowRewardedAd", id);
}
void SimulatedAdNetwork::LoadAppOpenAd(const std::string& id) {
  impl_->LoadFullScreen(AdFormat::AppOpen, "LoadAppOpenAd", id);
}
bool SimulatedAdNetwork::IsAppOpenAdReady(const std::string& id) {
  return impl_->IsReady(AdFormat::AppOpen, "IsAppOpenAdReady", id);
}
void SimulatedAdNetwork::ShowAppOpenAd(const std::string& id) {
  impl_->ShowFullScreen(AdFormat::AppOpen, "ShowAppOpenAd", id);
}

// Events already delivered are not replayed, so add this before the initialisation completes. Ids
// start at 1 and are not reused.
ListenerId SimulatedAdNetwork::AddInitialisedListener(std::function<void()> listener) {
  std::lock_guard lk(impl_->mu);
  const ListenerId id = impl_->nextListener++;
  Registered r;
  r.initialised = true;
  r.onInitialised = std::move(listener);
  impl_->listeners.emplace(id, std::move(r));
  return id;
}

ListenerId SimulatedAdNetwork::AddListener(AdFormat format, AdEventKind kind, AdListener listener) {
  std::lock_guard lk(impl_->mu);
  const ListenerId id = impl_->nextListener++;
  Registered r;
  r.format = format;
  r.kind = kind;
  r.onEvent = std::move(listener);
  impl_->listeners.emplace(id, std::move(r));
  return id;
}

void SimulatedAdNetwork::RemoveListener(ListenerId id) {
  std::lock_guard lk(impl_->mu);
  // Erasing an id that is not there does nothing, so removing twice is harmless.
  impl_->listeners.erase(id);
}

void SimulatedAdNetwork::ApplySettings(const nlohmann::json& changes) {
  impl_->Locked([&](Batch& b) {
    ApplyNetworkSettings(impl_->settings, changes);  // throws before anything changes
    // Naming the seed restarts the random sequence even if its value is unchanged; other changes
    // leave the sequence where it was.
    if (changes.contains("seed")) impl_->rng.seed(impl_->settings.seed);
    impl_->Call(b, "ApplySettings", std::nullopt, "", changes);
  });
}

SimulatedNetworkSettings SimulatedAdNetwork::Settings() const {
  std::lock_guard lk(impl_->mu);
  return impl_->settings;
}

void SimulatedAdNetwork::SetApplicationPauseHook(std::function<void(bool)> hook) {
  std::lock_guard lk(impl_->mu);
  // The worker copies the hook at the start of each batch, so a replacement takes effect from the
  // next one.
  impl_->pauseHook = std::move(hook);
}

void SimulatedAdNetwork::SetObserver(std::function<void(const AdTrace&)> observer) {
  // Waits for a batch being emitted on another thread, so after the return that thread no longer
  // uses the old observer.
  std::lock_guard lk(impl_->observerMu);
  impl_->observer = std::move(observer);
}

void SimulatedAdNetwork::Advance(double seconds) {
  if (impl_->clock != Clock::Manual) throw std::logic_error("SimulatedAdNetwork::Advance needs manual time");
  // Written as a negation so that NaN, which fails every comparison, is refused too.
  if (!(seconds >= 0.0))
    throw std::invalid_argument("SimulatedAdNetwork::Advance: seconds must be 0 or more");
  impl_->Locked([&](Batch& b) {
    // Time jumps in one step, then due jobs run in due order. Listeners may still be running when
    // this returns; call Flush to wait for them.
    impl_->manualNow += seconds;
    impl_->ApplyDue(b);
  });
}

void SimulatedAdNetwork::Flush() {
  Impl& m = *impl_;
#ifdef TL_NO_THREADS
  // No worker: the caller's thread applies what is due and delivers it, as often as
  // listeners schedule more reports due now. A listener's own Flush returns at once.
  std::unique_lock lk(m.mu);
  // Without this, a listener's Flush would start a second delivery inside the first.
  if (m.delivering) return;
  for (;;) {
    Batch b;
    m.ApplyDue(b);
    for (auto& d : b.deliveries) m.pending.push_back(std::move(d));
    if (!b.traces.empty()) {
      lk.unlock();
      m.Emit(b.traces);
      lk.lock();
    }
    if (m.pending.empty() || m.stopping) return;
    m.DeliverPending(lk);
  }
#else
  if (std::this_thread::get_id() == m.worker.get_id()) return;  // a listener waiting on itself
  // In manual time a listener may schedule more reports due now (a show from a handler),
  // so apply and wait again until nothing due is left.
  for (;;) {
    // Fixes the moment to wait for: a wall-clock Flush at 10.0 waits for a job due at 9.9 but not
    // for one due at 10.5, so steady new work does not hold it for ever.
    double target = 0.0;
    m.Locked([&](Batch& b) {
      target = m.NowLocked();
      if (m.clock == Clock::Manual) m.ApplyDue(b);
    });
    std::unique_lock lk(m.mu);
    const auto nothingDue = [&] { return m.jobs.empty() || m.jobs.top().due > target; };
    // Manual time must not wait here for due jobs: the worker does not apply them, so the wait
    // would not end. The loop goes round and applies them on this thread instead.
    m.idleCv.wait(lk, [&] {
      return m.stopping || (m.pending.empty() && !m.delivering && (m.clock == Clock::Manual || nothingDue()));
    });
    if (m.stopping || m.clock == Clock::WallClock || nothingDue()) return;
  }
#endif
}

double SimulatedAdNetwork::Now() const {
  std::lock_guard lk(impl_->mu);
  return impl_->NowLocked();
}

AdViewState SimulatedAdNetwork::View(AdFormat format, const std::string& adUnitId) const {
  std::lock_guard lk(impl_->mu);
  AdViewState state;
  auto it = impl_->units.find({format, adUnitId});
  // An unknown unit and a full-screen unit, which has no view, both give the default state.
  if (it == impl_->units.end() || !it->second.viewExists) return state;
  const Unit& u = it->second;
  state.exists = true;
  state.visible = u.visible;
  state.loaded = u.ad.has_value();
  state.position = u.position;
  if (u.ad) state.networkName = u.ad->networkName;
  return state;
}

std::optional<AdFormat> SimulatedAdNetwork::ShowingFullScreen() const {
  std::lock_guard lk(impl_->mu);
  // Already set between an accepted show and its Displayed event, and already empty once a close
  // is accepted.
  return impl_->showing;
}

}  // namespace tl::ads
