/*
 * Turns record values and step amounts into the text and whole numbers the garage panels show.
 */
#include "game/garage/UpgradeRules.h"

#include <fmt/format.h>

#include <cmath>

namespace tl::UpgradeRules {

int Displayed(float value, float scale) {
  const double shown = double(value) * double(scale);
  // The nudge follows the sign, so negative values are also pushed away from zero before
  // truncation.
  const double nudge = shown < 0 ? -1e-6 : 1e-6;
  return int(std::trunc(shown + nudge * std::max(1.0, std::abs(shown))));
}

std::string StepText(float amount) { return "+" + fmt::format("{}", amount); }

}  // namespace tl::UpgradeRules
