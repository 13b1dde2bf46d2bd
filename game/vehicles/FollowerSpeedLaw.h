#pragma once
// The player's hold-to-go speed law, one physics step at a time, free of the scene
// so the numbers can be checked on their own.

namespace tl {

/// What one step of the law reads.
struct FollowerStepInput {
  float speed = 0;           // current speed, path units per second
  float acclSpeed = 10;      // path units per second² while held
  float brakeSpeed = 50;     // path units per second² when released on the ground
  float maxCurSpeed = 50;    // top speed reached by holding
  float nosTopSpeed = 50;    // the catalogue's top speed, which NOS boosts up to (+2)
  bool held = false;         // the screen is touched this step
  bool raceRunning = false;  // gameStarted and neither failed nor finished
  bool crashed = false;      // the reset sequence owns the speed
  bool braking = false;      // off the ground
  bool nos = false;          // a boost runs
  float dt = 0.02f;          // seconds of the physics step
};

struct FollowerStep {
  float speed = 0;            // the new speed
  bool accelerating = false;  // the held branch ran (the race's start actions hang off it)
};

/// One step: accelerate while held on the ground, brake otherwise, coast off the ground,
/// leave a crashed car alone, then add the NOS jump.
inline FollowerStep FollowerSpeedLaw(const FollowerStepInput& in) {
  FollowerStep out{in.speed, false};
  float& s = out.speed;
  if (in.held && !in.crashed && !in.braking && in.raceRunning) {
    out.accelerating = true;
    // Above the top speed it falls ten times faster than it rises, so a held car settles there.
    if (s <= in.maxCurSpeed)
      s += in.acclSpeed * in.dt;
    else
      s -= 10 * in.acclSpeed * in.dt;
  } else if (!in.crashed) {
    // Not clamped in the step that crosses 0; the next one is.
    if (s <= 0)
      s = 0;
    else if (in.braking)
      s -= 0.2f * in.brakeSpeed * in.dt;
    else
      s -= in.brakeSpeed * in.dt;
  }
  // A jump per step, not a rate: a held car with NOS cruises 2 to 12 above its top speed.
  if (in.nos && s < in.nosTopSpeed + 2) s += 10;
  return out;
}

}  // namespace tl
