#pragma once
// The game's one piece of global state: plain static fields that every scene reads
// and writes, kept across scene loads for the whole run; and LoadGamePlay, which
// turns the saved level number into a gameplay scene and a track inside it.
// Main thread only.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tl {

class GameConstants {
 public:
  GameConstants() = delete;

  /// Which panel the garage opens with; an index into the garage's panel list.
  enum class GarageSelectedPanel { carUpgrade = 0, Store = 1 };

  // Race flags.
  static inline bool gameStarted = false;
  static inline bool gameInitailized = false;
  static inline bool gameFailed = false;
  static inline bool gameFinished = false;
  /// Player's path speed, path units per second (published every physics step).
  static inline float carSpeed = 0;
  /// Sideways limit of the player's car, path units either side of the path.
  static inline float trackWidth = 3.0f;
  /// Cars that have crossed the finish line this race.
  static inline int endPos = 0;
  static inline int noOfOpponents = 0;
  /// 0-based car index into the catalogue and every per-car array.
  static inline int selectedCarIndex = 0;
  /// 1-based track number inside the gameplay scene.
  static inline int selectedLevel = 1;
  /// 1-based overall level, as read from "Level" at the last LoadGamePlay.
  static inline int levelNumber = 1;
  static inline bool canShowAppOpenAd = false;
  static inline bool isMaxBanner = true;
  static inline GarageSelectedPanel garageSelectedPanel = GarageSelectedPanel::carUpgrade;
  static inline int unlockedCars = 1;
  /// Master switch for advertisements; nothing changes it at run time.
  static inline bool canShowAds = true;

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

  /// Puts every field back to its initial value (process start; Engine::Reset).
  static void Reset();
};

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
