#include "game/race/CameraTrigger.h"

#include <string>

#include "engine/camera/VirtualCamera.h"
#include "engine/objects/GameObject.h"
#include "engine/physics/Physics.h"
#include "engine/scenes/Reflect.h"
#include "engine/time/Random.h"
#include "engine/time/Time.h"
#include "game/race/GameManager1.h"
#include "game/race/PlayerMove.h"
#include "game/vehicles/FollowerController.h"

namespace tl {

namespace {

// What the operations need on the car and the cameras; the scene data must provide it,
// and a gap is a clear error rather than a crash.
template <typename T>
T& Need(GameObject& obj) {
  T* c = obj.GetComponent<T>();
  if (!c) throw MissingReference("missing reference: \"" + obj.path() + "\" has no " + TypeName<T>());
  return *c;
}

// The body has to stay the carrier's first child, since it is found by index.
GameObject& PlayerBody() { return GameManager1::inst->Player->transform().GetChild(0).gameObject(); }

FollowerController& ControllerOf(GameObject& car) { return *Need<PlayerMove>(car).controller; }

// Gravity off for a set-piece. The body is carried through the span by its carrier; its own
// motion stops too, or a fall it was in (a car just put back, landing on the ramp) would sink it
// all the way, under the landing road and under the trigger that brings gravity back.
void Float(GameObject& car) {
  Rigidbody& rb = Need<Rigidbody>(car);
  rb.useGravity = false;
  rb.SetVelocity(glm::vec3(0));
  rb.SetAngularVelocity(glm::vec3(0));
}

// A floor of 20 lifts a speed of 12 to 20 and leaves 35 alone.
void SpeedFloor(GameObject& car, float floor) {
  FollowerController& c = ControllerOf(car);
  if (c.speed < floor) c.speed = floor;
}

}  // namespace

void CameraTrigger::CameraEffect() {
  playerCar = &PlayerBody();
  GameObject& car = *playerCar;
  Float(car);
  SpeedFloor(car, 20);
  // The last camera of two or more is never drawn.
  const int count = int(vCams.size());
  vCamIndex = count > 1 ? Random::Range(0, count - 1) : 0;
  GameObject& cam = *vCams.at(size_t(vCamIndex));
  Need<VirtualCamera>(cam).lookAt = &car.transform();
  GameManager1::inst->StopCameraFollow();
  cam.SetActive(true);
  Need<PlayerMove>(car).SetFlyingWings(true);
  Time::SetTimeScale(0.5f);
  Invoke("StratMainCamera", 1);
}

void CameraTrigger::StratMainCamera() {
  Time::SetTimeScale(1);
  for (const Ref<GameObject>& cam : vCams)
    if (cam) cam->SetActive(false);
  GameManager1::inst->StartCameraFollow();
  Need<PlayerMove>(*playerCar).SetFlyingWings(false);
}

void CameraTrigger::ChangeVirtualCam(GameObject* targetVCam) {
  if (!targetVCam)
    throw MissingReference("missing reference: ChangeVirtualCam needs a virtual camera object");
  GameManager1& gm = *GameManager1::inst;
  gm.StopCameraFollow();
  playerCar = &PlayerBody();
  Need<VirtualCamera>(*targetVCam).lookAt = &playerCar->transform();
  // Set between the stop and the start, so that following resumes with the new camera.
  gm.camVirtual = targetVCam;
  gm.StartCameraFollow();
}

void CameraTrigger::SetGravity(bool playerGravity) {
  GameObject& car = *playerCar;
  if (playerGravity) {
    Need<Rigidbody>(car).useGravity = true;
  } else {
    Float(car);
    SpeedFloor(car, 20);
  }
  car.transform().SetLocalRotation(glm::quat(1, 0, 0, 0));
}

void CameraTrigger::SetSpeed(float speed) { SpeedFloor(*playerCar, speed); }

void CameraTrigger::ResetTrigger() { Need<Rigidbody>(*playerCar).useGravity = true; }

void CameraTrigger::StartAirPlan() {}

void CameraTrigger::Reflect(TypeBuilder<CameraTrigger>& t) {
  t.Field("onTriggerEnter", &CameraTrigger::onTriggerEnter)
      .Field("vCams", &CameraTrigger::vCams)
      .Field("vCamIndex", &CameraTrigger::vCamIndex)
      .Op("CameraEffect", &CameraTrigger::CameraEffect)
      .Op("StratMainCamera", &CameraTrigger::StratMainCamera)
      .Op("ChangeVirtualCam", &CameraTrigger::ChangeVirtualCam)
      .Op("SetGravity", &CameraTrigger::SetGravity)
      .Op("SetSpeed", &CameraTrigger::SetSpeed)
      .Op("ResetTrigger", &CameraTrigger::ResetTrigger)
      .Op("StartAirPlan", &CameraTrigger::StartAirPlan);
}

}  // namespace tl
