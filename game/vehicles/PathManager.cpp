/*
 * Hands out a path's waypoints and keeps a registry of paths by name. Each PathManager adds itself
 * in Awake, so a lookup by name works only after that. The registry is one static map shared by
 * the whole program, emptied when the engine resets.
 */
#include "game/vehicles/PathManager.h"

#include "engine/frame/Engine.h"
#include "engine/objects/GameObject.h"
#include "engine/scenes/Reflect.h"

namespace tl {

std::vector<glm::vec3> PathManager::GetPathPoints(bool local) const {
  std::vector<glm::vec3> points;
  points.reserve(waypoints.size());
  for (const Ref<Transform>& w : waypoints) points.push_back(local ? w->localPosition() : w->position());
  return points;
}

int PathManager::GetWaypointCount() const { return int(waypoints.size()); }

Transform& PathManager::GetWaypoint(int index) const {
  // Converted to size_t, a negative index would turn into a huge number, so it gets its own
  // message here. at() throws the same exception type for an index past the end.
  if (index < 0) throw std::out_of_range("waypoint index " + std::to_string(index) + " is negative");
  return *waypoints.at(size_t(index));
}

int PathManager::GetWaypointIndex(int point) const { return point; }

void PathManager::Awake() { WaypointManager::AddPath(*this); }

void PathManager::Reflect(TypeBuilder<PathManager>& t) {
  t.Field("waypoints", &PathManager::waypoints)
      .Field("drawCurved", &PathManager::drawCurved)
      .Field("drawDirection", &PathManager::drawDirection)
      .Field("color1", &PathManager::color1)
      .Field("color2", &PathManager::color2)
      .Field("size", &PathManager::size)
      .Field("radius", &PathManager::radius)
      .Field("skipCustomNames", &PathManager::skipCustomNames)
      .Field("replaceObject", &PathManager::replaceObject);
}

std::map<std::string, Ref<PathManager>>& WaypointManager::Paths() {
  static std::map<std::string, Ref<PathManager>> paths;
  static bool hooked = false;
  // The flag keeps the reset hook from being added again on every call.
  if (!hooked) {
    hooked = true;
    Engine::OnReset([] { paths.clear(); });
  }
  return paths;
}

void WaypointManager::AddPath(PathManager& path) {
  auto& paths = Paths();
  // Drop the entries of destroyed paths so a reloaded scene gets its names back.
  std::erase_if(paths, [](const auto& e) { return !e.second; });
  const std::string& base = path.gameObject().name;
  std::string name = base;
  // A path that registers twice finds its own entry and keeps its name. contains comes first
  // because paths[name] would insert an empty entry.
  for (int n = 2; paths.contains(name) && paths[name].get() != &path; ++n)
    name = base + " #" + std::to_string(n);
  paths[name] = Ref<PathManager>(path);
}

float WaypointManager::GetPathLength(const std::vector<glm::vec3>& points) {
  float length = 0;
  for (size_t i = 1; i < points.size(); ++i) length += glm::distance(points[i - 1], points[i]);
  return length;
}

}  // namespace tl
