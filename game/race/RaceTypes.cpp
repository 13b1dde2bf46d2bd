#include "game/race/RaceTypes.h"

#include "engine/scenes/Reflect.h"
#include "game/race/CarsController1.h"
#include "game/race/GameManager1.h"
#include "game/race/RaceOpponent.h"

namespace tl {

void RegisterRaceTypes() {
  static bool done = false;
  if (done) return;
  done = true;
  Register<GameManager1>("GameManager1");
  Register<CarsController1>("CarsController1");
  Register<RaceOpponent>("RaceOpponent");
}

}  // namespace tl
