#include "game/core/Services.h"

namespace tl {
namespace {
struct Held {
  std::shared_ptr<analytics::EventAnalytics> events;
  std::shared_ptr<analytics::ProgressionAnalytics> progression;
  std::shared_ptr<analytics::CrashReporter> crashes;
};
Held& State() {
  static Held h;
  return h;
}
}  // namespace

void Services::Install(std::shared_ptr<analytics::EventAnalytics> events,
                       std::shared_ptr<analytics::ProgressionAnalytics> progression,
                       std::shared_ptr<analytics::CrashReporter> crashes) {
  State() = Held{std::move(events), std::move(progression), std::move(crashes)};
}

void Services::Clear() { State() = Held{}; }

const std::shared_ptr<analytics::EventAnalytics>& Services::events() { return State().events; }
const std::shared_ptr<analytics::ProgressionAnalytics>& Services::progression() {
  return State().progression;
}
const std::shared_ptr<analytics::CrashReporter>& Services::crashes() { return State().crashes; }

}  // namespace tl
