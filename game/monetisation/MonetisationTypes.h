#pragma once
// Registers the ad components. Idempotent; RegisterGameTypes calls it.
namespace tl {
void RegisterMonetisationTypes();
}
