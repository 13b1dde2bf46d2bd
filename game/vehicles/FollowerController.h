#pragma once
// The player's speed controller: every physics step it turns the touch and the car's
// state into a path speed, hands it to the carrier's path mover, publishes it for the
// HUD and starts the race proper at the level's first touch.
#include <memory>

#include "engine/objects/Component.h"
#include "engine/objects/Ref.h"
#include "game/vehicles/FollowerSpeedLaw.h"

namespace tl {

class AudioClip;
class splineMove;
struct CarAttributes;
template <typename T>
class TypeBuilder;

/// The level manager as the player's speed controller sees it. The level manager of a
/// gameplay scene implements it and registers itself with FollowerController::SetLevel
/// while it lives; the link reads as none once that component is destroyed.
class FollowerLevel {
 public:
  virtual ~FollowerLevel() = default;
  /// The catalogue record of the car being driven (carSettings.car[carIndex]); throws when there is none.
  virtual CarAttributes& followedCar() = 0;
  /// The race music, played through the scene's sound manager at the level's first touch.
  virtual std::shared_ptr<AudioClip> raceBgMusic() = 0;
  /// Shows the race HUD and sets the progress slider's maximum, path units.
  virtual void LevelStarted(float maxPathLength) = 0;
  /// Sets the HUD speed bar's fill, 0…1 (the bar clamps).
  virtual void SetSpeedBarFill(float fill) = 0;
  /// Sets the progress slider's value, path units travelled.
  virtual void SetProgress(float distTravelled) = 0;
};

class FollowerController : public Component {
 public:
  Ref<splineMove> spline;
  float acclSpeed = 10;      // path units per second² while held
  float brakeSpeed = 50;     // path units per second² when released on the ground
  float speed = 0;           // path units per second; negative in the reset sequence
  float maxCurSpeed = 50;    // top speed reached by holding
  float steerSpeed = 0.5f;   // steering factor for the car's handling
  bool crashed = false;      // the reset sequence drives the speed
  bool braking = false;      // off the ground (the ground check sets it)
  bool onceStarted = false;  // the race has been started by a touch in this level
  float maxPathLength = 0;   // path units, handed to the level manager at the first touch
  bool nos = false;          // a boost runs

  /// Registers the level manager (owner is the component that implements it), or clears it with nullptr.
  static void SetLevel(Component* owner, FollowerLevel* level);
  /// The registered level manager, or nullptr once its component is gone.
  static FollowerLevel* level();

  /// Loads the driven car's values from the catalogue, clears the state and centres the car body.
  void Reset();
  /// The car is off the ground.
  void ApplyBrake() { braking = true; }
  /// The car is back on the ground.
  void ReleaseBrake() { braking = false; }

  void Start() override;
  void FixedUpdate() override;

  static void Reflect(TypeBuilder<FollowerController>& t);

 private:
  FollowerLevel& Level() const;
};

}  // namespace tl
