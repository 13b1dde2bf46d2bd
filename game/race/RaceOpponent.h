#pragma once
// What the race roster and the HUD need of an opponent car: the values the roster
// hands it at spawn and the place label the HUD sends it every frame. It sits on the
// first child (the car body) of an opponent carrier. The opponent's driver derives
// from it and adds the driving; until then this plain form keeps the roster and the
// HUD whole.
#include <glm/glm.hpp>

#include <string>

#include "engine/objects/Component.h"
#include "engine/objects/Ref.h"

namespace tl {

class GameObject;
class splineMove;
template <typename T>
class TypeBuilder;

class RaceOpponent : public Component {
 public:
  float posX = 0;                 // lane offset across the track, path units
  float acclSpeed = 0;            // path units per second²
  float carMaxSpeed = 0;          // top speed, path units per second
  float brakeSpeed = 0;           // path units per second²
  float startSpeed = 0;           // speed of the start spread, path units per second
  Ref<splineMove> follower;       // the carrier's path mover
  Ref<GameObject> carBody;        // the body whose renderer takes the opponent's colour
  Ref<GameObject> carBottomGlow;  // the glow under the car, same colour
  Ref<GameObject> posLabel;       // optional 3D text label showing the place
  glm::vec4 color{1, 1, 1, 1};    // the colour the roster gave it
  std::string carPos;             // the last place label text ("2nd")

  /// Receives the place label text; shows it on posLabel when there is one.
  virtual void UpdateCarPos(std::string pos);
  /// Whether it shows `label` already, so UpdateCarPos(label) would change nothing.
  virtual bool ShowsPlace(const std::string& label) const { return label == carPos; }

  static void Reflect(TypeBuilder<RaceOpponent>& t);
};

}  // namespace tl
