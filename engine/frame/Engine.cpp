/*
 * Runs the game one frame at a time: Tick sets the clock, then calls the object world, the
 * scheduler and the systems that modules have added to named stages. Systems sit in one list
 * sorted by stage and order, and RunStage picks out those of the stage asked for. The pause flag
 * is read once per frame, after the device stage, and decides whether the game part of the frame
 * runs. Resets clear objects, time and module state but leave the systems and hooks in place.
 */
#include "engine/frame/Engine.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "engine/input/Input.h"
#include "engine/log/Log.h"
#include "engine/objects/Scheduler.h"
#include "engine/objects/World.h"
#include "engine/scenes/Assets.h"
#include "engine/scenes/KeptObjects.h"
#include "engine/scenes/SceneManager.h"
#include "engine/time/MainThread.h"
#include "engine/time/Time.h"

namespace tl {
namespace {

struct System {
  int id;
  Stage stage;
  std::string name;
  std::function<void()> fn;
  int order;
};

std::vector<System> g_systems;
std::vector<std::function<void()>> g_resets;
std::vector<std::function<void(bool)>> g_pauseWork;
int g_nextSystem = 1;
double g_accumulator = 0;
bool g_paused = false;
bool g_drawing = true;
std::atomic<bool> g_quit{false};

// A system that throws a std::exception is logged by name, and the rest of the stage still runs.
void RunStage(Stage s) {
  for (size_t i = 0; i < g_systems.size(); ++i) {
    if (g_systems[i].stage != s) continue;
    try {
      g_systems[i].fn();
    } catch (const std::exception& e) {
      Log::Error("{} failed: {}", g_systems[i].name, e.what());
    }
  }
}

}  // namespace

int Engine::AddSystem(Stage stage, std::string name, std::function<void()> fn, int order) {
  System s{g_nextSystem++, stage, std::move(name), std::move(fn), order};
  // upper_bound inserts behind equals, so systems of the same stage and order run in the order
  // they were added.
  auto at = std::upper_bound(g_systems.begin(), g_systems.end(), s, [](const System& a, const System& b) {
    return a.stage != b.stage ? a.stage < b.stage : a.order < b.order;
  });
  g_systems.insert(at, std::move(s));
  return g_nextSystem - 1;
}

void Engine::RemoveSystem(int id) {
  std::erase_if(g_systems, [id](const System& s) { return s.id == id; });
}

void Engine::OnReset(std::function<void()> fn) { g_resets.push_back(std::move(fn)); }

void Engine::Tick(double unscaledSeconds) {
  const float dt = float(std::clamp(unscaledSeconds, 0.0, double(Time::maximumDeltaTime)));
  // The destructor lowers the flag even if an exception leaves Tick.
  struct InFrame {
    InFrame() { Time::inFrame_ = true; }
    ~InFrame() { Time::inFrame_ = false; }
  } inFrame;
  ++Time::frameCount_;
  Time::unscaledDeltaTime_ = dt;
  Time::unscaledTime_ += dt;

  // 1. platform events; the device stage decides whether this frame's game time runs
  Input::BeginFrame();
  RunStage(Stage::Device);
  // Latched for the whole frame: a pause made in the device stage counts at once, while one made
  // later, say during Update, leaves this frame to finish as it began.
  const bool paused = g_paused;
  Time::deltaTime_ = paused ? 0.0f : dt * Time::timeScale_;
  Time::time_ += double(Time::deltaTime_);
  if (!paused) RunStage(Stage::PlatformEvents);
  // 2. work from other threads: service reports arrive in order, paused or not
  MainThread::Drain();
  if (!paused) {
    // 3. pending Start calls
    World::RunPendingStarts();
    // 4. fixed steps
    g_accumulator += double(Time::deltaTime_);
    const double step = double(Time::fixedDeltaTime_);
    int steps = 0;
    // With a step of 0.02 and 0.05 gathered, two steps run and 0.01 carries over. The 1e-9 lets a
    // sum that rounding left just short still count as a step, and a step of 0 runs none instead
    // of looping forever.
    while (step > 0 && g_accumulator + 1e-9 >= step) {
      if (++steps > Time::maximumFixedStepsPerFrame) {
        // More steps than one frame may run: the rest of the time is dropped, keeping the phase of a step.
        g_accumulator = std::fmod(g_accumulator, step);
        break;
      }
      g_accumulator -= step;
      Time::inFixedStep_ = true;
      World::RunFixedUpdate();
      RunStage(Stage::PhysicsStep);
      Time::inFixedStep_ = false;
      // Advanced after the step, so FixedUpdate and the physics stage see the time at which their
      // step starts.
      Time::fixedTime_ += step;
    }
    // 5-8
    World::RunUpdate();
    Scheduler::Tick();
    RunStage(Stage::Tweens);
    World::RunLateUpdate();
    RunStage(Stage::AfterLateUpdate);
  }
  // 9. render: the window keeps drawing while paused
  if (g_drawing) RunStage(Stage::Render);
  // 10. end of frame; a scene load would wake the new scene's objects, so it waits for the resume
  RunStage(Stage::EndOfFrame);
  World::FlushDestroyed();
  if (!paused) SceneManager::CompletePendingLoad();
  World::Compact();
}

void Engine::Reset() {
  ResetWorld();
  Assets::Clear();
  SceneManager::Reset();
  Input::Reset();
  g_quit = false;
}

// The module hooks come last, when the objects are gone and the clock is back at its start. They
// stay registered and run again on the next reset.
void Engine::ResetWorld() {
  World::Clear();
  Scheduler::Clear();
  MainThread::Clear();
  SceneManager::Forget();
  KeptObjects::Clear();
  Time::Reset();
  g_accumulator = 0;
  g_paused = false;
  for (auto& r : g_resets) r();
}

void Engine::SetDrawing(bool drawing) { g_drawing = drawing; }
// Draws even while SetDrawing is off, as only Tick looks at that switch.
void Engine::Redraw() { RunStage(Stage::Render); }

Engine::Clock Engine::clock() {
  return {Time::time_,      Time::unscaledTime_,      Time::fixedTime_,
          g_accumulator,    Time::timeScale_,         Time::fixedDeltaTime_,
          Time::deltaTime_, Time::unscaledDeltaTime_, Time::frameCount_};
}

// Mirrors clock() field by field, so a value added to Clock must be handled in both. The pause
// state is not part of it.
void Engine::RestoreClock(const Clock& c) {
  Time::time_ = c.time;
  Time::unscaledTime_ = c.unscaledTime;
  Time::fixedTime_ = c.fixedTime;
  g_accumulator = c.accumulator;
  Time::timeScale_ = c.timeScale;
  Time::fixedDeltaTime_ = c.fixedDeltaTime;
  Time::deltaTime_ = c.deltaTime;
  Time::unscaledDeltaTime_ = c.unscaledDeltaTime;
  Time::frameCount_ = c.frameCount;
}

// Module work runs only when the state changes, but the broadcast to components goes out on every
// call, repeated ones included. A module that throws a std::exception does not keep the others
// from hearing of the change.
void Engine::ApplicationPause(bool paused) {
  if (paused != g_paused) {
    g_paused = paused;
    for (auto& work : g_pauseWork) {
      try {
        work(paused);
      } catch (const std::exception& e) {
        Log::Error("application pause: {}", e.what());
      }
    }
  }
  World::BroadcastApplicationPause(paused);
}
bool Engine::applicationPaused() { return g_paused; }
void Engine::OnApplicationPause(std::function<void(bool)> fn) { g_pauseWork.push_back(std::move(fn)); }
// Only raises a flag; Tick never looks at it, so whoever drives the frames has to poll
// quitRequested().
void Engine::Quit() {
  Log::Info("Quit requested");
  g_quit = true;
}
bool Engine::quitRequested() { return g_quit; }
bool Engine::inFrame() { return Time::inFrame(); }

}  // namespace tl
