#pragma once
// Sending the game's analytics events. Gated events go to the event analytics
// service only while SplashManager reports it ready; progression and design events
// are never gated. Every call is a no-op when the service is not installed.
#include <cstdint>
#include <string_view>

#include "services/analytics/ProgressionAnalytics.h"

namespace tl::AnalyticsEvents {

/// True while the event analytics service is ready (SplashManager's flag; false when
/// there is no SplashManager yet — creating one here would restart the start-up).
bool Ready();
/// Event with no parameter, sent only while Ready().
void LogGated(std::string_view name);
/// Event with one integer parameter, sent only while Ready().
void LogGated(std::string_view name, std::string_view parameter, std::int32_t value);
/// Progression event (start, complete, fail) of a named stage.
void Progression(analytics::ProgressionStatus status, std::string_view name);
/// Design event without a value.
void Design(std::string_view name);
/// Design event with a value.
void Design(std::string_view name, float value);

}  // namespace tl::AnalyticsEvents
