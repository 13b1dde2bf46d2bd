#pragma once
// The arithmetic of the garage panels, apart from any scene: stage sizes, step prices
// and the whole numbers the panels show.
#include <string>

namespace tl::UpgradeRules {

/// Steps each value can take in stage `stage` (a car's numberOfCustomizationsDone).
constexpr int StepsInStage(int stage) { return 2 * stage + 2; }
/// Coins for a value's next step after `earlier` steps of it in this stage.
constexpr int StepPrice(int earlier) { return earlier * 10 + 50; }
/// Coins for every step of all three values in stage `stage`.
constexpr int StageCost(int stage) {
  int one = 0;
  for (int k = 0; k < StepsInStage(stage); ++k) one += StepPrice(k);
  return 3 * one;
}

/// The whole number a panel shows for a record value at a display scale (truncated
/// toward zero). Values built from steps of amount ÷ scale land a hair under the
/// whole number in float (1 + 6 × 0.01 is 1.0599998), so a millionth of the shown
/// value is forgiven before truncating.
int Displayed(float value, float scale);
/// The step label: "+" and the amount in its shortest decimal form ("+2", "+1.5").
std::string StepText(float amount);

}  // namespace tl::UpgradeRules
