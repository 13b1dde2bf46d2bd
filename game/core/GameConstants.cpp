#include "game/core/GameConstants.h"

#include <algorithm>

#include "engine/log/Log.h"
#include "engine/prefs/Preferences.h"
#include "engine/scenes/SceneManager.h"
#include "engine/tween/Tween.h"
#include "game/core/Services.h"

namespace tl {

GameConstants::GamePlayChoice GameConstants::ChooseGamePlay(int L) {
  L = std::max(L, 1);  // a damaged save plays level 1; also keeps L - 3 below from overflowing
  // Five tracks per scene for the first twenty levels, then cloudy, meta-verse,
  // desert in turn with the track number growing past the scene's track count.
  if (L <= 5) return {Scenes::Sea, L};
  if (L <= 10) return {Scenes::MetaVerse, L - 5};
  if (L <= 15) return {Scenes::Desert, L - 10};
  if (L <= 20) return {Scenes::Cloudy, L - 15};
  switch (L % 3) {
    case 0:
      return {Scenes::Cloudy, (L - 3) / 3};
    case 1:
      return {Scenes::MetaVerse, (L - 4) / 3 + 1};
    default:
      return {Scenes::Desert, (L - 4) / 3 + 4};
  }
}

int GameConstants::SavedLevel() {
  const std::int32_t level = Preferences::GetInt(Prefs::Level, Prefs::LevelDefault);
  if (level >= 1) return level;
  // A damaged save: level arithmetic below assumes 1 or more.
  Log::Error("Saved level {} is below 1; playing level {}", level, Prefs::LevelDefault);
  Preferences::SetInt(Prefs::Level, Prefs::LevelDefault);
  return Prefs::LevelDefault;
}

int GameConstants::SavedCarIndex(std::size_t carCount) {
  const std::int32_t car = Preferences::GetInt(Prefs::Car, Prefs::CarDefault);
  if (car >= 0 && std::size_t(car) < carCount) return car;
  Log::Error("Saved car {} is outside the catalogue of {} cars; using car {}", car, carCount,
             Prefs::CarDefault);
  Preferences::SetInt(Prefs::Car, Prefs::CarDefault);
  return Prefs::CarDefault;
}

void GameConstants::LoadGamePlay() {
  const int L = SavedLevel();
  levelNumber = L;
  Tween::KillAll();
  const GamePlayChoice choice = ChooseGamePlay(L);
  selectedLevel = choice.track;
  SceneManager::LoadSceneAsync(choice.scene);
}

void GameConstants::Reset() { state = State{}; }

}  // namespace tl
