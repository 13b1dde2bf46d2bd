#pragma once
// The car catalogue: one CarAttributes record per car, indexed by the 0-based car
// index. Authored in content/cars.json, loaded once through Assets and shared by
// every scene; records are changed in place (upgrades, NOS) and never saved, so
// each program start begins from the authored values.
//
//   auto cars = Assets::Load<ScriptableCar>("cars.json");   // or ScriptableCar::Catalogue()
//   float top = cars->car.at(GameConstants::selectedCarIndex).carCurSpeed;
#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tl {

/// Display scales of the garage and HUD: whole numbers of value × scale.
inline constexpr float kSpeedDisplayScale = 3;
inline constexpr float kHandlingDisplayScale = 100;
inline constexpr float kAccDisplayScale = 5;

struct CarAttributes {
  std::string carName;
  float carMaxSpeed = 0;     // ceiling of carCurSpeed; speed bar denominator
  float carMaxHandling = 0;  // ceiling of carCurHandling
  float carMaxAcc = 0;       // ceiling of carCurAcc
  float carMaxBrake = 0;     // braking ceiling
  float carCurSpeed = 0;     // top speed, path units per second
  float carCurHandling = 0;  // steering factor
  float carCurAcc = 0;       // path units per second² while held
  float carCurBrake = 0;     // path units per second² while released on the ground
  int remainingNosCount = 0;
  int numberOfCustomizationsDone = 0;
  int handlingUpGradeCount = 0;
  int speedUpgradeCount = 0;
  int accUpgradeCount = 0;
};

class ScriptableCar {
 public:
  /// One record per car, position = car index; use checked access (.at).
  std::vector<CarAttributes> car;

  /// Content path of the game's catalogue.
  static constexpr const char* kContentPath = "cars.json";
  /// The game's catalogue (loaded on first use, then shared); throws on bad content.
  static std::shared_ptr<ScriptableCar> Catalogue();
  /// Reads a catalogue file; throws LoadError naming the car and field that is wrong.
  static std::shared_ptr<ScriptableCar> LoadFile(const std::filesystem::path& file,
                                                 const std::string& displayName);
  /// Every car's changeable numbers (upgrades, NOS left) as JSON, for a replay's start; Restore
  /// puts them back on the same catalogue and throws std::runtime_error when it does not fit.
  nlohmann::json Saved() const;
  void Restore(const nlohmann::json& saved);
  /// Makes Assets load ScriptableCar from JSON files (idempotent).
  static void RegisterLoader();
};

}  // namespace tl
