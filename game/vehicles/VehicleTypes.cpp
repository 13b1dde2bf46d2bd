#include "game/vehicles/VehicleTypes.h"

#include "engine/scenes/Reflect.h"
#include "game/vehicles/PathManager.h"

namespace tl {

void RegisterVehicleTypes() {
  static bool done = false;
  if (done) return;
  done = true;
  Register<PathManager>("PathManager");
}

}  // namespace tl
