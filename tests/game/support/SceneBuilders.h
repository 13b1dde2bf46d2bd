#pragma once
// Scene data for the game tests, built in one source file so that no test compiles the JSON.
#include <string>
#include <string_view>
#include <vector>

namespace tl {
class GameObject;
}

namespace tl::test {

/// Spawns the race tests' gameplay scene with `tracks` tracks (see RaceFixture).
std::vector<GameObject*> SpawnRaceScene(int tracks);

/// Spawns the objects of a JSON array written as text; `source` names it in load errors.
std::vector<GameObject*> SpawnJson(std::string_view objects, const std::string& source = "test");

}  // namespace tl::test
