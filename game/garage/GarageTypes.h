#pragma once
namespace tl {
/// Registers the garage's component types (garage, store, upgrades). Idempotent.
void RegisterGarageTypes();
}  // namespace tl
