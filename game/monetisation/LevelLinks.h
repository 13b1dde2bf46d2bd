#pragma once
// What the ad panels need from the level manager of the gameplay scene, which they do
// not include. Each is empty until the level manager sets it; the panels then fall back
// as noted.
#include <functional>
#include <memory>

#include "game/core/ScriptableCar.h"

namespace tl {

struct LevelLinks {
  /// Starts the race (the level manager's StartGame); set while a level manager exists.
  static inline std::function<void()> startGame;
  /// The level manager's car catalogue; when empty the game's shared catalogue is used.
  static inline std::function<std::shared_ptr<ScriptableCar>()> carSettings;
};

}  // namespace tl
