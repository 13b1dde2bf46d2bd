// The player's car on the test track that "GamePlaySea" plays: the real level manager,
// roster, speed controller and track, driven from the start button to the finish.
#include <gtest/gtest.h>

#include "engine/input/Input.h"
#include "engine/render/Render.h"
#include "engine/scenes/SceneManager.h"
#include "engine/ui/UI.h"
#include "game/core/ScriptableCar.h"
#include "game/race/PlayerMove.h"
#include "game/race/RaceOpponent.h"
#include "game/vehicles/FollowerController.h"
#include "tests/game/race/RaceFixture.h"

namespace tl::test {
namespace {

using PlayerTestTrackTest = RaceFixture;

TEST_F(PlayerTestTrackTest, DrivesToTheFinishParksAndCompletesTheLevel) {
  ASSERT_TRUE(SceneManager::LoadSceneNow("TestTrack"));
  Frame();
  UntilPlaced();
  GameManager1& gm = *GameManager1::inst;
  const splineMove& player = *gm.CarsController->playerFollower;
  GameObject& body = player.transform().GetChild(0).gameObject();
  ASSERT_NE(body.GetComponent<PlayerMove>(), nullptr);
  PlayerMove& car = *body.GetComponent<PlayerMove>();
  // Slow opponents: this is the player's race to the line, not a contest.
  for (const Ref<RaceOpponent>& o : gm.CarsController->AICars) o->carMaxSpeed = 10;

  ASSERT_TRUE(UI::ClickButton("Canvas/SwipeUI/StartButton"));
  Input::scripted()->state.pointerDown = true;
  Run(3);
  const int nos = gm.PlayerCar().remainingNosCount;
  gm.NOS();
  EXPECT_TRUE(car.controller->nos);
  EXPECT_EQ(gm.PlayerCar().remainingNosCount, nos - 1);

  for (int i = 0; i < 60 * 30 && !GameConstants::gameFinished; ++i) Frame();
  ASSERT_TRUE(GameConstants::gameFinished);
  // The spot of its crossing: the next of the track's after the opponents already across.
  const glm::vec3 spot = gm.CarsController->FinishPosition(GameConstants::endPos - 1);
  EXPECT_FALSE(car.isCrashed);
  Input::scripted()->state.pointerDown = false;
  Run(0.6f);
  EXPECT_EQ(body.transform().parent(), nullptr);
  EXPECT_LT(glm::distance(body.transform().position(), spot), 0.5f);
  EXPECT_FALSE(Shown("Canvas/LevelComplete"));
  Run(2.5f);
  EXPECT_TRUE(Shown("Canvas/LevelComplete"));
  for (auto& l : Log::Recent()) EXPECT_NE(l.level, LogLevel::Error) << l.text;
}

}  // namespace
}  // namespace tl::test
