/*
 * Registers the component types that gameplay scenes are built from, by name: first the engine,
 * sound and vehicle types they use, then the race's own components.
 */
#include "game/race/RaceTypes.h"

#include "engine/camera/Camera.h"
#include "engine/physics/Physics.h"
#include "engine/platform/Platform.h"
#include "engine/render/Render.h"
#include "engine/scenes/Reflect.h"
#include "engine/ui/UI.h"
#include "game/core/SoundManager.h"
#include "game/race/CarsController1.h"
#include "game/race/ClearView.h"
#include "game/race/Completion.h"
#include "game/race/GameManager1.h"
#include "game/race/LevelPrizeManger.h"
#include "game/race/RaceOpponent.h"
#include "game/vehicles/VehicleTypes.h"

namespace tl {

void RegisterRaceTypes() {
  RegisterOnce([] {
    // What the gameplay scenes are built from besides the race itself.
    RegisterUiTypes();
    RegisterCameraTypes();
    RegisterPhysicsTypes();
    RegisterRenderTypes();
    RegisterPlatformTypes();
    RegisterSoundManagerType();
    RegisterVehicleTypes();
    // The string is the name the type is registered under; it matches the class name letter for
    // letter, odd spellings such as LevelPrizeManger included.
    Register<GameManager1>("GameManager1");
    Register<CarsController1>("CarsController1");
    Register<RaceOpponent>("RaceOpponent");
    Register<ClearView>("ClearView");
    Register<Completion>("Completion");
    Register<LevelPrizeManger>("LevelPrizeManger");
  });
}

}  // namespace tl
