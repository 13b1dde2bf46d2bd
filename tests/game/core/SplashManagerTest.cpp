/*
 * Runs the start-up scene on stepped frames and checks what it reads from the saved game, what it
 * reports and which level it loads. The tests prepare preferences and services first, then call
 * StartSplash, then step time across the three-second mark where the wait ends. The analytics
 * dependency check finishes apart from the frames, so tests that depend on its result call
 * WaitForChecks before looking. Event and progression logs record what was sent. The later tests
 * cover the exit panel, with a fake ad manager where the ad calls matter, and a second load of the
 * same scene.
 */
#include "game/core/SplashManager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <optional>

#include "engine/scenes/SceneManager.h"
#include "engine/time/Time.h"
#include "game/core/GameConstants.h"
#include "tests/game/core/CoreFixture.h"

namespace tl::test {
namespace {

using analytics::DependencyStatus;
using analytics::Event;
using analytics::ProgressionEvent;
using analytics::ProgressionStatus;

// The manager exists only once the scene is loaded, so splash() and exitPanel() may be used only
// after StartSplash; both dereference without a check.
struct SplashTest : test::CoreFixture {
  // The start-up code as if no ad manager had handed itself over (the monetisation
  // tests cover the real one); a test may place a fake after this.
  void StartSplash() {
    ASSERT_TRUE(SceneManager::LoadSceneNow("Splash"));
    // Clears both links after the load, so a fake placed before StartSplash would be lost.
    Services::SetAdManager(nullptr, nullptr);
  }
  SplashManager& splash() { return *SplashManager::Existing(); }
  GameObject& exitPanel() { return *splash().exitPanel; }
  // Sets the key's state until the next call; the game sees a change only when a frame runs
  // afterwards.
  static void HoldEscape(bool down) { Input::scripted()->state.keys[size_t(Key::Escape)] = down; }

  std::vector<std::string> EventNames() const {
    std::vector<std::string> names;
    for (const Event& e : eventLog->Events()) names.push_back(e.name);
    return names;
  }
  static ProgressionEvent Start(std::string name) {
    return {ProgressionEvent::Kind::Progression, ProgressionStatus::Start, std::move(name), {}};
  }
};

// One saved game and what start-up should make of it. An empty optional leaves its key unwritten,
// which tests the default. The saved level and the expected track differ: level 7 gives
// progression "SplashScene7" but track 2.
struct SavedGame {
  const char* name;
  std::optional<int> car, unlocked, level;
  int wantCar, wantUnlocked;
  const char* progression;
  const char* scene;
  int track;
};
// GoogleTest prints the parameter through this when a case fails.
std::ostream& operator<<(std::ostream& out, const SavedGame& c) { return out << c.name; }

struct SplashStartUpTest : SplashTest, ::testing::WithParamInterface<SavedGame> {};

TEST_P(SplashStartUpTest, ReadsTheSavedGameAndLoadsItsLevelAfterTheWait) {
  const SavedGame& c = GetParam();
  if (c.car) Preferences::SetInt("car", *c.car);
  if (c.unlocked) Preferences::SetInt("unlockedCars", *c.unlocked);
  if (c.level) Preferences::SetInt("Level", *c.level);
  StartSplash();
  // One frame is enough for the saved values; they must be there while the wait is still running.
  Frames(1);
  EXPECT_EQ(GameConstants::selectedCarIndex, c.wantCar);
  EXPECT_EQ(GameConstants::unlockedCars, c.wantUnlocked);
  EXPECT_EQ(Screen::sleepTimeout, Screen::NeverSleep);
  EXPECT_TRUE(progression->Initialized());

  // With the frame above this stops just short of 3 s, at about 2.92 s; the 0.2 s further down
  // carries it to about 3.12 s, so the load has to fall between the two.
  Seconds(2.9);
  EXPECT_EQ(SceneManager::activeSceneName(), "Splash");
  EXPECT_TRUE(progressionLog->Events().empty());
  EXPECT_FALSE(Preferences::HasKey("Coins"));  // the race HUD writes the coin key, not the start-up
  Seconds(0.2);
  EXPECT_EQ(SceneManager::activeSceneName(), c.scene);
  EXPECT_EQ(GameConstants::selectedLevel, c.track);
  EXPECT_EQ(progressionLog->Events(), std::vector<ProgressionEvent>{Start(c.progression)});
  // The manager and its exit panel came along.
  ASSERT_NE(SplashManager::Existing(), nullptr);
  EXPECT_TRUE(splash().exitPanel);
}

INSTANTIATE_TEST_SUITE_P(
    Splash, SplashStartUpTest,
    ::testing::Values(SavedGame{"FirstStart", {}, {}, {}, 0, 1, "SplashScene1", "GamePlaySea", 1},
                      SavedGame{"Level7Car3", 3, 4, 7, 3, 4, "SplashScene7", "GamePlayMetaVerse", 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SplashTest, CheckDoneBeforeTheWaitSendsAppOpenThenSplashScene) {
  std::vector<std::string> both;  // the order across the two services
  // Each service keeps its own log, so only observers writing to one shared list can show the
  // order between them.
  events->AddObserver([&](const Event& e, bool) { both.push_back("event " + e.name); });
  progression->AddObserver([&](const ProgressionEvent& e, bool) { both.push_back("progression " + e.name); });
  StartSplash();
  Frames(1);
  // Makes sure the check has finished well before the wait ends, which is the case this test is
  // about.
  events->WaitForChecks();
  EXPECT_TRUE(splash().analyticsLoaded());
  EXPECT_NE(splash().app(), nullptr);
  EXPECT_TRUE(events->CollectionEnabled());
  Seconds(3.1);
  const std::vector<Event> want = {{analytics::EventAnalytics::kAppOpenEvent, {}},
                                   {"SplashScene", {{"Splash", std::int32_t(1)}}}};
  EXPECT_EQ(eventLog->Events(), want);
  EXPECT_EQ(progressionLog->Events(), std::vector<ProgressionEvent>{Start("SplashScene1")});
  // app_open comes first because the check finished during the wait. When the wait ends, the
  // progression start goes out before the SplashScene event.
  EXPECT_EQ(both,
            (std::vector<std::string>{"event app_open", "progression SplashScene1", "event SplashScene"}));
}

TEST_F(SplashTest, CheckDoneAfterTheWaitSendsOnlyTheProgressionStartAndLaterAppOpen) {
  // The check is held until the splash wait is over, however slow the machine.
  std::promise<void> release;
  analytics::EventAnalyticsOptions held;
  // The check blocks on this future, so it cannot finish before release.set_value() below.
  held.checkRelease = release.get_future().share();
  InstallServices(held);
  StartSplash();
  Seconds(3.1);
  EXPECT_FALSE(splash().analyticsLoaded());
  EXPECT_EQ(progressionLog->Events(), std::vector<ProgressionEvent>{Start("SplashScene1")});
  // With the check unfinished when the wait ends, SplashScene is skipped, not queued: after the
  // release the log holds app_open alone.
  EXPECT_TRUE(eventLog->Events().empty());
  EXPECT_EQ(SceneManager::activeSceneName(), "GamePlaySea");

  release.set_value();
  events->WaitForChecks();
  EXPECT_TRUE(splash().analyticsLoaded());
  EXPECT_EQ(EventNames(), std::vector<std::string>{analytics::EventAnalytics::kAppOpenEvent});
}

TEST_F(SplashTest, FailedCheckLogsTheStatusAndStillSwitchesCollectionOn) {
  // The process id in the name keeps test processes running side by side out of each other's
  // directory.
  const auto dir = std::filesystem::temp_directory_path() / ("tl-splash-crash-" + std::to_string(::getpid()));
  auto crashes = std::make_shared<analytics::CrashReporter>(dir);
  analytics::EventAnalyticsOptions failing;
  failing.checkOutcome = DependencyStatus::OutOfDate;
  // Starts switched off, so finding it on later proves that start-up did it despite the failed
  // check.
  failing.collectionEnabled = false;
  InstallServices(failing, crashes);
  StartSplash();
  Frames(1);
  events->WaitForChecks();
  EXPECT_TRUE(LoggedError("OutOfDate"));
  EXPECT_FALSE(splash().analyticsLoaded());
  EXPECT_EQ(splash().app(), nullptr);
  EXPECT_TRUE(events->CollectionEnabled());
  Frames(1);  // the crash switch runs on the main thread
  EXPECT_TRUE(crashes->CollectionEnabled());

  Seconds(3.1);
  EXPECT_TRUE(eventLog->Events().empty());
  EXPECT_EQ(progressionLog->Events(), std::vector<ProgressionEvent>{Start("SplashScene1")});
  // The services and then the test's own pointer let go of the reporter before its directory is
  // deleted.
  Services::Clear();
  crashes.reset();
  std::filesystem::remove_all(dir);
}

// Stands in for the ad manager, which lives above the start-up code.
struct FakeAdManager : Component, AdManagerLink {
  // Both hooks do nothing by default, so a test sets only the one it watches. The default
  // onShowRewarded drops its callback, so no reward arrives.
  std::function<void()> onHideMrec = [] {};
  std::function<void(std::function<void()>)> onShowRewarded = [](std::function<void()>) {};
  void HideMrec() override { onHideMrec(); }
  void ShowRewarded(std::function<void()> onReward) override { onShowRewarded(std::move(onReward)); }
};

// Call after StartSplash, which resets the links. One component fills both arguments of
// SetAdManager.
FakeAdManager& PlaceFakeAdManager() {
  GameObject* host = GameObject::Create("FakeAdsManager");
  KeepAcrossScenes(*host);  // the splash loads a level while the manager stays
  auto* ads = host->AddComponent<FakeAdManager>();
  Services::SetAdManager(ads, ads);
  return *ads;
}

TEST_F(SplashTest, BackKeyOpensThePanelAndPausesInEverySceneOncePerPress) {
  int mrecHides = 0;
  StartSplash();
  PlaceFakeAdManager().onHideMrec = [&] { ++mrecHides; };
  Seconds(3.1);
  ASSERT_EQ(SceneManager::activeSceneName(), "GamePlaySea");
  EXPECT_FALSE(exitPanel().activeSelf());

  HoldEscape(true);
  // Six frames with the key down must count as one press, so the handler has to react to the
  // change and not to the state.
  for (int i = 0; i < 6; ++i) {
    Frames(1);
    EXPECT_TRUE(exitPanel().activeInHierarchy());
    EXPECT_EQ(Time::timeScale(), 0.0f);
  }
  EXPECT_EQ(mrecHides, 1) << "a held key is one press";
  HoldEscape(false);
  // At time scale 0 game time stands still while frames go on, so the back key still works during
  // the pause.
  const float paused = Time::time();
  Frames(3);
  EXPECT_EQ(mrecHides, 1);
  EXPECT_TRUE(exitPanel().activeSelf());
  EXPECT_EQ(Time::time(), paused);
  HoldEscape(true);  // a second press while the panel is open
  Frames(2);
  HoldEscape(false);
  // The second press hides the banner again and leaves the panel open; it does not toggle it. Only
  // ExitGame(false) closes it and restores the time scale.
  EXPECT_EQ(mrecHides, 2);

  splash().ExitGame(false);  // the no button
  EXPECT_EQ(Time::timeScale(), 1.0f);
  EXPECT_FALSE(exitPanel().activeSelf());
  EXPECT_FALSE(Engine::quitRequested());
}

TEST_F(SplashTest, YesQuitsAtOnceWithoutAnAdManager) {
  StartSplash();
  Frames(1);
  splash().ExitGame(true);
  EXPECT_TRUE(Engine::quitRequested());
  EXPECT_TRUE(exitPanel().activeSelf());
}

TEST_F(SplashTest, YesWithAnAdManagerQuitsOnlyWhenTheRewardArrives) {
  // Keeps the reward callbacks instead of running them, so the test decides when the reward
  // arrives.
  std::vector<std::function<void()>> offered;
  StartSplash();
  PlaceFakeAdManager().onShowRewarded = [&](std::function<void()> onReward) {
    offered.push_back(std::move(onReward));
  };
  HoldEscape(true);
  Frames(1);
  HoldEscape(false);

  splash().ExitGame(true);
  splash().ExitGame(true);  // no ad ready the first time: the player tries again
  // Each yes must ask for an ad again; a request that brought no reward must not block the next
  // one.
  ASSERT_EQ(offered.size(), 2u);
  EXPECT_FALSE(Engine::quitRequested());
  EXPECT_TRUE(exitPanel().activeSelf());
  EXPECT_EQ(Time::timeScale(), 0.0f);  // still paused

  offered.back()();
  EXPECT_TRUE(Engine::quitRequested());
}

TEST_F(SplashTest, ASecondSplashManagerRunsNoSecondStartUp) {
  StartSplash();
  Frames(1);
  events->WaitForChecks();
  SplashManager* first = SplashManager::Existing();
  // The first manager survives the load and meets the new scene's own copy, which has to go
  // without starting anything.
  ASSERT_TRUE(SceneManager::LoadSceneNow("Splash"));  // a scene that holds another one
  Frames(1);
  events->WaitForChecks();
  EXPECT_EQ(SplashManager::Existing(), first);
  int managers = 0;
  // Adds one for each object that carries the component, so a leftover duplicate would give 2.
  for (GameObject* o : GameObject::All()) managers += o->GetComponent<SplashManager>() != nullptr;
  EXPECT_EQ(managers, 1);
  EXPECT_EQ(EventNames(), std::vector<std::string>{analytics::EventAnalytics::kAppOpenEvent});
  Seconds(3.1);
  // A second start-up would have run its own wait and sent another progression start by now.
  EXPECT_EQ(progressionLog->Events().size(), 1u);
}

}  // namespace
}  // namespace tl::test
