/*
 * Gathers the registration of the engine modules and the game's areas into one call. The body runs
 * inside RegisterOnce, so front-ends and tests can each call it without registering twice. Engine
 * modules come first, then the game's own types; a new area needs its registration call added to
 * this list.
 */
#include "game/GameTypes.h"

#include "engine/audio/AudioSource.h"
#include "engine/camera/Camera.h"
#include "engine/physics/Physics.h"
#include "engine/platform/Platform.h"
#include "engine/render/Render.h"
#include "engine/scenes/Reflect.h"
#include "engine/tween/Tween.h"
#include "engine/ui/UI.h"
#include "game/core/CoreTypes.h"
#include "game/core/Services.h"
#include "game/core/SoundManager.h"
#include "game/garage/GarageTypes.h"
#include "game/monetisation/MonetisationTypes.h"
#include "game/race/OpponentTypes.h"
#include "game/race/PlayerMove.h"
#include "game/race/RaceTypes.h"
#include "game/race/TrackBuilder.h"
#include "game/vehicles/VehicleTypes.h"

namespace tl {

void RegisterGameTypes() {
  RegisterOnce([] {
    // Engine modules the scenes use.
    RegisterAudioTypes();
    RegisterCameraTypes();
    RegisterPhysicsTypes();
    // Physics gets the main camera's ray as a function pointer, so it asks for the ray through
    // this hook.
    Physics::SetPointerRay(&Camera::MainPointerRay);  // colliders under the pointer get OnMouseDrag
    RegisterRenderTypes();
    RegisterUiTypes();
    RegisterPlatformTypes();
    RegisterTweenTypes();
    // The game, area by area.
    RegisterCoreTypes();
    RegisterSoundManagerType();
    RegisterMonetisationTypes();
    RegisterVehicleTypes();
    RegisterRaceTypes();
    RegisterTrackTypes();
    RegisterPlayerTypes();
    RegisterOpponentTypes();
    RegisterGarageTypes();
  });
}

}  // namespace tl
