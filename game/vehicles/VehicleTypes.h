#pragma once
namespace tl {
/// Registers the vehicle components (path containers, path mover, follower controller). Idempotent.
void RegisterVehicleTypes();
}  // namespace tl
