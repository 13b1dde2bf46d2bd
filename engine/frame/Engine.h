#pragma once
// The frame loop. One frame, in this order:
//  1 platform events (input, pause/resume)   2 main-thread queue   3 pending Start
//  4 fixed steps: FixedUpdate, physics step, its callbacks (while the accumulator
//    holds fixedDeltaTime)   5 Update   6 delayed calls and routines   7 tweens
//  8 LateUpdate, then the camera brain   9 render   10 end of frame: destroyed
//    objects go, a requested scene load completes.
// While the application is paused (background, minimised, a full-screen ad) no game
// time passes, as on a phone: a frame runs the device stage, the main-thread queue,
// render and the end-of-frame stage only; game time, input for the game, Start, fixed
// steps, updates, routines, delayed calls, tweens and scene loads wait for the resume.
// The frame clock (unscaled time, frame count) runs on, so ads count down and draw.
// Engine modules (physics, tweens, camera, render) plug into the stages below.
#include <functional>
#include <string>

namespace tl {

enum class Stage {
  Device,           // step 1, after input is polled: pause and resume, services, the ad overlay;
                    // runs while the app is paused too, before this frame's game time is set
  PlatformEvents,   // step 1, after Device: input that reaches the game (buttons, picking)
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
  /// Everything Reset clears except the loaded assets, the scene list and a quit request, with
  /// the input source kept: a restart inside a running front-end (a replay going back).
  static void ResetWorld();

  /// Off: frames run without their render stage (a replay seeking); on by default.
  static void SetDrawing(bool drawing);
  /// Runs the render stage alone: the current frame drawn again, no game time (a paused replay).
  static void Redraw();

  /// The frame clock: game and real time, the frame count, the time scale and the phase of
  /// the fixed step. A replay starts from the clock its recording started at.
  struct Clock {
    double time = 0, unscaledTime = 0, fixedTime = 0, accumulator = 0;
    float timeScale = 1, fixedDeltaTime = 0.02f, deltaTime = 0, unscaledDeltaTime = 0;
    long long frameCount = 0;
  };
  static Clock clock();
  static void RestoreClock(const Clock& clock);

  /// The app went to the background or a full-screen ad covers it (true), or it came back
  /// (false): from the next stage on, game time stops or runs again. Modules' pause work runs
  /// first (on a change), then OnApplicationPause(paused) reaches every component of every
  /// active object. The platform calls it at step 1.
  static void ApplicationPause(bool paused);
  /// True while the application is paused and game time stands still.
  static bool applicationPaused();
  /// Adds a module's work for a change of the pause state (audio holds its voices).
  static void OnApplicationPause(std::function<void(bool paused)> fn);
  /// Asks the front-end to quit; the game keeps running until it does.
  static void Quit();
  static bool quitRequested();
  /// True while Tick runs; work requested between frames belongs to the next frame.
  static bool inFrame();
};

}  // namespace tl
