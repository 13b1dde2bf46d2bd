#pragma once
// The objects a scene keeps across later loads (the ad manager, the splash's back-key
// handler), as a replay's start needs them: a race recorded long after the splash starts
// with them as they were then, so a replay builds them again from their scene and puts back
// their fields, the state their components keep beyond those, and their delayed calls.
#include <nlohmann/json.hpp>

#include <string>

namespace tl {

class GameObject;

class KeptObjects {
 public:
  /// A root a load of `scene` keeps (the scene manager calls it).
  static void Note(GameObject& root, const std::string& scene);
  /// Every kept object still alive, as JSON.
  static nlohmann::json Save();
  /// Builds the objects of `saved` again from their scenes, wakes them without Start (theirs
  /// ran long ago) and puts back what Save wrote. Throws std::runtime_error naming what is missing.
  static void Restore(const nlohmann::json& saved);
  /// Forgets the kept roots (Engine::ResetWorld).
  static void Clear();
};

}  // namespace tl
