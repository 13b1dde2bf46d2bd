#pragma once
namespace tl {
/// Registers the opponent car's driver (AIFollowerController) and what it is built on. Idempotent.
void RegisterOpponentTypes();
}  // namespace tl
