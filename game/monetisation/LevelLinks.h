#pragma once
// What the ad panels need from modules they do not include: the level manager of the
// gameplay scene and the device's network reachability. Each is empty until the module
// that provides it sets it; the panels then fall back as noted.
#include <functional>
#include <memory>

#include "game/core/ScriptableCar.h"

namespace tl {

struct LevelLinks {
  /// Starts the race (the level manager's StartGame); set while a level manager exists.
  static inline std::function<void()> startGame;
  /// The level manager's car catalogue; when empty the game's shared catalogue is used.
  static inline std::function<std::shared_ptr<ScriptableCar>()> carSettings;
  /// True when the network is reachable (mobile or local); when empty the device counts as online.
  static inline std::function<bool()> networkReachable;
};

}  // namespace tl
