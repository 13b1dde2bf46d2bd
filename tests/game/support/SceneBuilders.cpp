/*
 * Describes a small but complete race scene as JSON and has the scene loader turn it into game
 * objects. Objects refer to each other by slash-separated name paths, so a name and the strings
 * that mention it have to change together. The per-track parts are built first in a loop and then
 * placed into one fixed list of root objects. Tests elsewhere rely on its numbers, such as the
 * path length of 500 and the six finish spots.
 */
#include "tests/game/support/SceneBuilders.h"

#include <nlohmann/json.hpp>

#include "engine/scenes/SceneLoader.h"

namespace tl::test {
namespace {

// In these nested braces, a list whose items are all pairs starting with a string becomes an
// object, and other lists become arrays. The extra brace pair around a single child or component
// is what makes it a one-element array; dropping it would change the shape of the data.
nlohmann::json RaceScene(int tracks) {
  using nlohmann::json;
  json levels = json::array(), paths = json::array(), pathRefs = json::array();
  // Names count from 1 while positions count from 0: Track1 and Path1 lie at x = 0, Track2 and
  // Path2 at x = 100.
  for (int k = 0; k < tracks; ++k) {
    const std::string n = std::to_string(k + 1);
    json spots = json::array();
    for (int s = 0; s < 6; ++s)
      spots.push_back({{"name", "Spot" + std::to_string(s + 1)}, {"position", {s, 0, 0}}});
    // Added after the six spots so that it becomes child 6 and the finishing places keep indices 0
    // to 5.
    spots.push_back({{"name", "FinishParticles"}});
    levels.push_back({{"name", "Track" + n},
                      {"active", false},
                      {"children",
                       {{{"name", "EndPoints"},
                         {"tag", "EndPoints"},
                         {"position", {100 * k, 0, 500}},
                         {"children", spots}}}}});
    json w = json::array(), refs = json::array();
    // Three points 250 apart give a straight path of length 500, ending at the z of the track's
    // EndPoints.
    for (int i = 0; i < 3; ++i) {
      w.push_back({{"name", "W" + std::to_string(i)}, {"position", {100 * k, 0, 250 * i}}});
      // The full path from the root, which must match the parent and child names given below.
      refs.push_back("Paths/Path" + n + "/W" + std::to_string(i));
    }
    paths.push_back({{"name", "Path" + n},
                     {"components", {{{"type", "PathManager"}, {"waypoints", refs}}}},
                     {"children", w}});
    pathRefs.push_back("Paths/Path" + n);
  }
  json label = [] { return json{{"components", {{{"type", "Text"}}}}}; }();
  auto text = [&](const char* name) {
    json t = label;
    t["name"] = name;
    return t;
  };
  // All six slots hold the same template, so whichever car is chosen, the player's body comes from
  // PlayerCar.
  json playerCars = json::array();
  for (int i = 0; i < 6; ++i) playerCars.push_back("Templates/PlayerCar");
  // GameManager carries both the level manager and the car roster, which is why its CarsController
  // entry names its own object. The templates sit under an inactive parent, so they serve only as
  // sources for copies. The opponent keeps its mover on the outer object and RaceOpponent on the
  // child body, the same split as the player's carrier and car.
  return json::array({
      {{"name", "GameManager"},
       {"components",
        {{{"type", "GameManager1"},
          {"Player", "FollowerTarget"},
          {"carSettings", "cars.json"},
          {"camera", "CameraRig"},
          {"camVirtual", "CamVirtual"},
          {"CarsController", "GameManager"},
          {"pathToFollow", pathRefs},
          {"nosBlurEffect", "NosBlur"},
          {"ui_SwipeUI", "UI/SwipeUI"},
          {"ui_GameUI", "UI/GameUI"},
          {"ui_LevelComplete", "UI/LevelComplete"},
          {"ui_CarUpdate", "UI/CarUpdate"},
          {"levelText", "UI/SwipeUI/LevelText"},
          {"gameLevelText", "UI/GameUI/GameLevelText"},
          {"Levels", "Levels"},
          {"coinsMainText", "UI/Coins"},
          {"fpsMeter", "UI/GameUI/Fps"},
          {"playerSpeedText", "UI/GameUI/Speed"},
          {"playerPosition", "UI/GameUI/Position"},
          {"posText", "UI/LevelComplete/PosText"},
          {"posLableText", "UI/LevelComplete/PosLable"},
          {"slider", "UI/GameUI/Progress"},
          {"nosButton", "UI/GameUI/NosButton"},
          {"nosAdsIcon", "UI/GameUI/NosButton/AdsIcon"},
          {"nosCountText", "UI/GameUI/NosButton/Count"}},
         {{"type", "CarsController1"},
          {"carSettingsData", {"cars.json"}},
          {"AICarPref", "Templates/Opponent"},
          {"PlayerCarPref", playerCars}}}}},
      {{"name", "Levels"}, {"children", levels}},
      {{"name", "Templates"},
       {"active", false},
       {"children",
        {{{"name", "PlayerCar"}},
         {{"name", "Opponent"},
          {"components", {{{"type", "splineMove"}, {"speed", 5}, {"pathType", "Linear"}}}},
          {"children",
           {{{"name", "Body"},
             {"components", {{{"type", "RaceOpponent"}, {"carBody", "Templates/Opponent/Body"}}}}}}}}}}},
      {{"name", "Paths"}, {"children", paths}},
      {{"name", "FollowerTarget"},
       {"components",
        {{{"type", "splineMove"}, {"speed", 5}, {"pathType", "Linear"}}, {{"type", "FollowerController"}}}}},
      {{"name", "CameraRig"}, {"children", {{{"name", "Wind"}}}}},
      {{"name", "CamVirtual"}, {"components", {{{"type", "VirtualCamera"}}}}},
      {{"name", "NosBlur"}},
      {{"name", "UI"},
       {"children",
        {text("Coins"),
         {{"name", "SwipeUI"}, {"children", {text("LevelText")}}},
         {{"name", "GameUI"},
          {"children",
           {text("GameLevelText"),
            text("Fps"),
            text("Speed"),
            text("Position"),
            {{"name", "Progress"}, {"components", {{{"type", "Slider"}}}}},
            {{"name", "NosButton"}, {"children", {text("Count"), {{"name", "AdsIcon"}}}}}}}},
         {{"name", "LevelComplete"}, {"children", {text("PosText"), text("PosLable")}}},
         {{"name", "CarUpdate"}}}}},
  });
}

}  // namespace

// The JSON names component types by string, so those types must be registered before this is
// called.
std::vector<GameObject*> SpawnRaceScene(int tracks) {
  return SceneLoader::Spawn(RaceScene(tracks), "race test");
}

}  // namespace tl::test
