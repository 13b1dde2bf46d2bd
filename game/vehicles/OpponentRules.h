#pragma once
// The opponent car's driving rules as plain functions, so they can be checked
// without a scene: speed law, sideways easing, front-ray decision, lane-change yaw,
// ground check and the corner slow-down. AIFollowerController applies them.
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <optional>
#include <string_view>

namespace tl::opponent {

/// Sideways limit of the car body's local x, path units.
constexpr float kMaxSideways = 3.0f;
/// Speed at or below which braking stops acting, path units per second.
constexpr float kBrakeFloor = 2.0f;
/// Yaw of a lane change, degrees.
constexpr float kLaneYaw = 30.0f;
/// Body-to-carrier distance beyond which the body is put back on its line, path units.
constexpr float kPutBackDistance = 10.0f;
/// Body-to-carrier distance beyond which the front check crashes the car, path units.
constexpr float kFrontCrashDistance = 15.0f;
/// Length of the three front rays and of the two ground rays, world units.
constexpr float kFrontRayLength = 10.0f;
constexpr float kGroundRayLength = 0.5f;
/// Seconds off the road after which the car crashes.
constexpr float kAirtimeCrash = 4.0f;

/// One physics step of the speed law (speeds in path units per second, dt in seconds).
/// Braking stops at 2; acceleration is not clamped, so the last step may overshoot carMaxSpeed.
float SpeedStep(float carSpeed, bool stopping, float carMaxSpeed, float acclSpeed, float brakeSpeed,
                float dt);

/// Share of the way to the target line covered this step: dt × speed × steer, within 0…1.
float SteerFraction(float dt, float carSpeed, float carSteerSpeed);

/// The three front rays in the order they are tried.
enum class FrontRay { Left, Right, Centre };
/// Origin offset of a front ray from the body's position, in world axes.
glm::vec3 FrontRayOffset(FrontRay ray);
/// A hit that makes the car avoid: another car, or anything whose tag holds "Obstacle".
bool IsCarOrObstacle(std::string_view tag);

/// What the front check found: the first ray that hit anything decides.
struct FrontDecision {
  std::optional<FrontRay> avoid;  // the ray that saw a car or obstacle; none clears braking and avoidance
  int raysCast = 0;               // rays cast before the decision (later ones are skipped)
};
/// Runs the rays in order; cast(ray) returns the hit's tag, or nothing when the ray hit nothing.
template <typename Cast>
FrontDecision DecideFront(Cast&& cast) {
  FrontDecision d;
  for (FrontRay ray : {FrontRay::Left, FrontRay::Right, FrontRay::Centre}) {
    ++d.raysCast;
    std::optional<std::string_view> tag = cast(ray);
    if (!tag) continue;
    if (IsCarOrObstacle(*tag)) d.avoid = ray;
    return d;
  }
  return d;
}
/// The sideways target a ray's avoidance picks; centreSign (−1 or +1) is the coin toss of the centre ray.
float AvoidTarget(FrontRay ray, int centreSign);

/// The local rotation a step's yaw moves toward: ±30° during a lane change (sign of xDelta),
/// else level with no yaw (keeping a trace of the current tilt, below a degree).
glm::quat YawTarget(float xDelta, const glm::quat& current);

/// One ground check's outcome.
struct GroundStep {
  float timer = 0;               // seconds off the road after this step
  std::optional<bool> stopping;  // new braking request; none leaves it as it was
  bool crash = false;            // off the road for longer than 4 s
};
/// bothOnRoad: both ground rays hit "Road"; gravityOn: the body's gravity switch.
GroundStep GroundCheck(bool bothOnRoad, bool gravityOn, float timer, float dt);

/// Heading change between two yaw samples, degrees in (−180, 180].
float HeadingChange(float fromYaw, float toYaw);
/// The corner slow-down: a heading change of more than thresholdDegrees since the last
/// sample takes cut off the speed, never below the braking floor (a slower car keeps its speed).
float CornerSpeed(float carSpeed, float headingChange, float thresholdDegrees, float cut);

}  // namespace tl::opponent
