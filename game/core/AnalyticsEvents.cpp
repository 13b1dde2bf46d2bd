/*
 * Forwards events to two services that are looked up again on each call, so a service installed
 * later is picked up without any set-up here. The LogGated overloads ask Ready() first; the
 * progression and design calls go straight to their service.
 */
#include "game/core/AnalyticsEvents.h"

#include "game/core/Services.h"
#include "game/core/SplashManager.h"

namespace tl::AnalyticsEvents {

bool Ready() {
  const SplashManager* splash = SplashManager::Existing();
  return splash && splash->analyticsLoaded();
}

void LogGated(std::string_view name) {
  // An event that comes too early is dropped, not queued for later.
  if (!Ready()) return;
  if (const auto& events = Services::events()) events->LogEvent(name);
}

void LogGated(std::string_view name, std::string_view parameter, std::int32_t value) {
  if (!Ready()) return;
  if (const auto& events = Services::events()) events->LogEvent(name, parameter, value);
}

void Progression(analytics::ProgressionStatus status, std::string_view name) {
  if (const auto& progression = Services::progression()) progression->AddProgressionEvent(status, name);
}

void Design(std::string_view name) {
  if (const auto& progression = Services::progression()) progression->AddDesignEvent(name);
}

void Design(std::string_view name, float value) {
  if (const auto& progression = Services::progression()) progression->AddDesignEvent(name, value);
}

}  // namespace tl::AnalyticsEvents
