#pragma once
// The arithmetic of the level-complete screen, apart from its objects so tables can test it.
#include "game/core/Saturated.h"

namespace tl::RewardRules {

/// Coins for a race place (1 = first): 110 − 10 × place.
int RewardForPlace(int place);
/// The multiplier under the marker at local x (any sign; the distance from the bar's centre counts).
int MultiplierAt(float x);
using tl::SaturatedProduct;
using tl::SaturatedSum;
/// A bar fill 0…1 as the whole percent it shows (float steps of 0.01 read as the step they are).
int PercentOf(float fill);

}  // namespace tl::RewardRules
