/*
 * Checks how a level number becomes a scene and a track, and how starting a race uses that choice.
 * The first tests call ChooseGamePlay directly, with a table and then a long run of levels. The
 * later ones save a level in the preferences, call LoadGamePlay and step frames until the scene is
 * active, because the load does not finish at once. GameConstants keeps its state in statics, so
 * the last test checks that Engine::Reset puts them back.
 */
#include "game/core/GameConstants.h"

#include <gtest/gtest.h>

#include <limits>

#include "engine/scenes/SceneManager.h"
#include "engine/tween/Tween.h"
#include "tests/game/core/CoreFixture.h"

namespace tl::test {
namespace {

struct LevelCase {
  int level;
  std::string_view scene;
  int track;
};

// Every level 1…30, plus 0 and negative numbers (a damaged save): those play level 1.
const LevelCase kLevels[] = {
    {std::numeric_limits<int>::min(), Scenes::Sea, 1},
    {-3, Scenes::Sea, 1},
    {0, Scenes::Sea, 1},
    {1, Scenes::Sea, 1},
    {2, Scenes::Sea, 2},
    {3, Scenes::Sea, 3},
    {4, Scenes::Sea, 4},
    {5, Scenes::Sea, 5},
    {6, Scenes::MetaVerse, 1},
    {7, Scenes::MetaVerse, 2},
    {8, Scenes::MetaVerse, 3},
    {9, Scenes::MetaVerse, 4},
    {10, Scenes::MetaVerse, 5},
    {11, Scenes::Desert, 1},
    {12, Scenes::Desert, 2},
    {13, Scenes::Desert, 3},
    {14, Scenes::Desert, 4},
    {15, Scenes::Desert, 5},
    {16, Scenes::Cloudy, 1},
    {17, Scenes::Cloudy, 2},
    {18, Scenes::Cloudy, 3},
    {19, Scenes::Cloudy, 4},
    {20, Scenes::Cloudy, 5},
    {21, Scenes::Cloudy, 6},
    {22, Scenes::MetaVerse, 7},
    {23, Scenes::Desert, 10},
    {24, Scenes::Cloudy, 7},
    {25, Scenes::MetaVerse, 8},
    {26, Scenes::Desert, 11},
    {27, Scenes::Cloudy, 8},
    {28, Scenes::MetaVerse, 9},
    {29, Scenes::Desert, 12},
    {30, Scenes::Cloudy, 9},
};

// Up to level 20 each scene has a block of five levels with tracks 1 to 5. From 21 the scenes
// rotate Cloudy, MetaVerse, Desert, and each scene's track goes up by one per round: Cloudy has 6
// at level 21 and 7 at level 24.
TEST(GameConstantsChoice, LevelToSceneAndTrack) {
  for (const LevelCase& c : kLevels) {
    const auto got = GameConstants::ChooseGamePlay(c.level);
    EXPECT_EQ(got.scene, c.scene) << "level " << c.level;
    EXPECT_EQ(got.track, c.track) << "level " << c.level;
  }
}

// Starts at 21 because neighbours below that share a scene, such as levels 1 and 2, both Sea. The
// last pair compared is 2999 and 3000.
TEST(GameConstantsChoice, NeverTheSameSceneTwiceInARowAboveTwenty) {
  for (int level = 21; level < 3000; ++level)
    ASSERT_NE(GameConstants::ChooseGamePlay(level).scene, GameConstants::ChooseGamePlay(level + 1).scene)
        << "levels " << level << " and " << level + 1;
}

using LoadGamePlayTest = test::CoreFixture;

TEST_F(LoadGamePlayTest, ReadsLevelStopsTweensFirstAndLoadsTheSceneInTheBackground) {
  Preferences::SetInt(Prefs::Level, 23);
  float value = 0;
  bool completed = false;
  // No frame runs between this line and LoadGamePlay, so the tween is still active when the load
  // stops it.
  Tween::Float([&] { return value; }, [&](float v) { value = v; }, 1, 5).OnComplete([&] {
    completed = true;
  });
  GameConstants::LoadGamePlay();
  EXPECT_EQ(Tween::ActiveCount(), 0);  // stopped, not completed
  EXPECT_FALSE(completed);
  EXPECT_EQ(GameConstants::levelNumber, 23);
  // This holds the track, not the level: level 23 is Desert track 10 in the table above.
  EXPECT_EQ(GameConstants::selectedLevel, 10);

  EXPECT_TRUE(SceneManager::loadPending());  // in the background, not at once
  EXPECT_NE(SceneManager::activeSceneName(), "DesertGamePlay");
  Frames(1);  // asked between frames: the next frame is "this" frame, the background load ends one later
  EXPECT_NE(SceneManager::activeSceneName(), "DesertGamePlay");
  Frames(1);
  EXPECT_EQ(SceneManager::activeSceneName(), "DesertGamePlay");

  // Completing a level changes the saved level, not the level being played.
  Preferences::SetInt(Prefs::Level, 24);
  EXPECT_EQ(GameConstants::levelNumber, 23);
}

TEST_F(LoadGamePlayTest, ASavedLevelBelowOnePlaysLevelOneAndSaysSoOnce) {
  for (int saved : {0, -7, std::numeric_limits<int>::min()}) {
    SCOPED_TRACE(saved);
    Log::ClearRecent();
    Preferences::SetInt(Prefs::Level, saved);
    GameConstants::LoadGamePlay();
    EXPECT_EQ(GameConstants::levelNumber, 1);
    EXPECT_EQ(GameConstants::selectedLevel, 1);
    // One frame more than the two a background load needs in the test above.
    Frames(3);
    EXPECT_EQ(SceneManager::activeSceneName(), Scenes::Sea);
    // Further frames give a repeated message time to appear; the count below must still be one.
    Frames(30);
    int errors = 0;
    for (const LogLine& l : Log::Recent()) errors += l.level == LogLevel::Error;
    EXPECT_EQ(errors, 1);
    EXPECT_TRUE(std::any_of(Log::Recent().begin(), Log::Recent().end(), [&](const LogLine& l) {
      // The message must quote the saved number, such as level -7, not the level 1 that is played
      // instead.
      return l.text.find("level " + std::to_string(saved)) != std::string::npos;
    }));
  }
}

TEST_F(LoadGamePlayTest, EngineResetRestoresTheInitialState) {
  // These values all differ from the expected initial ones, so the checks after the reset cannot
  // pass by leaving them alone.
  GameConstants::trackWidth = 3.5f;
  GameConstants::isMaxBanner = false;
  GameConstants::garageSelectedPanel = GameConstants::GarageSelectedPanel::Store;
  GameConstants::levelNumber = 9;
  Engine::Reset();
  EXPECT_EQ(GameConstants::trackWidth, 3.0f);
  EXPECT_TRUE(GameConstants::isMaxBanner);
  EXPECT_EQ(GameConstants::garageSelectedPanel, GameConstants::GarageSelectedPanel::carUpgrade);
  EXPECT_EQ(int(GameConstants::GarageSelectedPanel::Store), 1);
  EXPECT_EQ(GameConstants::levelNumber, 1);
  EXPECT_EQ(GameConstants::unlockedCars, 1);
  EXPECT_TRUE(GameConstants::canShowAds);
  EXPECT_FALSE(GameConstants::canShowAppOpenAd);
}

}  // namespace
}  // namespace tl::test
