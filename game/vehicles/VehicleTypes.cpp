/*
 * Binds the path, mover and speed controller classes to string names, once per run.
 */
#include "game/vehicles/VehicleTypes.h"

#include "engine/scenes/Reflect.h"
#include "engine/tween/Tween.h"
#include "game/vehicles/FollowerController.h"
#include "game/vehicles/PathManager.h"
#include "game/vehicles/splineMove.h"

namespace tl {

void RegisterVehicleTypes() {
  RegisterOnce([] {
    // splineMove declares fields of tween types such as Ease and PathType.
    RegisterTweenTypes();
    Register<PathManager>("PathManager");
    Register<splineMove>("splineMove");
    Register<FollowerController>("FollowerController");
  });
}

}  // namespace tl
