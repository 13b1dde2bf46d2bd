#pragma once
// Engine-internal: delayed calls and timed routines of components, run at step 6 of
// the frame in game time. Game code reaches them through Component::Invoke and
// Component::StartRoutine.
#include <string>
#include <string_view>
#include <vector>

#include "engine/objects/Ref.h"
#include "engine/time/Routine.h"

namespace tl {

class Component;
struct OpInfo;

class Scheduler {
 public:
  /// Runs op on c after seconds of game time (kept while c's object is inactive).
  static void Invoke(Component& c, const OpInfo& op, float seconds);
  /// Cancels c's delayed calls of op, or all of them when op is empty.
  static void CancelInvoke(const Component& c, std::string_view op = {});
  static bool IsInvoking(const Component& c, std::string_view op);

  /// Takes a routine over and runs it at once up to its first wait.
  static RoutineHandle Start(Component& owner, Routine routine, std::string name);
  static void Stop(RoutineHandle h);
  /// Stops c's routines with this name, or all of c's when name is empty.
  static void Stop(const Component& c, std::string_view name = {});
  /// A delayed call waiting: its component, operation and due game time.
  struct Pending {
    const Component* owner;
    const OpInfo* op;
    double due;
  };
  /// The delayed calls waiting, in the order they were asked for.
  static std::vector<Pending> PendingCalls();
  /// Runs op on c at game time `due` (a replay putting back the calls its recording started with).
  static void InvokeAt(Component& c, const OpInfo& op, double due);
  /// Routines of c still running.
  static size_t RoutineCountOf(const Component& c);
  /// Routines still running (tests and benchmarks).
  static size_t RoutineCount();
  static bool IsRunning(RoutineHandle h);

  /// Step 6 of the frame: due delayed calls, then routines whose wait is over.
  static void Tick();
  /// Drops everything (Engine::Reset).
  static void Clear();
};

}  // namespace tl
