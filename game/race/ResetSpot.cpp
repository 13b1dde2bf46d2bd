// The rules of a crashed car's reset spot: drivable from a standstill, clear of other cars.
#include "game/race/ResetSpot.h"

#include <algorithm>
#include <cmath>

#include "game/race/Track.h"

namespace tl::reset {

float RunUp(float speed, float accl) {
  // Accelerating from rest covers v² / 2a; a quarter more for the whole steps of the law.
  const float a = std::max(accl, 0.5f);
  return 1.25f * speed * speed / (2 * a) + kCarReach;
}

bool DrivableFrom(const Track& t, float s, float accl) {
  for (const TrackFeature& f : t.features) {
    const bool noRoad = f.type == "gap" || (f.type == "flight" && f.gap);
    if (!noRoad) continue;
    // A flight's start trigger lifts the car and gives it its speed; a gap needs the speed.
    const float before = f.type == "gap" ? RunUp(f.speed, accl) : kCarReach + kFlightStartDepth;
    if (s > f.at - before && s < f.at + f.length + kCarReach) return false;
  }
  return true;
}

bool ClearOf(const glm::vec3& spot, const glm::vec3& forward, std::span<const glm::vec3> others) {
  glm::vec3 along(forward.x, 0, forward.z);
  if (glm::length(along) < 1e-4f) along = {0, 0, 1};
  along = glm::normalize(along);
  const glm::vec3 across(along.z, 0, -along.x);
  for (const glm::vec3& p : others) {
    const glm::vec3 d = p - spot;
    if (std::abs(d.y) < 3 && std::abs(glm::dot(d, along)) < kClearAlong &&
        std::abs(glm::dot(d, across)) < kClearAcross)
      return false;
  }
  return true;
}

}  // namespace tl::reset
