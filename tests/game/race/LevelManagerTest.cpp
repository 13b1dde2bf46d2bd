/*
 * Drives the race's level flow from the outside: choosing a track, starting, finishing, failing,
 * winning, retrying and leaving for the garage. A test calls Race, which hands back the scene's
 * GameManager1, then calls that object's methods and checks the results in GameConstants,
 * Preferences, the shown objects and the analytics records. GameConstants is static state, so
 * tests that need stale values set them before Race. Delays and scene loads take effect as the
 * test steps frames with Run, UntilPlaced or Frame. The ad tests add a simulated ad network and
 * count the calls that reach it.
 */
#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <stdexcept>

#include "engine/camera/VirtualCamera.h"
#include "engine/scenes/SceneManager.h"
#include "engine/tween/Tween.h"
#include "game/monetisation/AdsManager.h"
#include "tests/game/monetisation/AdsFixture.h"
#include "tests/game/race/RaceFixture.h"

namespace tl::test {
namespace {

using analytics::ProgressionStatus;
using LevelManagerTest = RaceFixture;

// Track numbers count from 1 and index from 0, so number 2 of 5 expects index 1.
struct TrackChoiceCase {
  int tracks, selectedLevel, index;
  float width;
};

// GoogleTest prints a parameter through this operator, so a failing case reads "5 tracks, track
// number 2" instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const TrackChoiceCase& c) {
  return out << c.tracks << " tracks, track number " << c.selectedLevel;
}

struct TrackChoiceTest : RaceFixture, ::testing::WithParamInterface<TrackChoiceCase> {};

// Track numbers inside the scene's tracks pick that track; the second track is the wide one.
TEST_P(TrackChoiceTest, ChoosesTheTrackAndItsWidth) {
  const TrackChoiceCase c = GetParam();
  // The third argument is the level number on the labels. It differs from every track number used
  // here, so a label showing the track number by mistake would fail.
  GameManager1& gm = Race(c.tracks, c.selectedLevel, 6);
  EXPECT_EQ(gm.m_levelActive, c.index);
  EXPECT_EQ(gm.m_currentLevel, c.selectedLevel);
  EXPECT_FLOAT_EQ(GameConstants::trackWidth, c.width);
  EXPECT_EQ(gm.GetPath(), gm.pathToFollow.at(size_t(c.index)).get());
  for (int k = 0; k < c.tracks; ++k) EXPECT_EQ(Shown("Levels/Track" + std::to_string(k + 1)), k == c.index);
  EXPECT_EQ(TextOf("UI/SwipeUI/LevelText"), "Level 6");
  EXPECT_EQ(TextOf("UI/GameUI/GameLevelText"), "Level 6");
}

// The last case has a single track and asks for number 4: with nothing else to pick, index 0 is
// expected although the number is out of range.
INSTANTIATE_TEST_SUITE_P(LevelManager, TrackChoiceTest,
                         ::testing::Values(TrackChoiceCase{5, 1, 0, 3.0f}, TrackChoiceCase{5, 2, 1, 3.5f},
                                           TrackChoiceCase{5, 5, 4, 3.0f}, TrackChoiceCase{3, 3, 2, 3.0f},
                                           TrackChoiceCase{1, 4, 0, 3.0f}),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores and must be
                           // unique, hence "Tracks5Number2" rather than the text of operator<<.
                           return "Tracks" + std::to_string(info.param.tracks) + "Number" +
                                  std::to_string(info.param.selectedLevel);
                         });

TEST_F(LevelManagerTest, TrackNumberBeyondTheSceneNeverPicksTheLastTrack) {
  // The choice is random, so one test sees many fresh races.
  std::set<int> seen;
  // Fixed seeds keep the result repeatable. If the four allowed tracks are equally likely, 40
  // races miss one of them about once in 25,000 sets of seeds.
  for (uint64_t seed = 1; seed <= 40; ++seed) {
    FreshWorld();
    // Seeded after the world is rebuilt and before Race, because the track is drawn inside Race.
    Random::Seed(seed);
    seen.insert(Race(5, 21, 36).m_levelActive);
  }
  // Equality checks both sides: index 4, the last of five, never turns up, and each of the other
  // four does.
  EXPECT_EQ(seen, (std::set<int>{0, 1, 2, 3}));
}

TEST_F(LevelManagerTest, SceneStartShowsTheStartScreenAndClearsTheRace) {
  // Left over on purpose from an earlier race, so the checks below pass only if the scene start
  // resets them.
  GameConstants::gameStarted = GameConstants::gameFinished = GameConstants::gameFailed = true;
  GameConstants::endPos = 4;
  GameManager1& gm = Race();
  EXPECT_EQ(GameManager1::inst.get(), &gm);
  EXPECT_TRUE(Shown("UI/SwipeUI"));
  EXPECT_FALSE(Shown("UI/GameUI"));
  EXPECT_FALSE(Shown("UI/LevelComplete"));
  EXPECT_FALSE(Shown("UI/CarUpdate"));
  EXPECT_FALSE(Shown("CameraRig/Wind"));
  EXPECT_FALSE(Shown("NosBlur"));
  EXPECT_TRUE(Shown("CamVirtual"));
  EXPECT_FALSE(GameConstants::gameStarted || GameConstants::gameFinished || GameConstants::gameFailed);
  EXPECT_EQ(GameConstants::endPos, 0);
  EXPECT_EQ(GameConstants::garageSelectedPanel, GameConstants::GarageSelectedPanel::carUpgrade);
  // The race camera follows the player's new car body.
  auto* cam = Obj("CamVirtual").GetComponent<VirtualCamera>();
  EXPECT_EQ(cam->follow.get(), &Obj("FollowerTarget").transform().GetChild(0));
  EXPECT_EQ(cam->lookAt.get(), cam->follow.get());
  EXPECT_EQ(TextOf("UI/Coins"), "100");
}

TEST_F(LevelManagerTest, StartGameWaitsForTheOpponents) {
  GameManager1& gm = Race(1, 3);
  ASSERT_FALSE(GameConstants::gameInitailized);
  gm.StartGame();  // before the roster is done: 2 s later
  // The two runs straddle the 2 s delay: not started at 1.95 s, started by 2.05 s.
  Run(1.95f);
  EXPECT_FALSE(GameConstants::gameStarted);
  Run(0.1f);
  EXPECT_TRUE(GameConstants::gameStarted);
  EXPECT_TRUE(HasProgression(ProgressionStatus::Start, "Level3"));
}

TEST_F(LevelManagerTest, StartGameIsImmediateOnceTheOpponentsArePlaced) {
  // Here from the ad panel's link.
  Race();
  // With the opponents placed first, StartRace must take effect within the call; no frame runs
  // before the check.
  UntilPlaced();
  ASSERT_TRUE(MRECs_AdsPanel::level());
  MRECs_AdsPanel::level()->StartRace();
  EXPECT_TRUE(GameConstants::gameStarted);
}

TEST_F(LevelManagerTest, LevelStartedShowsTheHud) {
  GameManager1& gm = Race();
  gm.LevelStarted(420);
  EXPECT_FALSE(Shown("UI/SwipeUI"));
  EXPECT_TRUE(Shown("UI/GameUI"));
  EXPECT_FLOAT_EQ(Obj("UI/GameUI/Progress").GetComponent<Slider>()->maxValue(), 420);
}

TEST_F(LevelManagerTest, FinishSpotsGoInCrossingOrder) {
  GameManager1& gm = Race(2, 2);
  // Race(2, 2) selects the second track. Each GetFinishPos call returns the next spot and raises
  // endPos, from 0 to 2 over the two calls.
  const glm::vec3 holder(100, 0, 500);  // the second track's finish spots
  EXPECT_EQ(gm.GetFinishPos(), holder + glm::vec3(0, 0, 0));
  EXPECT_EQ(gm.GetFinishPos(), holder + glm::vec3(1, 0, 0));
  EXPECT_EQ(GameConstants::endPos, 2);
  gm.StartEndParticle();
  EXPECT_TRUE(Shown("Levels/Track2/EndPoints/FinishParticles"));
}

TEST_F(LevelManagerTest, AFinishCountAtTheTopOfItsRangeStaysThere) {
  GameManager1& gm = Race();
  GameConstants::endPos = std::numeric_limits<int>::max();  // as a script may set it
  EXPECT_THROW(gm.GetFinishPos(), std::out_of_range);       // no finish spot that far down the list
  // The count must survive the throw unchanged: adding one to the largest int would be signed
  // overflow, which is undefined behaviour.
  EXPECT_EQ(GameConstants::endPos, std::numeric_limits<int>::max());
}

// What a win saves: the next level, held at the top of the range, and never below the saved one.
struct LevelSaveCase {
  const char* name;
  int saved, played, expected;
};
struct LevelSaveTest : RaceFixture, ::testing::WithParamInterface<LevelSaveCase> {};

TEST_P(LevelSaveTest, AWinSavesTheNextLevelAndNeverLowersTheSavedOne) {
  const LevelSaveCase& c = GetParam();
  // Saved before Race, so the race starts with this level already stored.
  Preferences::SetInt("Level", c.saved);
  GameManager1& gm = Race(1, 1, c.played);
  gm.LevelComplete();
  EXPECT_EQ(Preferences::GetInt("Level", 0), c.expected);
}

// Playing 7 with 7 saved gives 8. Playing 4 would give 5, which is below the saved 9, so 9 stays.
// At the largest int there is no next level, so the value is kept.
INSTANTIATE_TEST_SUITE_P(LevelManager, LevelSaveTest,
                         ::testing::Values(LevelSaveCase{"NextLevel", 7, 7, 8},
                                           LevelSaveCase{"LastLevelReplays", std::numeric_limits<int>::max(),
                                                         std::numeric_limits<int>::max(),
                                                         std::numeric_limits<int>::max()},
                                           LevelSaveCase{"SavedFurtherOnStays", 9, 4, 9}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LevelManagerTest, WindAndCameraFollow) {
  GameManager1& gm = Race();
  gm.StartWind();
  EXPECT_TRUE(Shown("CameraRig/Wind") && Shown("NosBlur"));
  gm.StopCameraFollow();
  EXPECT_FALSE(Shown("CamVirtual") || Shown("CameraRig/Wind") || Shown("NosBlur"));
  gm.StartCameraFollow();
  EXPECT_TRUE(Shown("CamVirtual"));
}

TEST_F(LevelManagerTest, LevelFailIsIgnoredOnceThePlayerFinished) {
  GameManager1& gm = Race(3, 3);
  int fails = 0;
  gm.onLevelFail.AddListener([&] { ++fails; });
  // The same call is made twice with only this flag changed, so the listener count going from 0 to
  // 1 is down to the flag alone.
  GameConstants::gameFinished = true;
  gm.LevelFail();
  EXPECT_EQ(fails, 0);
  EXPECT_FALSE(GameConstants::gameFailed);

  GameConstants::gameFinished = false;
  gm.LevelFail();
  EXPECT_EQ(fails, 1);
  EXPECT_TRUE(GameConstants::gameFailed);
  EXPECT_TRUE(HasProgression(ProgressionStatus::Fail, "Level3"));
  bool logged = false;
  for (auto& l : Log::Recent()) logged |= l.text == "Level Failed!";
  EXPECT_TRUE(logged);
}

struct AdsLevelTest : RaceFixture {
  std::vector<ads::AdTrace> trace;

  // The ad manager on a simulated network where every format fills after 1 s.
  void StartAds() {
    const ads::AdBuildSettings s = test::TestAdSettings();
    ads::SimulatedNetworkSettings net;
    net.initLatency = 0.1;
    for (auto& f : net.formats) f = {1.0, 0.2, 0.01};
    AdSdk::InstallSimulated(s, net);
    // Installed before AdsManager is created, so the calls it makes during its own set-up are
    // traced too.
    AdSdk::SetTraceObserver([this](const ads::AdTrace& t) { trace.push_back(t); });
    GameObject* host = GameObject::Create("Ads");
    host->AddComponent<AdsManager>();
    // Covers the 0.1 s set-up and the 1 s fill with time to spare.
    Run(2.0f);  // set up and loaded
  }
  // Counts since StartAds, so tests take the difference around the step they check.
  int Calls(const std::string& name) const {
    int n = 0;
    for (auto& t : trace) n += t.kind == "call" && t.name == name;
    return n;
  }
};

struct LevelCompleteTest : AdsLevelTest, ::testing::WithParamInterface<int> {};

TEST_P(LevelCompleteTest, ShowsAnInterstitialFromLevelTwo) {
  const int levelNumber = GetParam();
  StartAds();
  GameManager1& gm = Race(5, levelNumber, levelNumber);
  int completions = 0;
  gm.onLoadingNextScene.AddListener([&] { ++completions; });
  const int before = Calls("ShowInterstitial");
  gm.LevelComplete();
  EXPECT_EQ(completions, 1);
  // The next level is only saved; GameConstants::levelNumber still names the level just played.
  EXPECT_EQ(Preferences::GetInt("Level", 1), levelNumber + 1);
  EXPECT_EQ(GameConstants::levelNumber, levelNumber);
  EXPECT_EQ(Calls("ShowInterstitial") - before, levelNumber >= 2 ? 1 : 0);
  // The completion name has a space, "Level 2", while the start and fail records are matched as
  // "Level3".
  EXPECT_TRUE(HasProgression(ProgressionStatus::Complete, "Level " + std::to_string(levelNumber)));
}

INSTANTIATE_TEST_SUITE_P(LevelManager, LevelCompleteTest, ::testing::Values(1, 2),
                         [](const auto& info) { return "Level" + std::to_string(info.param); });

TEST_F(AdsLevelTest, RetryReloadsTheLevelAtOnce) {
  GameManager1& gm = Race();
  UntilPlaced();
  GameConstants::gameFailed = true;
  gm.Retry();  // no ad manager, so no rewarded ad to wait for
  // Retry clears both flags itself, before the pending load has run.
  EXPECT_FALSE(GameConstants::gameInitailized);
  EXPECT_FALSE(GameConstants::gameFailed);
  EXPECT_TRUE(SceneManager::loadPending());
  Frame();
  Frame();
  EXPECT_EQ(SceneManager::activeSceneName(), "GamePlaySea");
  for (auto& l : Log::Recent())
    if (l.level == LogLevel::Error) ADD_FAILURE() << l.text;
  Frame();
  // The reload creates a new manager, so from here on the test goes through inst and not gm.
  ASSERT_TRUE(GameManager1::inst);
  EXPECT_NE(GameManager1::inst.get(), &gm);

  // With an ad manager, the rewarded ad is requested and the reload still happens.
  StartAds();
  const int before = Calls("IsRewardedAdReady");
  GameManager1::inst->Retry();
  EXPECT_TRUE(SceneManager::loadPending());
  EXPECT_EQ(Calls("IsRewardedAdReady") - before, 1);
}

}  // namespace
}  // namespace tl::test

namespace tl::test {
namespace {

TEST_F(LevelManagerTest, GarageFromTheRace) {
  GameManager1& gm = Race();
  gm.SetStorePanel();
  // A scene start sets this to carUpgrade, so Store can only come from the call above.
  EXPECT_EQ(GameConstants::garageSelectedPanel, GameConstants::GarageSelectedPanel::Store);
  EXPECT_TRUE(SceneManager::loadPending());
  Frame();
  Frame();
  EXPECT_EQ(SceneManager::activeSceneName(), "Garage");
}

TEST_F(LevelManagerTest, GarageRoutineStopsEveryTweenThenOpensTheGarage) {
  // The routine waits a frame, then stops every tween without completing it.
  GameManager1& again = Race();
  bool completed = false;
  GameObject* box = GameObject::Create("Box");
  Tween::MoveLocal(box->transform(), glm::vec3(0, 0, 10), 5).OnComplete([&] { completed = true; });
  again.StartRoutine("LoadGarageScene");
  // Shows that starting the routine stops nothing yet. The tween lasts 5 s, so its disappearance
  // one frame later is not a normal finish.
  EXPECT_GE(Tween::ActiveCount(), 1);
  Frame();
  EXPECT_EQ(Tween::ActiveCount(), 0);
  EXPECT_FALSE(completed);
  Frame();
  Frame();
  EXPECT_EQ(SceneManager::activeSceneName(), "Garage");
}

}  // namespace
}  // namespace tl::test
