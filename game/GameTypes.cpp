#include "game/GameTypes.h"

#include "game/core/CoreTypes.h"
#include "game/core/SoundManager.h"
#include "game/monetisation/MonetisationTypes.h"
#include "game/race/RaceTypes.h"
#include "game/vehicles/OpponentTypes.h"
#include "game/vehicles/PlayerMove.h"
#include "game/vehicles/VehicleTypes.h"

namespace tl {

void RegisterGameTypes() {
  static bool done = false;
  if (done) return;
  done = true;
  // Each area adds its own registration call here.
  RegisterCoreTypes();
  RegisterSoundManagerType();
  RegisterMonetisationTypes();
  RegisterVehicleTypes();
  RegisterRaceTypes();
  RegisterPlayerTypes();
  RegisterOpponentTypes();
}

}  // namespace tl
