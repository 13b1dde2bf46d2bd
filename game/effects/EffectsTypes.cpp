/*
 * Registers the three effect components by name, inside RegisterOnce so that calling it again does
 * not register them twice.
 */
#include "game/effects/EffectsTypes.h"

#include "engine/scenes/Reflect.h"
#include "game/effects/CameraDistanceCulling.h"
#include "game/effects/SpawnAtMouse.h"
#include "game/effects/Tunnel.h"

namespace tl {

void RegisterEffectsTypes() {
  RegisterOnce([] {
    Register<Tunnel>("Tunnel");
    Register<CameraDistanceCulling>("CameraDistanceCulling");
    Register<SpawnAtMouse>("SpawnAtMouse");
  });
}

}  // namespace tl
