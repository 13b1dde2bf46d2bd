/*
 * Keeps two global lists, delayed calls and coroutine entries, and advances both in Tick. Owners
 * are held by Ref, so a call whose component is gone is skipped and a routine whose component is
 * gone is killed. Stopping a routine only marks its entry dead; the entry stays in the list until
 * the end of Tick, so routines can start and stop others while the list is being walked.
 */
#include "engine/objects/Scheduler.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/log/Log.h"
#include "engine/objects/GameObject.h"
#include "engine/time/Time.h"

namespace tl {
namespace {

// Absorbs rounding in the clock: a call due at 2.0 already runs at 1.99999995.
constexpr double kTimeEps = 1e-7;

struct DelayedCall {
  double due;
  // Rises with each request and breaks ties between calls due at the same time.
  unsigned long long seq;
  Ref<Component> owner;
  // Not owned: the OpInfo must outlive the waiting call.
  const OpInfo* op;
};

struct RoutineEntry {
  unsigned long long id;
  Routine::Handle h;
  Ref<Component> owner;
  // Compared by address, never dereferenced.
  const Component* ownerPtr;  // for lookups after the owner is gone
  std::string name;
  bool running = false;
  bool dead = false;
};

std::vector<DelayedCall> g_calls;
std::vector<std::unique_ptr<RoutineEntry>> g_routines;
unsigned long long g_seq = 0;
unsigned long long g_nextRoutine = 1;

std::string Describe(const Component* c) {
  if (!c) return "(gone)";
  return c->typeInfo().name + " on " + c->gameObject().path();
}

// A coroutine may only be destroyed while suspended, so one that is running is just marked dead
// here and Resume destroys it once control comes back. Clearing the handle prevents a second
// destroy.
void Kill(RoutineEntry& e) {
  if (e.dead) return;
  e.dead = true;
  if (!e.running && e.h) {
    e.h.destroy();
    e.h = {};
  }
}

// Resumes one routine; returns false when it ended.
void Resume(RoutineEntry& e) {
  e.running = true;
  // The finished wait is cleared before the coroutine runs, because it may set its next one before
  // it suspends again.
  e.h.promise().wait = {};
  e.h.resume();
  e.running = false;
  if (e.h.promise().error) {
    try {
      std::rethrow_exception(e.h.promise().error);
    } catch (const std::exception& ex) {
      Log::Error("routine {} of {} failed: {}", e.name, Describe(e.owner.get()), ex.what());
    } catch (...) {
      Log::Error("routine {} of {} failed", e.name, Describe(e.owner.get()));
    }
    e.h.promise().error = nullptr;
    Kill(e);
    return;
  }
  if (e.dead || e.h.done()) {
    // A routine stopped during its own run is already dead, and Kill would return at its first
    // check. Resetting the flag lets Kill destroy the coroutine now that running is false.
    e.dead = false;
    Kill(e);
  }
}

bool Ready(const WaitState& w) {
  switch (w.kind) {
    case WaitState::Kind::None:
      return true;
    case WaitState::Kind::GameTime:
      return Time::timeAsDouble() + kTimeEps >= w.until;
    case WaitState::Kind::RealTime:
      return double(Time::unscaledTime()) + kTimeEps >= w.until;
    case WaitState::Kind::NextFrame:
      // Strictly greater, so a wait holding frame 10 ends in frame 11.
      return Time::frameCount() > w.frame;
    case WaitState::Kind::Until:
      // A missing predicate counts as fulfilled, so the routine is not stuck forever.
      return !w.predicate || w.predicate();
  }
  return true;
}

}  // namespace

void Scheduler::Invoke(Component& c, const OpInfo& op, float seconds) {
  // Negative delays count as zero.
  g_calls.push_back(
      {Time::timeAsDouble() + double(std::max(0.0f, seconds)), g_seq++, Ref<Component>(&c), &op});
}

std::vector<Scheduler::Pending> Scheduler::PendingCalls() {
  std::vector<const DelayedCall*> live;
  for (const DelayedCall& d : g_calls)
    if (d.owner) live.push_back(&d);
  std::sort(live.begin(), live.end(), [](auto* a, auto* b) { return a->seq < b->seq; });
  std::vector<Pending> out;
  for (const DelayedCall* d : live) out.push_back({d->owner.get(), d->op, d->due});
  return out;
}

// Takes an absolute time; one already past runs at the next Tick. Each call gets a new seq, so
// putting calls back in PendingCalls order keeps their order among equal due times.
void Scheduler::InvokeAt(Component& c, const OpInfo& op, double due) {
  g_calls.push_back({due, g_seq++, Ref<Component>(&c), &op});
}

size_t Scheduler::RoutineCountOf(const Component& c) {
  return size_t(std::count_if(g_routines.begin(), g_routines.end(),
                              [&](const auto& e) { return !e->dead && e->ownerPtr == &c; }));
}

void Scheduler::CancelInvoke(const Component& c, std::string_view op) {
  std::erase_if(
      g_calls, [&](const DelayedCall& d) { return d.owner.get() == &c && (op.empty() || d.op->name == op); });
}

bool Scheduler::IsInvoking(const Component& c, std::string_view op) {
  return std::any_of(g_calls.begin(), g_calls.end(), [&](const DelayedCall& d) {
    return d.owner.get() == &c && (op.empty() || d.op->name == op);
  });
}

// Returns an empty handle for an empty routine. The routine may finish inside this call, in which
// case IsRunning is false for the returned handle.
RoutineHandle Scheduler::Start(Component& owner, Routine routine, std::string name) {
  Routine::Handle h = routine.Release();
  if (!h) return {};
  auto e = std::make_unique<RoutineEntry>();
  e->id = g_nextRoutine++;
  e->h = h;
  e->owner = Ref<Component>(&owner);
  e->ownerPtr = &owner;
  e->name = std::move(name);
  RoutineEntry& ref = *e;
  g_routines.push_back(std::move(e));
  RoutineHandle handle{ref.id};
  Resume(ref);  // g_routines may grow meanwhile; entries are stable
  return handle;
}

void Scheduler::Stop(RoutineHandle h) {
  for (auto& e : g_routines)
    if (e->id == h.id) Kill(*e);
}

void Scheduler::Stop(const Component& c, std::string_view name) {
  for (auto& e : g_routines)
    if (e->ownerPtr == &c && (name.empty() || e->name == name)) Kill(*e);
}

size_t Scheduler::RoutineCount() {
  return size_t(std::count_if(g_routines.begin(), g_routines.end(), [](auto& e) { return !e->dead; }));
}

bool Scheduler::IsRunning(RoutineHandle h) {
  return std::any_of(g_routines.begin(), g_routines.end(),
                     [&](auto& e) { return e->id == h.id && !e->dead; });
}

void Scheduler::Tick() {
  // Delayed calls that are due, in due-time order; ones added meanwhile wait a frame.
  const double now = Time::timeAsDouble() + kTimeEps;
  std::vector<DelayedCall> due;
  for (auto& d : g_calls)
    if (d.due <= now) due.push_back(d);
  if (!due.empty()) {
    // Due calls are copied out and removed before the first one runs, so an operation can add or
    // cancel calls without disturbing this loop.
    std::erase_if(g_calls, [now](const DelayedCall& d) { return d.due <= now; });
    std::sort(due.begin(), due.end(),
              [](auto& a, auto& b) { return a.due != b.due ? a.due < b.due : a.seq < b.seq; });
    for (auto& d : due) {
      // Resolved just before the call, since an earlier call in this loop may have destroyed the
      // owner.
      Component* c = d.owner.get();
      if (!c) continue;
      try {
        d.op->call(*c, {});
      } catch (const std::exception& e) {
        Log::Error("delayed call {} of {} failed: {}", d.op->name, Describe(c), e.what());
      }
    }
  }

  // The count is fixed first: routines started during the loop have already run to their first
  // wait and are not looked at again this Tick. Access is by index because a start can reallocate
  // the vector.
  const size_t n = g_routines.size();
  for (size_t i = 0; i < n; ++i) {
    RoutineEntry& e = *g_routines[i];
    if (e.dead) continue;
    if (!e.owner) {
      Kill(e);
      continue;
    }
    if (!Ready(e.h.promise().wait)) continue;
    Resume(e);
  }
  std::erase_if(g_routines, [](auto& e) { return e->dead && !e->running; });
}

void Scheduler::Clear() {
  g_calls.clear();
  // Dropping an entry does not destroy its coroutine, so each is killed before the list is
  // emptied.
  for (auto& e : g_routines) Kill(*e);
  g_routines.clear();
}

}  // namespace tl
