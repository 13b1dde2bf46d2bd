/*
 * Registers the components a garage scene can hold. The engine's UI, camera, physics, render and
 * tween types come first, then the garage's own, all in one RegisterOnce call so that repeated
 * calls add nothing.
 */
#include "game/garage/GarageTypes.h"

#include "engine/camera/Camera.h"
#include "engine/physics/Physics.h"
#include "engine/render/Render.h"
#include "engine/scenes/Reflect.h"
#include "engine/tween/Tween.h"
#include "engine/ui/UI.h"
#include "game/garage/GarageManager.h"
#include "game/garage/StoreManager.h"
#include "game/garage/UpgradeCar.h"

namespace tl {

void RegisterGarageTypes() {
  RegisterOnce([] {
    // What the garage scene is built from besides its own components.
    RegisterUiTypes();
    RegisterCameraTypes();
    RegisterPhysicsTypes();
    RegisterRenderTypes();
    RegisterTweenTypes();
    Register<GarageManager>("GarageManager");
    Register<GarageMainManager>("GarageMainManager");
    Register<ObjectDrag_Rotate>("ObjectDrag_Rotate");
    Register<ButtonScript>("ButtonScript");
    Register<StoreManager>("StoreManager");
    Register<UpgradeCar>("UpgradeCar");
    // Implemented in UpgradeCar.cpp, next to the panel whose catalogue lookup it shares.
    Register<CarProperties>("CarProperties");
  });
}

}  // namespace tl
