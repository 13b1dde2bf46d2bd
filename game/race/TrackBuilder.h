#pragma once
// Turns a track description into scene objects under its own object, the first time that
// object is shown (the level manager shows only the chosen track): the path's waypoints, the
// road ("Road", split at gaps), ramps, obstacles, pickups, interstitial points, set-pieces with
// their cameras, tunnels, rails, scenery, the finish line ("EndLine") and the finish spots
// ("EndPoints" with six spots and the particles last). The description is read and checked
// when the scene loads, so a bad one fails the load and the current scene stays.
#include <memory>
#include <vector>

#include "engine/objects/Component.h"
#include "engine/objects/Ref.h"

namespace tl {

class GameObject;
class Material;
class PathManager;
class CameraTrigger;
struct Track;
template <typename T>
class TypeBuilder;

class TrackBuilder : public Component {
 public:
  std::shared_ptr<Track> track;  // scene field "track": a content path ("tracks/sea1.json")
  Ref<PathManager> path;         // the path this track fills (one of the level manager's pathToFollow)

  // The look of the theme.
  std::shared_ptr<Material> roadMaterial, rampMaterial, railMaterial, tunnelMaterial, lineMaterial,
      pillarMaterial;
  std::shared_ptr<Material> tunnelRibMaterial;  // bands across a tunnel's arch; the rails' when none
  float pillarEvery = 0;  // path units between supports under the road down to the ground; 0: none

  // What the features are made of: templates placed on the road.
  Ref<GameObject> cone, crate, rock, barrier, nos, ad;

  float waypointStep = 4;  // path units between waypoints

  /// Builds the track now unless it has been built; throws on a missing template or material.
  void Build();
  bool built() const { return built_; }

  void Awake() override;
  void Start() override;

  static void Reflect(TypeBuilder<TrackBuilder>& t);

 private:
  void BuildPath();
  void BuildRoad();
  void BuildFeatures();
  void BuildSetPiece(const struct TrackFeature& f, int n);
  void BuildScenery();
  void BuildFinish();
  bool built_ = false;
  std::vector<std::pair<Ref<CameraTrigger>, bool>> balloonCalls_;  // bound to the player's car at Start
};

/// Registers TrackBuilder, the scenery effects and the track asset loader. Idempotent.
void RegisterTrackTypes();

}  // namespace tl
