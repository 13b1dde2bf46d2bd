#pragma once
// Where a crashed car may be put back on its track: on road it can drive on from a
// standstill, and clear of the other cars. A spot over a stretch without road (a gap, a
// flight set-piece) has nothing to stand on and nothing for the hold to push against, and
// one just before a gap leaves too little road to reach the speed that carries the car over
// it; the reset runs the car further back until the spot under it is one it can race from.
#include <glm/glm.hpp>

#include <span>

namespace tl {

struct Track;

namespace reset {

/// Path units from a car body's centre to beyond its bumpers, with a margin: how far a spot
/// keeps from the ends of a stretch without road so that the whole car stands on road.
inline constexpr float kCarReach = 2.5f;
/// Path units a spot keeps before a flight's start beyond kCarReach: the depth of the start's
/// trigger volume, which the car must drive into, not be put back inside.
inline constexpr float kFlightStartDepth = 1.5f;
/// Half the length and half the width around a spot that another car body must keep out
/// of (a body is 3.8 × 1.6, with room to spare), world units.
inline constexpr float kClearAlong = 5.0f, kClearAcross = 2.2f;

/// Path units of road a car at rest needs to reach `speed` (path units per second) at
/// `accl` (path units per second²), with a margin for the steps of the speed law.
float RunUp(float speed, float accl);
/// Whether a car put back at rest at flat distance s (path units) can race on from there:
/// road under the whole car, and every gap ahead either far enough to reach its speed at
/// `accl` or beyond a flight's start, whose set-piece carries the car.
bool DrivableFrom(const Track& t, float s, float accl);
/// Whether a car put back at `spot`, facing `forward` (world), stands clear of the car
/// bodies at `others` (world positions); a car on a road above or below does not count.
bool ClearOf(const glm::vec3& spot, const glm::vec3& forward, std::span<const glm::vec3> others);

}  // namespace reset
}  // namespace tl
