/*
 * Checks how paths measure themselves, hand out their waypoints and register by name. The length
 * test works on plain point lists; the others build path objects through MakePath and so need the
 * fixture's engine reset and type registration.
 */
#include "game/vehicles/PathManager.h"

#include <gtest/gtest.h>

#include "engine/frame/Engine.h"
#include "engine/log/Log.h"
#include "engine/objects/GameObject.h"
#include "game/vehicles/VehicleTypes.h"
#include "tests/game/vehicles/PathFixture.h"

namespace tl::test {
namespace {

struct PathManagerTest : ::testing::Test {
  void SetUp() override {
    Log::SetEcho(false);
    Engine::Reset();
    RegisterVehicleTypes();
  }
  // Objects left at exit would outlive the engine's handle table.
  void TearDown() override { Engine::Reset(); }
};

TEST(WaypointManager, PathLengthIsThePolygonThroughThePoints) {
  // The first leg is a 3-4-5 triangle and the second is 12 long, giving 17. One point or none has
  // no leg, so the length is 0.
  EXPECT_FLOAT_EQ(WaypointManager::GetPathLength({{0, 0, 0}, {3, 4, 0}, {3, 4, 12}}), 17.0f);
  EXPECT_FLOAT_EQ(WaypointManager::GetPathLength({{1, 2, 3}}), 0.0f);
  EXPECT_FLOAT_EQ(WaypointManager::GetPathLength({}), 0.0f);
}

TEST_F(PathManagerTest, PointsAreWorldOrLocalInDrivingOrder) {
  // The root stands away from the origin so that world and local points differ: the last one is 5
  // + 100 = 105 in world x.
  PathManager* path = test::MakePath("Track", {{0, 0, 0}, {0, 0, 10}, {5, 0, 20}}, {100, 1, 0});
  ASSERT_EQ(path->GetWaypointCount(), 3);
  std::vector<glm::vec3> world = path->GetPathPoints(false);
  std::vector<glm::vec3> local = path->GetPathPoints(true);
  EXPECT_EQ(world[2], glm::vec3(105, 1, 20));
  EXPECT_EQ(local[2], glm::vec3(5, 0, 20));
  EXPECT_EQ(&path->GetWaypoint(1), path->waypoints[1].get());
  EXPECT_EQ(path->GetWaypointIndex(2), 2);
  // Both ends are checked: index 3 is one past the last waypoint, and a negative index must throw
  // too.
  EXPECT_THROW(path->GetWaypoint(3), std::out_of_range);
  EXPECT_THROW(path->GetWaypoint(-1), std::out_of_range);
}

TEST_F(PathManagerTest, PathsRegisterByNameAndKeepEqualNamesApart) {
  PathManager* a = test::MakePath("Track", {{0, 0, 0}});
  PathManager* b = test::MakePath("Track", {{0, 0, 0}});
  // This reference is held through the destroy and the reset below, so each check sees the
  // registry's current content.
  auto& paths = WaypointManager::Paths();
  EXPECT_EQ(paths.at("Track").get(), a);
  EXPECT_EQ(paths.at("Track #2").get(), b);

  // A destroyed path leaves its name to the next one.
  DestroyImmediate(&a->gameObject());
  PathManager* c = test::MakePath("Track", {{0, 0, 0}});
  EXPECT_EQ(paths.at("Track").get(), c);

  // A reset must also empty the registry, or paths of one test would take names in the next.
  Engine::Reset();
  EXPECT_TRUE(WaypointManager::Paths().empty());
}

}  // namespace
}  // namespace tl::test
