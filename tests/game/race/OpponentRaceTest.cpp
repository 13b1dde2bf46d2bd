// Opponents driven by AIFollowerController in the test track's race, with the track's
// own car templates, finish line and spots: the roster spawns them, they start spread
// out, race the road, cross the finish line, park at their spots, and the level fails
// only when the player would finish last.
#include <gtest/gtest.h>

#include "engine/input/Input.h"
#include "engine/render/Render.h"
#include "engine/scenes/SceneManager.h"
#include "engine/ui/UI.h"
#include "game/race/AIFollowerController.h"
#include "game/race/PlayerMove.h"
#include "tests/game/race/RaceFixture.h"

namespace tl::test {
namespace {

struct OpponentRaceTest : RaceFixture {
  Transform* spots = nullptr;  // the track's finish spots

  std::vector<AIFollowerController*> Drivers() const {
    std::vector<AIFollowerController*> out;
    for (const Ref<RaceOpponent>& o : GameManager1::inst->CarsController->AICars)
      out.push_back(dynamic_cast<AIFollowerController*>(o.get()));
    return out;
  }

  /// Loads the test track, places the cars and starts the level.
  std::vector<AIFollowerController*> StartRace() {
    EXPECT_TRUE(SceneManager::LoadSceneNow("TestTrack"));
    Frame();  // scene start: the roster spawns its first opponent 0.2 s later
    spots = &GameObject::FindWithTag("EndPoints")->transform();
    UntilPlaced();
    EXPECT_TRUE(UI::ClickButton("Canvas/SwipeUI/StartButton"));
    EXPECT_TRUE(GameConstants::gameStarted);
    std::vector<AIFollowerController*> cars = Drivers();
    for (AIFollowerController* c : cars) EXPECT_NE(c, nullptr);
    return cars;
  }

  static int Finished(const std::vector<AIFollowerController*>& cars) {
    int n = 0;
    for (const AIFollowerController* c : cars) n += c->reachFinish;
    return n;
  }
};

TEST_F(OpponentRaceTest, OpponentsRaceTheTrackAndTheLevelFailsWhenTheLastCrossesBeforeThePlayer) {
  std::vector<AIFollowerController*> cars = StartRace();
  const int opponents = GameConstants::noOfOpponents;
  ASSERT_EQ(int(cars.size()), opponents);
  // Spread out along the path by their start speeds, then waiting at speed 0.
  for (size_t i = 1; i < cars.size(); ++i)
    EXPECT_LT(cars[i]->follower->distTravelled, cars[i - 1]->follower->distTravelled);

  int failedAt = -1;
  for (int f = 0; f < 60 * 40 && Finished(cars) < opponents; ++f) {
    Frame();
    if (GameConstants::gameFailed && failedAt < 0) failedAt = Finished(cars);
  }
  ASSERT_EQ(Finished(cars), opponents) << "not every opponent reached the line in 40 s";
  EXPECT_EQ(failedAt, opponents);  // only the last crossing fails the level
  EXPECT_EQ(GameConstants::endPos, opponents);
  Run(2);
  for (AIFollowerController* c : cars) {
    EXPECT_FALSE(c->enabled());
    EXPECT_EQ(c->transform().parent(), nullptr);
  }
  // Each car parks on the spot of its crossing and stays on the road; the spots are all taken.
  for (int s = 0; s < opponents; ++s) {
    int parked = 0;
    for (AIFollowerController* c : cars) {
      const glm::vec3 d = c->transform().position() - spots->GetChild(size_t(s)).position();
      // A car driving on to a farther spot may nudge one parked on its way.
      parked += std::abs(d.x) < 0.5f && std::abs(d.y) < 0.1f && std::abs(d.z) < 0.5f;
    }
    EXPECT_EQ(parked, 1) << "spot " << s + 1;
  }
  for (auto& l : Log::Recent()) EXPECT_NE(l.level, LogLevel::Error) << l.text;
}

TEST_F(OpponentRaceTest, NoFailWhenThePlayerHasFinishedBeforeTheLastOpponent) {
  std::vector<AIFollowerController*> cars = StartRace();
  const int opponents = GameConstants::noOfOpponents;
  for (int f = 0; f < 60 * 40 && Finished(cars) < opponents - 1; ++f) Frame();
  ASSERT_EQ(Finished(cars), opponents - 1);
  EXPECT_FALSE(GameConstants::gameFailed);
  // What the player's car does at the line: takes a spot and finishes the race.
  GameManager1::inst->GetFinishPos();
  GameConstants::gameFinished = true;
  for (int f = 0; f < 60 * 40 && Finished(cars) < opponents; ++f) Frame();
  ASSERT_EQ(Finished(cars), opponents);
  EXPECT_FALSE(GameConstants::gameFailed);
  EXPECT_EQ(GameConstants::endPos, opponents + 1);
  EXPECT_EQ(GameConstants::noOfOpponents, 0);
}

struct WholeRace : OpponentRaceTest, ::testing::WithParamInterface<float> {};

// With the track's opponent speeds the holding player may or may not end up last; with
// slow opponents it never is, and they finish at the speed their carriers last had.
TEST_P(WholeRace, WithThePlayerDrivingTheLevelFailsOnlyIfThePlayerIsLast) {
  std::vector<AIFollowerController*> cars = StartRace();
  const int opponents = GameConstants::noOfOpponents;
  if (GetParam() > 0)
    for (AIFollowerController* c : cars) c->carMaxSpeed = GetParam();
  Input::scripted()->state.pointerDown = true;  // the player holds for the whole race
  int beforePlayer = -1,
      beforeFail = -1;  // opponents across the line when the player finished / the level failed
  for (int f = 0; f < 60 * 90; ++f) {
    Frame();
    if (GameConstants::gameFinished && beforePlayer < 0) beforePlayer = Finished(cars);
    if (GameConstants::gameFailed && beforeFail < 0) beforeFail = Finished(cars);
    if (Finished(cars) == opponents && (GameConstants::gameFinished || GameConstants::gameFailed)) break;
  }
  Input::scripted()->state.pointerDown = false;
  ASSERT_EQ(Finished(cars), opponents);
  if (GameConstants::gameFailed) {
    EXPECT_EQ(beforePlayer, -1);       // the player had not finished …
    EXPECT_EQ(beforeFail, opponents);  // … when the last opponent crossed
    EXPECT_EQ(GameConstants::endPos, opponents);
  } else {
    ASSERT_GE(beforePlayer, 0);
    EXPECT_LT(beforePlayer, opponents);
    EXPECT_EQ(GameConstants::endPos, opponents + 1);  // the player and the opponents share the spots
  }
  for (auto& l : Log::Recent()) EXPECT_NE(l.level, LogLevel::Error) << l.text;
  if (GetParam() > 0) {
    EXPECT_FALSE(GameConstants::gameFailed);
  }
}

INSTANTIATE_TEST_SUITE_P(OpponentRace, WholeRace, ::testing::Values(0.0f, 10.0f));

}  // namespace
}  // namespace tl::test
