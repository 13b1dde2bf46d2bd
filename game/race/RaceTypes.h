#pragma once
namespace tl {
/// Registers the race components (level manager and HUD, roster, opponent car, reward panel, prize box).
/// Idempotent.
void RegisterRaceTypes();
}  // namespace tl
