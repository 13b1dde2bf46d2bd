#pragma once
// An ordered list of argument-less calls, run in order by Invoke(): calls bound by
// scene data (target, operation, optional argument) and listeners added by code.
// Invoke runs a snapshot, so calls may add or remove entries; a call whose target
// is gone is skipped.
#include <functional>
#include <vector>

#include "engine/objects/Ref.h"
#include "engine/objects/Registry.h"

namespace tl {

class EventList {
 public:
  struct Call {
    Ref<Object> target;  // a component, or a GameObject for GameObject operations
    const OpInfo* op = nullptr;
    OpArg arg;
  };

  EventList() = default;
  /// Copies keep the bound calls (listeners from code are not copied: they capture their owner).
  EventList(const EventList& o) : calls_(o.calls_) {}
  EventList& operator=(const EventList& o) {
    calls_ = o.calls_;
    listeners_.clear();
    return *this;
  }

  /// Adds a listener; returns an id for RemoveListener.
  int AddListener(std::function<void()> fn);
  void RemoveListener(int id);
  void RemoveAllListeners() { listeners_.clear(); }
  /// Adds a bound call to a registered operation of target.
  void AddCall(Object& target, const OpInfo& op, OpArg arg = {});
  /// Runs the bound calls, then the listeners; a failing call is logged and the rest still run.
  void Invoke() const;

  const std::vector<Call>& calls() const { return calls_; }
  std::vector<Call>& calls() { return calls_; }
  size_t listenerCount() const { return listeners_.size(); }

 private:
  std::vector<Call> calls_;
  std::vector<std::pair<int, std::function<void()>>> listeners_;
  int nextId_ = 1;
};

}  // namespace tl
