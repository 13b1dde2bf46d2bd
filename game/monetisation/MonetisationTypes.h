#pragma once
// Registers the ad components and connects the ad manager to the start-up code's link
// (Links::adManager). Idempotent; RegisterGameTypes calls it.
namespace tl {
void RegisterMonetisationTypes();
}
