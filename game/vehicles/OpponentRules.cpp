/*
 * Computes single steps of the opponent's driving from arguments alone. Nothing is kept between
 * calls, so the caller has to store the returned speed and ground timer and pass them in again.
 */
#include "game/vehicles/OpponentRules.h"

#include <algorithm>
#include <cmath>

#include "engine/objects/Transform.h"

namespace tl::opponent {

float SpeedStep(float carSpeed, bool stopping, float carMaxSpeed, float acclSpeed, float brakeSpeed,
                float dt) {
  // The floor is tested before the subtraction: from 2.5 with brakeSpeed 50 and dt 0.02 the speed
  // drops to 1.5, then stays there.
  if (stopping && carSpeed > kBrakeFloor) carSpeed -= brakeSpeed * dt;
  if (carSpeed < carMaxSpeed && !stopping) carSpeed += acclSpeed * dt;
  return carSpeed;
}

float SteerFraction(float dt, float carSpeed, float carSteerSpeed) {
  return std::clamp(dt * carSpeed * carSteerSpeed, 0.0f, 1.0f);
}

glm::vec3 FrontRayOffset(FrontRay ray) {
  switch (ray) {
    case FrontRay::Left:
      return {-0.35f, 0.2f, 1.0f};
    case FrontRay::Right:
      return {0.35f, 0.2f, 1.0f};
    case FrontRay::Centre:
      break;
  }
  return {0.0f, 0.2f, 1.0f};
}

bool IsCarOrObstacle(std::string_view tag) {
  return tag == "Car" || tag.find("Obstacle") != std::string_view::npos;
}

float AvoidTarget(FrontRay ray, int centreSign) {
  switch (ray) {
    case FrontRay::Left:
      return 0.5f;  // something ahead on the left: go right of the middle
    case FrontRay::Right:
      return -0.5f;
    case FrontRay::Centre:
      break;
  }
  return centreSign < 0 ? -1.0f : 1.0f;
}

glm::quat YawTarget(float xDelta, const glm::quat& current) {
  if (xDelta > 0) return Euler(0, kLaneYaw, 0);
  if (xDelta < 0) return Euler(0, -kLaneYaw, 0);
  // The quaternion's x and z taken as degrees: a target within a degree of level.
  return Euler(current.x, 0, current.z);
}

GroundStep GroundCheck(bool bothOnRoad, bool gravityOn, float timer, float dt) {
  GroundStep s;
  if (bothOnRoad) {
    s.stopping = false;
    return s;
  }
  // In a set-piece with gravity off the car flies on at its speed.
  if (gravityOn) s.stopping = true;
  // The timer grows even with gravity off. It restarts at 0 after a crash, and a step on the road
  // returns the default 0.
  s.timer = timer + dt;
  if (s.timer > kAirtimeCrash) {
    s.crash = true;
    s.timer = 0;
  }
  return s;
}

float HeadingChange(float fromYaw, float toYaw) {
  // fmod leaves a value between -360 and 360, so one correction is enough: from 350 to 10 gives
  // -340, which becomes 20.
  float d = std::fmod(toYaw - fromYaw, 360.0f);
  if (d > 180.0f) d -= 360.0f;
  if (d <= -180.0f) d += 360.0f;
  return d;
}

float CornerSpeed(float carSpeed, float headingChange, float thresholdDegrees, float cut) {
  if (std::abs(headingChange) <= thresholdDegrees || carSpeed <= kBrakeFloor) return carSpeed;
  return std::max(kBrakeFloor, carSpeed - cut);
}

}  // namespace tl::opponent
