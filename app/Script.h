#pragma once
// Scripted runs: a JSON array of steps, each an object with one action key.
//   {"wait": 1.5}                      advance game time by seconds
//   {"frames": 10}                     advance frames
//   {"until": {target of a read}, "is": true, "within": 120}   advance frames until the target reads
//     that value; an error if it does not within the seconds of game time (an object is looked up
//     once and followed while it lives at that path)
//   {"hold": true|false}               press or release the pointer
//   {"drag": 0.25, "for": 0.5}         "Mouse X" = 0.25 every frame for 0.5 s of game time, pointer held
//   {"key": "Escape", "down": true}    press or release a key
//   {"click": "Canvas/HUD/NosButton"}  click a button by object path
//   {"call": {"object", "component", "op", "arg"}}   run an operation (component "GameObject" for the
//   object's own)
//   {"set": {"object", "component", "field", "value"}} / {"read": {"object", "component", "field"}}
//     (component "GameObject": active, name, tag; reads also activeInHierarchy, position (world) and parent
//     (path))
//   {"set": {"state": "selectedCarIndex", "value": 2}} / {"read": {"state": "levelNumber"}}
//   {"set": {"pref": "Level", "value": 23}} / {"read": {"pref": "Coins"}}
//   {"online": false}                  network reachability
//   {"pause": true|false}              application pause and resume
//   {"ads": {...}}                     settings of the simulated ad network
//   {"add": {"object", "component"}}  add a component of a registered type to an object
// A read writes a "read" trace line with the value. While game time stands still (time
// scale 0, or the app paused: in the background or under a full-screen ad) a wait counts
// frame time, so it always ends.
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tl {

class Trace;

/// A bad script or a step that cannot run; the message names the file and the step.
class ScriptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ScriptStep {
  size_t number = 0;    // 1-based, for messages
  std::string action;   // the action key
  nlohmann::json step;  // the whole step object
};

class Script {
 public:
  /// Reads and checks a script file; throws ScriptError naming the step that is wrong.
  static Script Load(const std::filesystem::path& file);
  /// Checks a parsed script; `name` is used in messages.
  static Script Parse(const nlohmann::json& doc, std::string name);

  /// Runs every step. `frame` advances one frame and returns false when the run must
  /// stop (quit or frame limit); then the rest is skipped. Throws ScriptError.
  void Run(const std::function<bool()>& frame, Trace* trace) const;

  const std::vector<ScriptStep>& steps() const { return steps_; }

  /// The value a "read" step of `target` would write now ({"object", "component", "field"},
  /// {"state"} or {"pref"}), for hooks outside scripts (the web page's); throws ScriptError.
  static nlohmann::json Read(const nlohmann::json& target);

  /// True for the actions that change the game directly ("call", "set", "add"): a recording keeps them.
  static bool ChangesGame(std::string_view action);
  /// Runs a recorded step of such an action again (a replay); a step it cannot run is logged.
  static void Apply(std::string_view recorded);

 private:
  std::string name_;
  std::vector<ScriptStep> steps_;
};

}  // namespace tl
