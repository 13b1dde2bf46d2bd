#pragma once
namespace tl {
/// Registers the game-core component types and the car catalogue loader, and makes
/// Engine::Reset put GameConstants back to its initial values. Idempotent.
void RegisterCoreTypes();
}  // namespace tl
