#pragma once
namespace tl {
/// Registers the race components (level manager and HUD, roster, opponent car). Idempotent.
void RegisterRaceTypes();
}  // namespace tl
