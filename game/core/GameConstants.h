#pragma once
// The game's one piece of global state: one record that every scene reads and writes,
// kept across scene loads for the whole run; and LoadGamePlay, which
// turns the saved level number into a gameplay scene and a track inside it.
// Main thread only.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tl {

class GameConstants {
 public:
  GameConstants() = delete;

  /// Which panel the garage opens with; an index into the garage's panel list.
  enum class GarageSelectedPanel { carUpgrade = 0, Store = 1 };

  /// The state every scene reads and writes, with its initial values: the one list of
  /// both, so Reset cannot drift from the start of the run.
  struct State {
    // Race flags.
    bool gameStarted = false;
    bool gameInitailized = false;
    bool gameFailed = false;
    bool gameFinished = false;
    float carSpeed = 0;       // player's path speed, path units per second (published every physics step)
    float trackWidth = 3.0f;  // sideways limit of the player's car, path units either side of the path
    int endPos = 0;           // cars that have crossed the finish line this race
    int noOfOpponents = 0;
    int selectedCarIndex = 0;  // 0-based car index into the catalogue and every per-car array
    int selectedLevel = 1;     // 1-based track number inside the gameplay scene
    int levelNumber = 1;       // 1-based overall level, as read from "Level" at the last LoadGamePlay
    bool canShowAppOpenAd = false;
    bool isMaxBanner = true;
    GarageSelectedPanel garageSelectedPanel = GarageSelectedPanel::carUpgrade;
    int unlockedCars = 1;
    bool canShowAds = true;  // master switch for advertisements; nothing changes it at run time
  };
  /// The one State of the run (defined below the class, where State is complete).
  static State state;

  // The fields of `state` under the names the game, its scene data and scripts use.
  static inline bool& gameStarted = state.gameStarted;
  static inline bool& gameInitailized = state.gameInitailized;
  static inline bool& gameFailed = state.gameFailed;
  static inline bool& gameFinished = state.gameFinished;
  static inline float& carSpeed = state.carSpeed;
  static inline float& trackWidth = state.trackWidth;
  static inline int& endPos = state.endPos;
  static inline int& noOfOpponents = state.noOfOpponents;
  static inline int& selectedCarIndex = state.selectedCarIndex;
  static inline int& selectedLevel = state.selectedLevel;
  static inline int& levelNumber = state.levelNumber;
  static inline bool& canShowAppOpenAd = state.canShowAppOpenAd;
  static inline bool& isMaxBanner = state.isMaxBanner;
  static inline GarageSelectedPanel& garageSelectedPanel = state.garageSelectedPanel;
  static inline int& unlockedCars = state.unlockedCars;
  static inline bool& canShowAds = state.canShowAds;

  /// Reads "Level", stops every tween, sets levelNumber and selectedLevel and starts a
  /// background load of the level's gameplay scene. A saved level below 1 plays level 1 (one error line).
  static void LoadGamePlay();

  /// Scene and in-scene track number of an overall level number.
  struct GamePlayChoice {
    std::string_view scene;
    int track;
  };
  /// The choice for a level number; levels below 1 count as level 1.
  static GamePlayChoice ChooseGamePlay(int level);

  /// The saved "Level"; a value below 1 is put back to 1, saved, and logged once.
  static int SavedLevel();
  /// The saved "car" as an index below `carCount`; one outside is put back to 0, saved, and logged once.
  static int SavedCarIndex(std::size_t carCount);

  /// Puts the state back to its initial values (process start; Engine::Reset).
  static void Reset();

  /// The state as JSON, every field by name (a replay's start); Restore reads it back, fields it
  /// lacks keeping their initial values. Restore throws std::runtime_error naming a field of the wrong type.
  static nlohmann::json Saved();
  static void Restore(const nlohmann::json& saved);
};

inline GameConstants::State GameConstants::state;

/// The saved-progress keys of the preference store and the default each reader passes.
namespace Prefs {
inline constexpr std::string_view Level = "Level";
inline constexpr std::int32_t LevelDefault = 1;
inline constexpr std::string_view Coins = "Coins";
inline constexpr std::int32_t CoinsDefault = 100;
inline constexpr std::string_view Car = "car";
inline constexpr std::int32_t CarDefault = 0;
inline constexpr std::string_view UnlockedCars = "unlockedCars";
inline constexpr std::int32_t UnlockedCarsDefault = 1;
inline constexpr std::string_view PrizeFillPercentage = "prizeFillPercentage";
inline constexpr std::int32_t PrizeFillPercentageDefault = 0;
}  // namespace Prefs

/// Gameplay and garage scene names.
namespace Scenes {
inline constexpr std::string_view Sea = "GamePlaySea";
inline constexpr std::string_view MetaVerse = "GamePlayMetaVerse";
inline constexpr std::string_view Desert = "DesertGamePlay";
inline constexpr std::string_view Cloudy = "GamePlayCloudy";
inline constexpr std::string_view Garage = "Garage";
}  // namespace Scenes

}  // namespace tl
