#pragma once
namespace tl {
/// Registers the scenery effects (Tunnel, CameraDistanceCulling, SpawnAtMouse). Idempotent.
void RegisterEffectsTypes();
}  // namespace tl
