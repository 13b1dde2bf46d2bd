/*
 * Keeps the device state behind Application's static methods and brings it into the frame loop.
 * NotifyPause queues changes from any thread; the system added by Install drains that queue in the
 * device stage, then applies the sleep timeout. Reachability is instead worked out on each read
 * and passed through ReplayLog.
 */
#include "engine/platform/Platform.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "engine/frame/Engine.h"
#include "engine/input/Input.h"
#include "engine/log/Log.h"
#include "engine/replay/ReplayLog.h"
#include "engine/scenes/Reflect.h"
#include "engine/time/MainThread.h"

namespace tl {
namespace {

Reachability g_reachability = Reachability::LocalNetwork;
std::function<Reachability()> g_probe;
bool g_forcedOffline = false;

std::mutex g_pauseMutex;
std::vector<bool> g_pendingPause;  // guarded by g_pauseMutex
bool g_paused = false;

std::function<void(int)> g_applySleep;
int g_appliedSleep = 0;
// Tells "nothing applied yet" from an applied timeout of 0, the starting value of g_appliedSleep.
bool g_sleepApplied = false;

// Atomic because NotifyPause reads it from any thread.
std::atomic<bool> g_installed{false};

void ApplySleep() {
  if (g_sleepApplied && g_appliedSleep == Screen::sleepTimeout) return;
  g_sleepApplied = true;
  g_appliedSleep = Screen::sleepTimeout;
  if (g_applySleep) g_applySleep(g_appliedSleep);
}

// Delivers changes only: from unpaused, a queue of true, true, false makes two calls, true then
// false.
void DeliverPause() {
  std::vector<bool> pending;
  {
    std::lock_guard lock(g_pauseMutex);
    // Swapping keeps the lock short: a pause listener that calls NotifyPause would otherwise block
    // on this same mutex.
    pending.swap(g_pendingPause);
  }
  // A replay's pauses are the recorded ones; live ones (the window losing focus) are not the race's.
  if (ReplayLog::playing()) {
    pending.clear();
    for (std::string_view e : ReplayLog::Events(ReplayChannel::Pause)) pending.push_back(e == "1");
  }
  for (bool p : pending) {
    if (p == g_paused) continue;
    // Set before the call below, so listeners already read the new state from isPaused.
    g_paused = p;
    ReplayLog::Note(ReplayChannel::Pause, p ? "1" : "0");
    Engine::ApplicationPause(p);
  }
}

}  // namespace

Reachability Application::reachability() {
  // Forced offline wins over the probe, and the probe over the set value.
  const Reachability live = g_forcedOffline ? Reachability::Offline : g_probe ? g_probe() : g_reachability;
  return Reachability(ReplayLog::Answer(Question::Reachability, int(live)));
}

void Application::SetReachability(Reachability r) { g_reachability = r; }
void Application::SetReachabilityProbe(std::function<Reachability()> probe) { g_probe = std::move(probe); }
void Application::SetForcedOffline(bool offline) { g_forcedOffline = offline; }
bool Application::forcedOffline() { return g_forcedOffline; }

void Application::NotifyPause(bool paused) {
  {
    std::lock_guard lock(g_pauseMutex);
    g_pendingPause.push_back(paused);
  }
  // Installing touches the frame loop, so it happens on the main thread.
  if (!g_installed) {
    if (MainThread::IsMainThread())
      Install();
    else
      MainThread::Post([] { Install(); });
  }
}

bool Application::isPaused() { return g_paused; }

void Application::Quit() { Engine::Quit(); }
bool Application::quitRequested() { return Engine::quitRequested(); }

void Application::SetScreenSleepHandler(std::function<void(int)> apply) {
  g_applySleep = std::move(apply);
  // Makes the next ApplySleep call the new handler even if the timeout is unchanged.
  g_sleepApplied = false;
}

int Application::appliedSleepTimeout() { return g_appliedSleep; }

void Application::Install() {
  // The exchange lets one caller through, even when several threads posted an install.
  if (g_installed.exchange(true)) return;
  // Last in the device stage, so a pause reported during it (a full-screen ad the ad
  // network shows now) already holds this frame's game time.
  Engine::AddSystem(
      Stage::Device, "platform events",
      [] {
        DeliverPause();
        ApplySleep();
      },
      1000);
  // g_installed, the probe and the sleep handler are left as they are.
  Engine::OnReset([] {
    g_reachability = Reachability::LocalNetwork;
    {
      std::lock_guard lock(g_pauseMutex);
      g_pendingPause.clear();
    }
    g_paused = false;
    g_sleepApplied = false;
  });
}

void RegisterPlatformTypes() {
  RegisterOnce([] { Application::Install(); });
}

}  // namespace tl
