#pragma once
// A track path: its waypoints in driving order, and the registry of every path of the scene.
#include <glm/glm.hpp>

#include <map>
#include <string>
#include <vector>

#include "engine/objects/Component.h"
#include "engine/objects/Ref.h"
#include "engine/objects/Transform.h"

namespace tl {

class GameObject;
template <typename T>
class TypeBuilder;

/// One track path. Overridable so a container with curve handles can hand out
/// pre-sampled points and map them back to waypoints.
class PathManager : public Component {
 public:
  /// The path's waypoints in driving order.
  std::vector<Ref<Transform>> waypoints;

  // Authoring only: how the path is drawn and edited; the running game reads none of them.
  bool drawCurved = true;
  bool drawDirection = false;
  glm::vec4 color1{1, 0, 1, 0.5f};
  glm::vec4 color2{1, 0.92f, 0.016f, 1};
  float size = 0.7f;
  float radius = 0.4f;
  bool skipCustomNames = true;
  Ref<GameObject> replaceObject;

  /// One point per waypoint in order: local positions (relative to each waypoint's parent) or world
  /// positions.
  virtual std::vector<glm::vec3> GetPathPoints(bool local = false) const;
  /// Number of waypoints.
  virtual int GetWaypointCount() const;
  /// The waypoint at index; throws std::out_of_range for a bad index.
  virtual Transform& GetWaypoint(int index) const;
  /// The waypoint index a path-point index stands for (−1: not a waypoint); here the same number.
  virtual int GetWaypointIndex(int point) const;

  void Awake() override;

  static void Reflect(TypeBuilder<PathManager>& t);
};

/// The scene's paths by name, and the path length the progress bar uses.
class WaypointManager {
 public:
  /// Every registered path by name; entries of destroyed paths read as none.
  static std::map<std::string, Ref<PathManager>>& Paths();
  /// Registers a path under its object's name; a name already held by another live path gets " #2", " #3"...
  static void AddPath(PathManager& path);
  /// Sum of the straight distances between consecutive points, path units; 0 for fewer than two.
  static float GetPathLength(const std::vector<glm::vec3>& points);
};

}  // namespace tl
