#pragma once
// The frame loop. One frame, in this order:
//  1 platform events (input, pause/resume)   2 main-thread queue   3 pending Start
//  4 fixed steps: FixedUpdate, physics step, its callbacks (while the accumulator
//    holds fixedDeltaTime)   5 Update   6 delayed calls and routines   7 tweens
//  8 LateUpdate, then the camera brain   9 render   10 end of frame: destroyed
//    objects go, a requested scene load completes.
// Engine modules (physics, tweens, camera, render) plug into the stages below.
#include <functional>
#include <string>

namespace tl {

enum class Stage {
  PlatformEvents,   // step 1, after input is polled
  PhysicsStep,      // inside step 4, after every FixedUpdate
  Tweens,           // step 7
  AfterLateUpdate,  // step 8, after every LateUpdate
  Render,           // step 9
  EndOfFrame,       // step 10, before destroyed objects go
};

class Engine {
 public:
  /// Runs one frame of `unscaledSeconds` real time (capped at 1/3 s).
  static void Tick(double unscaledSeconds);
  /// Adds a module's work to a stage; lower order runs first. Returns an id.
  static int AddSystem(Stage stage, std::string name, std::function<void()> fn, int order = 0);
  static void RemoveSystem(int id);
  /// Adds work that Reset runs after the objects are gone (modules clear their state).
  static void OnReset(std::function<void()> fn);
  /// Destroys every object (survivors and templates too), stops all routines and calls,
  /// clears the queue and restarts time; systems stay. For tests and restarts.
  static void Reset();
  /// Sends OnApplicationPause(paused) to every component of every active object.
  static void ApplicationPause(bool paused);
  /// Asks the front-end to quit; the game keeps running until it does.
  static void Quit();
  static bool quitRequested();
  /// True while Tick runs; work requested between frames belongs to the next frame.
  static bool inFrame();
};

}  // namespace tl
