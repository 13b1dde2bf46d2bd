/*
 * Drives the player's car once per physics step. FixedUpdate gathers the touch, the race flags and
 * the car's state into a FollowerStepInput, lets FollowerSpeedLaw compute the new speed, and
 * passes that to the path mover, the level's HUD and GameConstants::carSpeed. Start must have
 * fetched the path mover before the first step, and a level manager must be registered by then,
 * because Level throws without one.
 */
#include "game/vehicles/FollowerController.h"

#include "engine/input/Input.h"
#include "engine/objects/GameObject.h"
#include "engine/scenes/Reflect.h"
#include "engine/time/Time.h"
#include "game/core/ComponentLink.h"
#include "game/core/GameConstants.h"
#include "game/core/ScriptableCar.h"
#include "game/core/SoundManager.h"
#include "game/vehicles/splineMove.h"

namespace tl {

namespace {
ComponentLink<FollowerLevel> g_level;
}  // namespace

void FollowerController::SetLevel(Component* owner, FollowerLevel* level) { g_level.Set(owner, level); }
FollowerLevel* FollowerController::level() { return g_level.get(); }

FollowerLevel& FollowerController::Level() const {
  FollowerLevel* l = level();
  if (!l) throw MissingReference("missing reference: no level manager is registered for the player's car");
  return *l;
}

// Copies the catalogue values, so a later change to the record reaches these fields only through
// another Reset. speed, nos and maxPathLength keep their values.
void FollowerController::Reset() {
  const CarAttributes& car = Level().followedCar();
  acclSpeed = car.carCurAcc;
  maxCurSpeed = car.carCurSpeed;
  steerSpeed = car.carCurHandling;
  brakeSpeed = car.carCurBrake;
  crashed = false;
  braking = false;
  onceStarted = false;
  Transform& body = transform().GetChild(0);
  body.SetLocalPosition(glm::vec3(0));
  body.SetLocalRotation(glm::quat(1, 0, 0, 0));
}

void FollowerController::Start() {
  spline = GetComponent<splineMove>();
  spline->StartMove();
}

void FollowerController::FixedUpdate() {
  if (GameConstants::gameFinished) return;
  // Runs before ChangeSpeed, so the distance is added up with the speed the mover was given in the
  // previous step.
  spline->UpdateTravelledDistance();

  FollowerStepInput in;
  in.speed = speed;
  in.acclSpeed = acclSpeed;
  in.brakeSpeed = brakeSpeed;
  in.maxCurSpeed = maxCurSpeed;
  in.held = Input::PointerHeld();
  in.raceRunning = GameConstants::gameStarted && !GameConstants::gameFailed;
  in.crashed = crashed;
  in.braking = braking;
  in.nos = nos;
  in.dt = Time::fixedDeltaTime();
  // The catalogue is read only when NOS can use it, so a step without a boost needs no level.
  if (nos) in.nosTopSpeed = Level().followedCar().carCurSpeed;

  // The start actions run before the step's speed change, on the level's first held step.
  const bool accelerating = in.held && !crashed && !braking && in.raceRunning;
  // The condition repeats the held branch of FollowerSpeedLaw, so both must change together.
  // onceStarted is set last: if Level throws, the next held step tries again.
  if (accelerating && !onceStarted) {
    FollowerLevel& level = Level();
    SoundManager::Instance->PlayMusic(level.raceBgMusic());
    level.LevelStarted(maxPathLength);
    onceStarted = true;
  }
  speed = FollowerSpeedLaw(in).speed;

  spline->ChangeSpeed(speed);
  FollowerLevel& level = Level();
  // The bar is full at 1.2 times the top speed. With maxCurSpeed 50 that is 60, so cruising at 50
  // fills it to about 0.83.
  level.SetSpeedBarFill(speed / (maxCurSpeed + maxCurSpeed / 5));
  level.SetProgress(spline->distTravelled);
  GameConstants::carSpeed = speed;
}

void FollowerController::Reflect(TypeBuilder<FollowerController>& t) {
  t.Field("spline", &FollowerController::spline)
      .Field("acclSpeed", &FollowerController::acclSpeed)
      .Field("brakeSpeed", &FollowerController::brakeSpeed)
      .Field("speed", &FollowerController::speed)
      .Field("maxCurSpeed", &FollowerController::maxCurSpeed)
      .Field("steerSpeed", &FollowerController::steerSpeed)
      .Field("crashed", &FollowerController::crashed)
      .Field("braking", &FollowerController::braking)
      .Field("onceStarted", &FollowerController::onceStarted)
      .Field("maxPathLength", &FollowerController::maxPathLength)
      .Field("nos", &FollowerController::nos)
      .Op("Reset", &FollowerController::Reset)
      .Op("ApplyBrake", &FollowerController::ApplyBrake)
      .Op("ReleaseBrake", &FollowerController::ReleaseBrake);
}

}  // namespace tl
