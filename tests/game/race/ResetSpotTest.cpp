// Where a crashed car may be put back: drivable from a standstill on a small track with a ramp
// and gap and a flight set-piece, and clear of other cars, across lanes, ends and roads above.
#include "game/race/ResetSpot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/race/Track.h"

namespace tl::test {
namespace {

// Straight road: a ramp at 60 … 74, a gap at 74 … 78 (speed 15), a flight at 150 … 190.
Track SpotTrack() {
  // The four straights add up to 414 units, and the rise of 1.6 is taken back by 114, so the
  // flight at 150 starts on road at the height of the start.
  return Track::Parse(nlohmann::json::parse(R"({"width": 3, "jumpSpeed": 15,
    "path": [{"straight": 60}, {"straight": 14, "rise": 1.6}, {"straight": 40, "rise": -1.6},
             {"straight": 300}],
    "features": [{"type": "ramp", "at": 60, "length": 14}, {"type": "gap", "at": 74, "length": 4},
                 {"type": "flight", "at": 150, "length": 40}]})"),
                      "tracks/spots.json");
}

// One row of the table below: a place on SpotTrack, the car's acceleration, and whether the car
// may be put back there.
struct DrivableCase {
  const char* name;
  // s counts path units from the start of the track; accl is in units per second². At s = 60 an
  // accl of 20 needs 1.25 × 15² / 40 + 2.5 ≈ 9.5 units, which fits in the 14 before the gap, while
  // 8 needs about 20 and does not.
  float s, accl;
  bool drivable;
  // GoogleTest finds this through argument-dependent lookup and prints the case name instead of
  // the struct's raw bytes.
  friend void PrintTo(const DrivableCase& c, std::ostream* os) { *os << c.name; }
};

class DrivableFromTest : public ::testing::TestWithParam<DrivableCase> {};

TEST_P(DrivableFromTest, Spot) {
  const DrivableCase& c = GetParam();
  EXPECT_EQ(reset::DrivableFrom(SpotTrack(), c.s, c.accl), c.drivable) << "s = " << c.s;
}

// From rest at 8 per second² the gap's 15 needs 1.25 × 15² / 16 + 2.5 ≈ 20 units of road.
INSTANTIATE_TEST_SUITE_P(Rules, DrivableFromTest,
                         ::testing::Values(DrivableCase{"PlainRoad", 30, 8, true},
                                           DrivableCase{"FarEnoughBeforeAGap", 53, 8, true},
                                           DrivableCase{"TooCloseBeforeAGap", 60, 8, false},
                                           DrivableCase{"AQuickerCarNeedsLessRoad", 60, 20, true},
                                           DrivableCase{"OverAGap", 76, 8, false},
                                           DrivableCase{"RearOverTheGapsEnd", 79.5f, 8, false},
                                           DrivableCase{"OnTheLandingRoad", 81, 8, true},
                                           DrivableCase{"BeforeAFlightsStart", 145, 8, true},
                                           DrivableCase{"InAFlightsStartVolume", 147, 8, false},
                                           DrivableCase{"OverAFlight", 170, 8, false},
                                           DrivableCase{"PastAFlight", 193, 8, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ResetSpotTest, AFlightOverRoadLeavesItsSpanDrivable) {
  Track t = SpotTrack();
  // Only the flight loses its gap flag, so the 170 refused as OverAFlight above is accepted here;
  // the gap at 74 keeps its own.
  for (TrackFeature& f : t.features)
    if (f.type == "flight") f.gap = false;
  EXPECT_TRUE(reset::DrivableFrom(t, 170, 8));
}

struct ClearCase {
  const char* name;
  // other is an offset from the spot under test, not a world position.
  glm::vec3 forward, other;
  bool clear;
  friend void PrintTo(const ClearCase& c, std::ostream* os) { *os << c.name; }
};

class ClearOfTest : public ::testing::TestWithParam<ClearCase> {};

TEST_P(ClearOfTest, Spot) {
  const ClearCase& c = GetParam();
  // Away from the origin, so a check that forgot to subtract the spot would call OnTheSpot clear
  // and fail.
  const glm::vec3 spot(10, 1, 20);
  const std::vector<glm::vec3> others{spot + c.other};
  EXPECT_EQ(reset::ClearOf(spot, c.forward, others), c.clear);
}

// The rows bracket the limits: 4 ahead or 4.5 behind blocks and 6 ahead is clear; 0.5 aside blocks
// and 2.5 is clear. Heading east, the same 3 units block along x but not along z, so distances
// must follow forward, not the world axes.
INSTANTIATE_TEST_SUITE_P(
    Rules, ClearOfTest,
    ::testing::Values(ClearCase{"OnTheSpot", {0, 0, 1}, {0, 0, 0}, false},
                      ClearCase{"JustAhead", {0, 0, 1}, {0.5f, 0, 4}, false},
                      ClearCase{"JustBehind", {0, 0, 1}, {0, 0, -4.5f}, false},
                      ClearCase{"InTheNextLane", {0, 0, 1}, {2.5f, 0, 1}, true},
                      ClearCase{"ACarLengthAhead", {0, 0, 1}, {0, 0, 6}, true},
                      ClearCase{"OnARoadAbove", {0, 0, 1}, {0, 6, 0}, true},
                      ClearCase{"AheadOnARoadHeadingEast", {1, 0, 0}, {3, 0, 0}, false},
                      ClearCase{"BesideOnARoadHeadingEast", {1, 0, 0}, {0, 0, 3}, true},
                      ClearCase{"ForwardTiltedUpARamp", {0, 0.26f, 0.97f}, {0, 0.5f, 3}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ResetSpotTest, EveryOtherCarCounts) {
  // Only the last car, 2 behind and 0.3 aside, blocks the spot, so a check that stopped at an
  // earlier car would miss it.
  const std::vector<glm::vec3> others{{8, 1, 0}, {0, 1, 40}, {0.3f, 1, -2}};
  EXPECT_FALSE(reset::ClearOf({0, 1, 0}, {0, 0, 1}, others));
  // The span views the first two cars without copying: 8 aside and 40 ahead, both clear.
  EXPECT_TRUE(reset::ClearOf({0, 1, 0}, {0, 0, 1}, std::span(others).first(2)));
}

}  // namespace
}  // namespace tl::test
