#pragma once
// The race roster: gives the player's carrier its car body and the track's path,
// picks 3 or 5 opponents and spawns them one by one along the same path, each with
// its lane side, acceleration, top speed, braking, start speed and colour derived
// from the player's car. Keeps every car's path mover (the HUD ranks them) and the
// opponents, and knows the finish spots and the finish particles.
//
// Invariant between set-ups: AICars[k] belongs to FollowersList[k + 1].
#include <glm/glm.hpp>

#include <array>
#include <memory>
#include <vector>

#include "engine/objects/Component.h"
#include "engine/objects/Ref.h"

namespace tl {

class FollowerController;
class GameObject;
class RaceOpponent;
class ScriptableCar;
class splineMove;
template <typename T>
class TypeBuilder;

class CarsController1 : public Component {
 public:
  std::vector<std::shared_ptr<ScriptableCar>> carSettingsData;  // [0] is the race's catalogue
  std::vector<Ref<splineMove>> FollowersList;                   // player first, then opponents in spawn order
  std::vector<Ref<RaceOpponent>> AICars;                        // opponents in spawn order
  std::vector<float> acclSpeed{4, 6, 8};           // extra opponent acceleration, path units per second²
  std::vector<float> carMaxSpeed{-2, -3, -4, -5};  // opponent top-speed offsets, path units per second
  Ref<splineMove> playerFollower;
  Ref<GameObject> AICarPref;                   // opponent carrier template
  std::vector<Ref<GameObject>> PlayerCarPref;  // player car bodies by car index
  Ref<GameObject> EndPoints;                   // child k: spot of the (k+1)-th finisher; last: particles
  Ref<FollowerController> playerController;
  Ref<RaceOpponent> AIController;  // the opponent being spawned
  Ref<splineMove> AIFollower;
  Ref<GameObject> tempFollowerObj;
  Ref<GameObject> endParticles;

  // Fixed by the roster, not by scene data.
  static constexpr std::array<glm::vec4, 6> colors{{{1, 0, 0.155f, 1},
                                                    {0.4f, 0, 1, 1},
                                                    {0, 0.6f, 1, 1},
                                                    {1, 0.6f, 1, 1},
                                                    {0.8f, 0.4f, 0.6f, 1},
                                                    {0.4f, 0.5f, 0.8f, 1}}};
  static constexpr std::array<int, 2> noOfCars{3, 5};
  float xPos = 2;        // lane offset magnitude; the sign flips per opponent
  float brakeSpeed = 3;  // opponents brake this much harder than the player
  float StartDist = 10;  // start-speed counter of the current race

  /// Sets up the race's cars: player body and path, opponent count, then spawns the
  /// opponents 0.2 s apart (SpwanAiCars); gameInitailized follows 0.5 s after the last.
  void InitializeCars();
  /// Destroys the spawned carriers (never the player's "FollowerTarget") and empties the lists.
  void ClearAll();
  /// World position of finish spot x (child x of EndPoints); throws for a missing spot.
  glm::vec3 FinishPosition(int x) const;
  /// Shows the finish particles.
  void StartFinishParticle();

  std::vector<Ref<splineMove>>& GetAllFollowers() { return FollowersList; }
  Ref<splineMove> GetPlayerFollower() const { return playerFollower; }
  std::vector<Ref<RaceOpponent>>& GetAllCars() { return AICars; }

  /// The spawning routine: one opponent every 0.2 s of game time, then gameInitailized.
  Routine SpwanAiCars();

  static void Reflect(TypeBuilder<CarsController1>& t);

 private:
  void SpawnOpponent(int i);
  /// The opponent's colour on body material slots 4 and 2 and on its bottom glow.
  static void Paint(RaceOpponent& car, const glm::vec4& color);
};

}  // namespace tl
