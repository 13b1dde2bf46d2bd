/*
 * Turns saved progress into the state the next scene reads, and converts that state to and from
 * JSON. LoadGamePlay takes the repaired level from SavedLevel, maps it with ChooseGamePlay and
 * stores the results before starting the load. Saved and Restore share one field list, so their
 * names cannot differ.
 */
#include "game/core/GameConstants.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <type_traits>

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
  // From level 21 each scene comes up every third level, its track rising by one each time: 21
  // gives Cloudy track 6, 22 MetaVerse 7, 23 Desert 10, and 24 Cloudy 7.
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
  // The sign is tested before the cast to unsigned. With a carCount of 0 no index passes and
  // CarDefault is still returned, so callers need a non-empty catalogue before indexing.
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

// Assigns into the existing object, so the static references to its fields stay valid.
void GameConstants::Reset() { state = State{}; }

namespace {
// Every field once: what Saved writes and Restore reads.
template <class F>
void EachField(GameConstants::State& s, F&& f) {
  f("gameStarted", s.gameStarted);
  f("gameInitailized", s.gameInitailized);
  f("gameFailed", s.gameFailed);
  f("gameFinished", s.gameFinished);
  f("carSpeed", s.carSpeed);
  f("trackWidth", s.trackWidth);
  f("endPos", s.endPos);
  f("noOfOpponents", s.noOfOpponents);
  f("selectedCarIndex", s.selectedCarIndex);
  f("selectedLevel", s.selectedLevel);
  f("levelNumber", s.levelNumber);
  f("canShowAppOpenAd", s.canShowAppOpenAd);
  f("isMaxBanner", s.isMaxBanner);
  // The enum travels as an int. On restore, any number other than 1 becomes carUpgrade, so 7
  // cannot produce an invalid panel.
  int panel = int(s.garageSelectedPanel);
  f("garageSelectedPanel", panel);
  s.garageSelectedPanel =
      panel == 1 ? GameConstants::GarageSelectedPanel::Store : GameConstants::GarageSelectedPanel::carUpgrade;
  f("unlockedCars", s.unlockedCars);
  f("canShowAds", s.canShowAds);
}
}  // namespace

nlohmann::json GameConstants::Saved() {
  nlohmann::json out = nlohmann::json::object();
  EachField(state, [&](const char* name, auto& v) { out[name] = v; });
  return out;
}

void GameConstants::Restore(const nlohmann::json& saved) {
  // Filled separately and copied at the end, so a throw halfway leaves the running state
  // untouched.
  State s;
  EachField(s, [&](const char* name, auto& v) {
    using T = std::remove_reference_t<decltype(v)>;
    auto it = saved.find(name);
    if (it == saved.end()) return;
    // bool is tested first because it also counts as integral in C++. Float fields accept whole
    // numbers such as 3, but int fields reject 3.0.
    const bool fits = std::is_same_v<T, bool> ? it->is_boolean()
                      : std::is_integral_v<T> ? it->is_number_integer()
                                              : it->is_number();
    if (!fits) throw std::runtime_error(std::string("game state field \"") + name + "\" has the wrong type");
    v = it->get<T>();
  });
  state = s;
}

}  // namespace tl
