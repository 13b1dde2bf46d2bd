/*
 * Stores bound calls and code listeners, and runs them in order with each failure contained.
 */
#include "engine/objects/EventList.h"

#include "engine/log/Log.h"

namespace tl {

int EventList::AddListener(std::function<void()> fn) {
  // Ids are not reused, even after RemoveAllListeners, so an old id cannot remove a newer
  // listener.
  int id = nextId_++;
  listeners_.emplace_back(id, std::move(fn));
  return id;
}

void EventList::RemoveListener(int id) {
  std::erase_if(listeners_, [id](auto& p) { return p.first == id; });
}

void EventList::AddCall(Object& target, const OpInfo& op, OpArg arg) {
  // Only the address of op is kept, so it must outlive this list.
  calls_.push_back({Ref<Object>(&target), &op, std::move(arg)});
}

void EventList::Invoke() const {
  const auto calls = calls_;
  const auto listeners = listeners_;
  for (const Call& c : calls) {
    // Resolved just before the call, because an earlier call may have destroyed the target.
    Object* t = c.target.get();
    if (!t || !c.op) continue;
    try {
      c.op->call(*t, c.arg);
    } catch (const std::exception& e) {
      Log::Error("event call {} failed: {}", c.op->name, e.what());
    }
  }
  for (const auto& [id, fn] : listeners) {
    try {
      fn();
    } catch (const std::exception& e) {
      Log::Error("event listener failed: {}", e.what());
    }
  }
}

}  // namespace tl
