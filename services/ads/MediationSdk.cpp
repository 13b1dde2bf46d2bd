/*
 * Maps ad formats and event kinds to their text names, checks stored position numbers, and masks
 * secrets for logs; the functions keep no state.
 */
#include "services/ads/MediationSdk.h"

#include <fmt/format.h>

namespace tl::ads {

// These names are also setting keys: FormatByName compares against them, so changing one changes
// what a settings file may contain.
std::string_view FormatName(AdFormat format) {
  switch (format) {
    case AdFormat::Banner:
      return "banner";
    case AdFormat::MRec:
      return "mrec";
    case AdFormat::Interstitial:
      return "interstitial";
    case AdFormat::Rewarded:
      return "rewarded";
    case AdFormat::AppOpen:
      return "appOpen";
  }
  return "unknown";
}

std::optional<AdPosition> PositionFromNumber(int number) {
  // The range matches the gapless values of AdPosition, so the cast yields a named position; -1
  // and 9 give none.
  if (number < 0 || number > 8) return std::nullopt;
  return static_cast<AdPosition>(number);
}

std::string_view EventName(AdEventKind kind) {
  switch (kind) {
    case AdEventKind::Loaded:
      return "Loaded";
    case AdEventKind::LoadFailed:
      return "LoadFailed";
    case AdEventKind::Displayed:
      return "Displayed";
    case AdEventKind::DisplayFailed:
      return "DisplayFailed";
    case AdEventKind::Clicked:
      return "Clicked";
    case AdEventKind::Hidden:
      return "Hidden";
    case AdEventKind::RevenuePaid:
      return "RevenuePaid";
    case AdEventKind::ReceivedReward:
      return "ReceivedReward";
    case AdEventKind::Expanded:
      return "Expanded";
    case AdEventKind::Collapsed:
      return "Collapsed";
  }
  // Reached only by a number cast to the enum that matches no enumerator.
  return "unknown";
}

std::string MaskSecret(std::string_view secret) {
  // Only the length: any characters of the key would narrow it down for whoever reads the log.
  return fmt::format("****({} chars)", secret.size());
}

}  // namespace tl::ads
