#include "game/race/OpponentTypes.h"

#include "engine/physics/Physics.h"
#include "engine/render/Render.h"
#include "engine/scenes/Reflect.h"
#include "engine/ui/UI.h"
#include "game/race/AIFollowerController.h"
#include "game/vehicles/VehicleTypes.h"

namespace tl {

void RegisterOpponentTypes() {
  RegisterOnce([] {
    // An opponent template uses bodies, colliders, particles, a 3D label and a path mover.
    RegisterPhysicsTypes();
    RegisterRenderTypes();
    RegisterUiTypes();
    RegisterVehicleTypes();
    Register<AIFollowerController>("AIFollowerController");
  });
}

}  // namespace tl
