#include "game/GameTypes.h"

namespace tl {

void RegisterGameTypes() {
  static bool done = false;
  if (done) return;
  done = true;
  // Each area adds its own registration call here.
}

}  // namespace tl
