/*
 * Runs the platform layer through whole engine frames and checks what reaches components, the
 * reachability query, the sleep handler and the quit flags. NotifyPause takes effect at the start
 * of the next Engine::Tick, so the pause steps go notify, tick, look. The state under test is
 * static and shared by the whole process, which is why the fixture sets it up afresh before each
 * test.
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

// Records pause notifications and whether they came before this frame's Update.
struct PauseProbe : Component {
  std::vector<bool> seen;
  // Starts at -1 so that an Update before any notification matches no frame.
  long long frameSeen = -1;
  bool seenBeforeUpdate = false;
  void OnApplicationPause(bool paused) override {
    seen.push_back(paused);
    frameSeen = Time::frameCount();
  }
  void Update() override {
    // The two counts are equal only if the notification came earlier in this very frame.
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
    // With an empty probe, reachability() returns the value last given to SetReachability.
    Application::SetReachabilityProbe({});
    // The sleep test's handler refers to a local vector, so it must not stay installed for a later
    // test.
    Application::SetScreenSleepHandler({});
  }
  void TearDown() override { Engine::Reset(); }
};

TEST_F(PlatformTest, PauseAndResumeReachEveryActiveComponentAtFrameStart) {
  auto* a = GameObject::Create("A")->AddComponent<PauseProbe>();
  auto* b = GameObject::Create("B", &a->transform())->AddComponent<PauseProbe>();
  auto* hidden = GameObject::Create("Hidden")->AddComponent<PauseProbe>();
  // B hangs below A, so the notification has to reach nested objects too, while an inactive one
  // gets none.
  hidden->gameObject().SetActive(false);
  Engine::Tick(kFrame);

  Application::NotifyPause(true);
  EXPECT_TRUE(a->seen.empty());  // not in the middle of a frame
  EXPECT_FALSE(Application::isPaused());
  Engine::Tick(kFrame);
  EXPECT_EQ(a->seen, std::vector<bool>{true});
  EXPECT_EQ(b->seen, std::vector<bool>{true});
  EXPECT_TRUE(hidden->seen.empty());
  EXPECT_TRUE(a->seenBeforeUpdate);
  EXPECT_TRUE(Application::isPaused());

  // A repeat is dropped; a quick away-and-back inside one frame arrives in order.
  Application::NotifyPause(true);
  Application::NotifyPause(false);
  Application::NotifyPause(true);
  Application::NotifyPause(false);
  Engine::Tick(kFrame);
  // The state was already paused, so the first of the four calls is the dropped repeat. The other
  // three each flip it, and {true} grows to four entries.
  EXPECT_EQ(a->seen, (std::vector<bool>{true, false, true, false}));
  EXPECT_FALSE(Application::isPaused());

  // Another thread may report it too.
  std::thread([] { Application::NotifyPause(true); }).join();
  // The join puts the report before this tick, and since the state was resumed it is no repeat.
  Engine::Tick(kFrame);
  EXPECT_EQ(a->seen.back(), true);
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
  // Mobile was set earlier, so this answer comes from the probe, which outranks the set value.
  EXPECT_EQ(Application::reachability(), Reachability::LocalNetwork);
  Application::SetReachabilityProbe({});
  Application::SetReachability(Reachability::Offline);
  Engine::Reset();
  // Offline was set just before, so LocalNetwork here is the default that Reset brings back.
  EXPECT_EQ(Application::reachability(), Reachability::LocalNetwork);
}

TEST_F(PlatformTest, ScreenSleepTimeoutIsAppliedWhenItChanges) {
  std::vector<int> applied;
  Application::SetScreenSleepHandler([&](int s) { applied.push_back(s); });
  Screen::sleepTimeout = 30;
  Engine::Tick(kFrame);
  Engine::Tick(kFrame);
  // Two ticks with the same timeout make one call.
  EXPECT_EQ(applied, std::vector<int>{30});
  Screen::sleepTimeout = Screen::NeverSleep;
  Engine::Tick(kFrame);
  Engine::Tick(kFrame);
  EXPECT_EQ(applied, (std::vector<int>{30, -1}));
  EXPECT_EQ(Application::appliedSleepTimeout(), -1);
  Screen::sleepTimeout = 30;
}

TEST_F(PlatformTest, QuitAsksTheFrontEnd) {
  EXPECT_FALSE(Application::quitRequested());
  Application::Quit();
  // Quit returns and the test runs on: it raises a request that both classes show.
  EXPECT_TRUE(Application::quitRequested());
  EXPECT_TRUE(Engine::quitRequested());
}

}  // namespace
}  // namespace tl::test
