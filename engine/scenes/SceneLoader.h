#pragma once
// Building objects from JSON scene and template files.
//
// A scene file: {"objects": [object, ...]}. A template file: one object.
// An object: {"name", "tag", "layer", "active", "surviveLoads", "position" [x,y,z],
//   "rotation" [x,y,z] (Euler degrees), "scale" [x,y,z] or a number,
//   "components": [{"type": "Name", "enabled": bool, <field>: <value>, ...}],
//   "children": [object, ...]}
// or a template instance: {"template": "templates/x.json", "name", "position", ...,
//   "set": [{"object": path inside the instance ("" its root), "component": "Type",
//            "field": "name", "value": value}, ...]}; an override's value is read like
//   the file's other values, so it may refer to the file's objects outside the template.
// References are object paths: from a scene root ("Canvas/HUD/NosButton"), or in a
// template from its root ("" is the root, "Wheels/FL" a descendant); a template as a
// value: {"template": "templates/x.json"}. Event lists: [{"target": path,
// "component": "Type" or "GameObject", "op": "Name", "arg": value}, ...].
// A file that would build more than kMaxObjects objects is refused before it builds them.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace tl {

class GameObject;
class Transform;

/// Objects built from a scene file, not yet active and not yet in any scene.
struct BuiltScene {
  std::vector<GameObject*> roots;
  std::vector<GameObject*> survivors;  // roots marked surviveLoads
};

class SceneLoader {
 public:
  /// Most objects one scene or template file may build, templates inside it counted object by
  /// object: far above the shipped content (a few hundred), and what the game can hold in memory.
  static constexpr std::size_t kMaxObjects = 20000;
  /// Objects in a tree: the root and everything under it.
  static std::size_t ObjectCount(const GameObject& root);

  /// Builds a scene file's objects; throws LoadError (nothing is left behind on failure).
  static BuiltScene BuildScene(const std::filesystem::path& file, const std::string& displayName);
  /// Makes built objects part of the active scene and activates them (Awake, OnEnable).
  static void Activate(const BuiltScene& scene);
  /// Destroys built objects that will not be used (no callbacks run).
  static void Discard(const BuiltScene& scene);
  /// Builds a template: inactive, in no scene, never updated; throws LoadError.
  static GameObject* LoadTemplateFile(const std::filesystem::path& file, const std::string& displayName);
  /// Builds objects from a JSON array of objects under parent (or as roots), in the
  /// active scene and active at once. For track builders and tests; throws LoadError.
  static std::vector<GameObject*> Spawn(const nlohmann::json& objects, const std::string& displayName,
                                        Transform* parent = nullptr);
  /// Reads a JSON file; throws LoadError with the line and column of a syntax error.
  static nlohmann::json ReadJson(const std::filesystem::path& file, const std::string& displayName);
};

}  // namespace tl
