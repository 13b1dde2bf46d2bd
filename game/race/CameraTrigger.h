#pragma once
// A set-piece trigger volume. It detects nothing itself: when the player's car body
// enters a volume tagged "CameraTrigger" or "ResetCameraTrigger" the car raises
// onTriggerEnter, and the scene data of that list picks the operations below (camera
// shot, slowed time, gravity, speed floors). They act on the car through playerCar.
#include <vector>

#include "engine/objects/Component.h"
#include "engine/objects/EventList.h"
#include "engine/objects/Ref.h"

namespace tl {

class GameObject;
class PlayerMove;
template <typename T>
class TypeBuilder;

class CameraTrigger : public Component {
 public:
  /// The player's car body, shared by every camera trigger; set by the car on entering a
  /// trigger and by CameraEffect / ChangeVirtualCam.
  static inline Ref<GameObject> playerCar;

  EventList onTriggerEnter;            // raised by the player's car body on entering
  std::vector<Ref<GameObject>> vCams;  // the set-piece's virtual cameras, normally hidden
  int vCamIndex = 0;                   // camera of the last CameraEffect

  /// Set-piece shot: gravity off, speed at least 20, a random camera (never the last of
  /// two or more) looking at the car, wings out, time scale 0.5; ends after 1 s of game time.
  void CameraEffect();
  /// Ends the shot: time scale 1, set-piece cameras hidden, race camera back, wings folded.
  void StratMainCamera();
  /// Makes targetVCam the race camera for the rest of the level.
  void ChangeVirtualCam(GameObject* targetVCam);
  /// Gravity on or off for the car (off raises the speed to at least 20); levels the car.
  void SetGravity(bool playerGravity);
  /// Raises the car's speed to `speed` (path units per second) if it is lower.
  void SetSpeed(float speed);
  /// Gravity back on for the car.
  void ResetTrigger();
  /// Kept for scene data that binds it; does nothing.
  void StartAirPlan();

  static void Reflect(TypeBuilder<CameraTrigger>& t);
};

}  // namespace tl
