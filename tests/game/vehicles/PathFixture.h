#pragma once
// Small scene pieces for the vehicle tests: a path of waypoints and a carrier with a car body.
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "engine/objects/GameObject.h"
#include "game/vehicles/PathManager.h"

namespace tl::test {

/// A path object at `origin` whose waypoints are children at the given local positions.
inline PathManager* MakePath(const std::string& name, const std::vector<glm::vec3>& points,
                             glm::vec3 origin = glm::vec3(0)) {
  GameObject* root = GameObject::Create(name);
  root->transform().SetPosition(origin);
  auto* path = root->AddComponent<PathManager>();
  for (size_t i = 0; i < points.size(); ++i) {
    GameObject* w = GameObject::Create("Waypoint " + std::to_string(i), &root->transform());
    w->transform().SetLocalPosition(points[i]);
    path->waypoints.emplace_back(w->transform());
  }
  return path;
}

}  // namespace tl::test
