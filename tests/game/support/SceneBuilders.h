#pragma once
// Scene data for the game tests, built in one source file so that no test compiles the JSON.
#include <vector>

namespace tl {
class GameObject;
}

namespace tl::test {

/// Spawns the race tests' gameplay scene with `tracks` tracks (see RaceFixture).
std::vector<GameObject*> SpawnRaceScene(int tracks);

}  // namespace tl::test
