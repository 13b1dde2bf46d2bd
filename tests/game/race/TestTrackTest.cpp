// The test track (scene "TestTrack", outside the build list, a short straight-and-curve race kept
// for the race tests): it loads, sets up a race and lets the player drive it headless.
#include <gtest/gtest.h>

#include "engine/input/Input.h"
#include "engine/render/Render.h"
#include "engine/scenes/SceneManager.h"
#include "game/vehicles/FollowerController.h"
#include "tests/game/race/RaceFixture.h"

namespace tl::test {
namespace {

using TestTrackTest = RaceFixture;

TEST_F(TestTrackTest, LoadsSetsUpAndDrives) {
  ASSERT_TRUE(SceneManager::LoadSceneNow("TestTrack"));
  Frame();
  UntilPlaced();
  for (auto& l : Log::Recent()) EXPECT_NE(l.level, LogLevel::Error) << l.text;
  ASSERT_TRUE(GameManager1::inst);
  GameManager1& gm = *GameManager1::inst;
  CarsController1& cars = *gm.CarsController;
  ASSERT_EQ(cars.FollowersList.size(), size_t(GameConstants::noOfOpponents + 1));

  // Opponents wear their colours on body slots 4 and 2 and on the glow.
  const RaceOpponent& first = *cars.AICars.at(0);
  auto* body = first.carBody->GetComponent<MeshRenderer>();
  EXPECT_EQ(body->materials().at(4)->color, CarsController1::colors[0]);
  EXPECT_EQ(body->materials().at(2)->color, CarsController1::colors[0]);
  EXPECT_EQ(first.carBottomGlow->GetComponent<MeshRenderer>()->material().color, CarsController1::colors[0]);
  EXPECT_NE(body->materials().at(0)->color, CarsController1::colors[0]);

  ASSERT_TRUE(UI::ClickButton("Canvas/SwipeUI/StartButton"));
  EXPECT_TRUE(GameConstants::gameStarted);
  Input::scripted()->state.pointerDown = true;
  Run(4);
  Input::scripted()->state.pointerDown = false;
  EXPECT_TRUE(Shown("Canvas/GameUI"));
  EXPECT_FALSE(Shown("Canvas/SwipeUI"));
  const splineMove& player = *cars.playerFollower;
  EXPECT_GT(player.distTravelled, 40);
  // The opponents race too, and the HUD shows the player's place among them.
  for (const Ref<splineMove>& m : cars.FollowersList) EXPECT_GT(m->distTravelled, 40);
  EXPECT_EQ(TextOf("Canvas/GameUI/Position"),
            std::to_string(gm.playerPos) + GameManager1::GetPosString(gm.playerPos));
  // The car body rides on the road under its carrier.
  const Transform& carBody = player.transform().GetChild(0);
  EXPECT_NEAR(carBody.localPosition().y, 0, 0.3);
  EXPECT_NEAR(carBody.localPosition().x, 0, 1.0);
  for (auto& l : Log::Recent()) EXPECT_NE(l.level, LogLevel::Error) << l.text;
}

}  // namespace
}  // namespace tl::test
