/*
 * Tests how the application layer meets the frame loop. A pause notification or a changed sleep
 * timeout takes effect only at the next Engine::Tick, so those tests act, tick and then look;
 * reachability and quit answer without a tick. The pause tests watch through a probe component and
 * the game clock. All of this state is static and outlives a test, so the fixture resets it around
 * each one.
 */
#include <gtest/gtest.h>

#include <thread>

#include "engine/frame/Engine.h"
#include "engine/input/Input.h"
#include "engine/log/Log.h"
#include "engine/objects/GameObject.h"
#include "engine/platform/Platform.h"
#include "engine/time/MainThread.h"
#include "engine/time/Time.h"

namespace tl::test {

namespace {

constexpr double kFrame = 1.0 / 60;

// Records pause notifications, the updates it got and whether a notification came
// before this frame's Update.
struct PauseProbe : Component {
  std::vector<bool> seen;
  // Starts at -1 so that no frame matches before the first notification.
  long long frameSeen = -1;
  // Stays true once set. A frame that is paused runs no Update, so only a frame that delivers a
  // resume can set it.
  bool seenBeforeUpdate = false;
  int updates = 0;
  void OnApplicationPause(bool paused) override {
    seen.push_back(paused);
    frameSeen = Time::frameCount();
  }
  void Update() override {
    ++updates;
    if (frameSeen == Time::frameCount()) seenBeforeUpdate = true;
  }
};

struct PlatformTest : ::testing::Test {
  void SetUp() override {
    Log::SetEcho(false);
    MainThread::AdoptCurrentThread();
    Engine::Reset();
    RegisterPlatformTypes();
    Application::SetForcedOffline(false);
    Application::SetReachabilityProbe({});
    // An empty function takes out what an earlier test installed. The sleep test's handler refers
    // to a local vector, so it must be gone before the next tick.
    Application::SetScreenSleepHandler({});
  }
  void TearDown() override { Engine::Reset(); }
};

TEST_F(PlatformTest, PauseAndResumeReachEveryActiveComponentAtFrameStart) {
  auto* a = GameObject::Create("A")->AddComponent<PauseProbe>();
  // B is a child of A, so delivery has to reach nested objects as well as roots. Hidden is
  // switched off before the first tick and must hear nothing.
  auto* b = GameObject::Create("B", &a->transform())->AddComponent<PauseProbe>();
  auto* hidden = GameObject::Create("Hidden")->AddComponent<PauseProbe>();
  hidden->gameObject().SetActive(false);
  // One running frame first: updates becomes 1 and the clock has a value to stand still at.
  Engine::Tick(kFrame);

  Application::NotifyPause(true);
  EXPECT_TRUE(a->seen.empty());  // not in the middle of a frame
  EXPECT_FALSE(Application::isPaused());
  const double time = Time::timeAsDouble();
  Engine::Tick(kFrame);
  EXPECT_EQ(a->seen, std::vector<bool>{true});
  EXPECT_EQ(b->seen, std::vector<bool>{true});
  EXPECT_TRUE(hidden->seen.empty());
  EXPECT_TRUE(Application::isPaused());
  EXPECT_TRUE(Engine::applicationPaused());
  EXPECT_EQ(a->updates, 1) << "the frame the pause arrives in is already paused";
  EXPECT_EQ(Time::timeAsDouble(), time);

  // A repeat is dropped; a quick away-and-back inside one frame arrives in order.
  Application::NotifyPause(true);
  // The state is already paused, so the first true is dropped and the other three arrive: seen
  // grows from {true} to {true, false, true, false}, and the frame ends resumed.
  Application::NotifyPause(false);
  Application::NotifyPause(true);
  Application::NotifyPause(false);
  Engine::Tick(kFrame);
  EXPECT_EQ(a->seen, (std::vector<bool>{true, false, true, false}));
  EXPECT_FALSE(Application::isPaused());
  EXPECT_TRUE(a->seenBeforeUpdate) << "the resume arrives before that frame's Update";
  EXPECT_EQ(a->updates, 2);

  // Another thread may report it too.
  std::thread([] { Application::NotifyPause(true); }).join();
  Engine::Tick(kFrame);
  EXPECT_EQ(a->seen.back(), true);
}

// A full-screen ad reports its pause from a service thread during the device stage: that
// frame's game time already stands still, and the resume lets the frame it arrives in run.
TEST_F(PlatformTest, APauseReportedDuringTheDeviceStageHoldsThatFramesGameTime) {
  auto* a = GameObject::Create("A")->AddComponent<PauseProbe>();
  bool report = false, covered = false;
  // Runs inside each tick. Clearing report makes it fire once per request, and the join makes the
  // notification arrive during the stage rather than some time later.
  const int network = Engine::AddSystem(Stage::Device, "test network", [&] {
    if (!report) return;
    report = false;
    std::thread([&] { Application::NotifyPause(covered); }).join();
  });
  Engine::Tick(kFrame);
  const double time = Time::timeAsDouble();
  report = covered = true;
  // Only the first of these 30 ticks reports; the others must stay paused without being told
  // again.
  for (int i = 0; i < 30; ++i) Engine::Tick(kFrame);
  EXPECT_EQ(a->updates, 1);
  EXPECT_EQ(Time::timeAsDouble(), time);
  report = true, covered = false;
  Engine::Tick(kFrame);
  EXPECT_EQ(a->updates, 2);
  // The clock moves on by one frame only. The 30 paused ticks, half a second, are not caught up.
  EXPECT_NEAR(Time::timeAsDouble() - time, kFrame, 1e-9);
  // The system's lambda refers to locals of this test, so it must not outlive them.
  Engine::RemoveSystem(network);
}

TEST_F(PlatformTest, ReachabilityIsSettableAndCanBeForcedOffline) {
  EXPECT_EQ(Application::reachability(), Reachability::LocalNetwork);
  Application::SetReachability(Reachability::Mobile);
  EXPECT_EQ(Application::reachability(), Reachability::Mobile);
  Application::SetForcedOffline(true);
  EXPECT_EQ(Application::reachability(), Reachability::Offline);
  Application::SetReachabilityProbe([] { return Reachability::LocalNetwork; });
  EXPECT_EQ(Application::reachability(), Reachability::Offline);  // the switch wins
  Application::SetForcedOffline(false);
  // The value set by hand was Mobile, so this answer comes from the probe, which outranks it. The
  // forced switch outranks both.
  EXPECT_EQ(Application::reachability(), Reachability::LocalNetwork);
  Application::SetReachabilityProbe({});
  Application::SetReachability(Reachability::Offline);
  Engine::Reset();
  EXPECT_EQ(Application::reachability(), Reachability::LocalNetwork);
}

TEST_F(PlatformTest, ScreenSleepTimeoutIsAppliedWhenItChanges) {
  std::vector<int> applied;
  Application::SetScreenSleepHandler([&](int s) { applied.push_back(s); });
  Screen::sleepTimeout = 30;
  Engine::Tick(kFrame);
  // The second tick with the same value must not call the handler again, so applied gets one entry
  // per change.
  Engine::Tick(kFrame);
  EXPECT_EQ(applied, std::vector<int>{30});
  Screen::sleepTimeout = Screen::NeverSleep;
  Engine::Tick(kFrame);
  Engine::Tick(kFrame);
  EXPECT_EQ(applied, (std::vector<int>{30, -1}));
  EXPECT_EQ(Application::appliedSleepTimeout(), -1);
  // The field is static and would carry NeverSleep into later tests.
  Screen::sleepTimeout = 30;
}

TEST_F(PlatformTest, QuitAsksTheFrontEnd) {
  EXPECT_FALSE(Application::quitRequested());
  Application::Quit();
  EXPECT_TRUE(Application::quitRequested());
  EXPECT_TRUE(Engine::quitRequested());
}

}  // namespace
}  // namespace tl::test
