/*
 * Sets up the core types in one guarded step, so repeated calls do not add a second reset hook to
 * the engine.
 */
#include "game/core/CoreTypes.h"

#include "engine/frame/Engine.h"
#include "engine/scenes/Reflect.h"
#include "game/core/GameConstants.h"
#include "game/core/ScriptableCar.h"
#include "game/core/SplashManager.h"

namespace tl {

void RegisterCoreTypes() {
  RegisterOnce([] {
    Register<SplashManager>("SplashManager");
    ScriptableCar::RegisterLoader();
    Engine::OnReset([] { GameConstants::Reset(); });
  });
}

}  // namespace tl
