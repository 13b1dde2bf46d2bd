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

void GameConstants::LoadGamePlay() {
  int L = Preferences::GetInt(Prefs::Level, Prefs::LevelDefault);
  if (L < 1) {
    Log::Error("saved level {} is below 1: playing level 1", L);
    L = 1;
  }
  levelNumber = L;
  Tween::KillAll();
  const GamePlayChoice choice = ChooseGamePlay(L);
  selectedLevel = choice.track;
  SceneManager::LoadSceneAsync(choice.scene);
}

void GameConstants::Reset() {
  gameStarted = false;
  gameInitailized = false;
  gameFailed = false;
  gameFinished = false;
  carSpeed = 0;
  trackWidth = 3.0f;
  endPos = 0;
  noOfOpponents = 0;
  selectedCarIndex = 0;
  selectedLevel = 1;
  levelNumber = 1;
  canShowAppOpenAd = false;
  isMaxBanner = true;
  garageSelectedPanel = GarageSelectedPanel::carUpgrade;
  unlockedCars = 1;
  canShowAds = true;
}

}  // namespace tl
