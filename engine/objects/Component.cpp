/*
 * Switches a component on and off and starts its delayed calls and routines. Names are looked up
 * in the component's registered type, and an unknown one is logged and dropped. What is found goes
 * to Scheduler with this component as owner, while World carries out enabling and disabling.
 */
#include "engine/objects/Component.h"

#include <nlohmann/json.hpp>

#include "engine/log/Log.h"
#include "engine/objects/GameObject.h"
#include "engine/objects/Registry.h"
#include "engine/objects/Scheduler.h"
#include "engine/objects/World.h"

namespace tl {

// Members not listed take their in-class defaults, so a copy has no object or type yet, is not
// awoken and sits in no update list.
Component::Component(const Component& other) : Object(other), enabled_(other.enabled_) {}

Component::~Component() = default;

nlohmann::json Component::KeptState() const { return nullptr; }
void Component::RestoreKeptState(const nlohmann::json&) {}

void Component::SetEnabled(bool on) {
  if (enabled_ == on) return;
  enabled_ = on;
  // Without an active object or before waking, only the flag changes and no hook runs here.
  if (!gameObject_ || !gameObject_->activeInHierarchy() || !awoken_) return;
  // Checking enabledCalled_ keeps OnEnable and OnDisable paired.
  if (on && !enabledCalled_) World::EnableComponent(*this);
  if (!on && enabledCalled_) World::DisableComponent(*this);
}

void Component::Invoke(std::string_view op, float seconds) {
  const OpInfo* info = type_->FindOp(op);
  if (!info) {
    Log::Error("Invoke: {} has no operation \"{}\"", type_->name, op);
    return;
  }
  Scheduler::Invoke(*this, *info, seconds);
}

void Component::CancelInvoke() { Scheduler::CancelInvoke(*this); }
void Component::CancelInvoke(std::string_view op) { Scheduler::CancelInvoke(*this, op); }
bool Component::IsInvoking(std::string_view op) const { return Scheduler::IsInvoking(*this, op); }

RoutineHandle Component::StartRoutine(std::string_view name) {
  const RoutineInfo* info = type_->FindRoutine(name);
  if (!info) {
    Log::Error("StartRoutine: {} has no routine \"{}\"", type_->name, name);
    return {};
  }
  // The component must already be attached, as gameObject_ is dereferenced unchecked. A refused
  // start returns an empty handle.
  if (!gameObject_->activeInHierarchy()) {
    Log::Error("StartRoutine: cannot start {} on inactive object {}", name, gameObject_->path());
    return {};
  }
  return Scheduler::Start(*this, info->make(*this), std::string(name));
}

RoutineHandle Component::StartRoutine(Routine routine) {
  if (!gameObject_->activeInHierarchy()) {
    Log::Error("StartRoutine: cannot start a routine on inactive object {}", gameObject_->path());
    return {};
  }
  return Scheduler::Start(*this, std::move(routine), "");
}

void Component::StopRoutine(std::string_view name) {
  // Routines started by value carry an empty name, so an empty name picks out no particular
  // routine and is ignored.
  if (!name.empty()) Scheduler::Stop(*this, name);
}
void Component::StopRoutine(RoutineHandle handle) { Scheduler::Stop(handle); }
void Component::StopAllRoutines() { Scheduler::Stop(*this); }

}  // namespace tl
