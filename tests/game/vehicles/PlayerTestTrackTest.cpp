// The player's car on the test track that "GamePlaySea" plays: the real level manager,
// roster, speed controller and track, driven from the start button to the finish.
#include <gtest/gtest.h>

#include "engine/audio/AudioSource.h"
#include "engine/input/Input.h"
#include "engine/render/Render.h"
#include "engine/scenes/SceneManager.h"
#include "engine/ui/UI.h"
#include "game/core/ScriptableCar.h"
#include "game/vehicles/FollowerController.h"
#include "game/vehicles/PlayerMove.h"
#include "tests/game/race/RaceFixture.h"

namespace tl::test {
namespace {

using PlayerTestTrackTest = RaceFixture;

// The pieces PlayerMove drives, on a car body that the track's template gives without them.
PlayerMove& FitPlayerMove(GameObject& body) {
  auto child = [&](const char* name, glm::vec3 p = glm::vec3(0), bool active = true) {
    GameObject* o = GameObject::Create(name, &body.transform());
    o->transform().SetLocalPosition(p);
    o->SetActive(active);
    return o;
  };
  // The source goes on before PlayerMove, and with playOnAwake off, fitting out the body starts no
  // sound.
  body.AddComponent<AudioSource>()->playOnAwake = false;
  PlayerMove& car = *body.AddComponent<PlayerMove>();
  car.FLWheel = &child("FL", {-0.9f, 0.3f, 1.5f})->transform();
  car.FRWheel = &child("FR", {0.9f, 0.3f, 1.5f})->transform();
  car.BLWheel = &child("BL", {-0.9f, 0.3f, -1.5f})->transform();
  car.BRWheel = &child("BR", {0.9f, 0.3f, -1.5f})->transform();
  // Marks, smoke and nos effects start inactive, whereas the crash object stays active and carries
  // its ParticleSystem.
  car.skidMarks = child("SkidMarks", {}, false);
  car.smokeParticle = child("Smoke", {}, false);
  car.NosEffects = child("NosEffects", {}, false);
  car.crashParticle = child("Crash")->AddComponent<ParticleSystem>();
  return car;
}

TEST_F(PlayerTestTrackTest, DrivesToTheFinishParksAndCompletesTheLevel) {
  ASSERT_TRUE(SceneManager::LoadSceneNow("GamePlaySea"));
  Frame();
  UntilPlaced();
  GameManager1& gm = *GameManager1::inst;
  const splineMove& player = *gm.CarsController->playerFollower;
  // The body is the follower's first child. Keep this reference, because the body has no parent
  // once it has parked.
  GameObject& body = player.transform().GetChild(0).gameObject();
  PlayerMove& car = FitPlayerMove(body);
  Frame();
  // Copied before the drive, so the parking check at the end compares against a fixed point.
  const glm::vec3 spot = gm.CarsController->EndPoints->transform().GetChild(0).position();

  ASSERT_TRUE(UI::ClickButton("Canvas/SwipeUI/StartButton"));
  // The pointer stays down for the whole drive and is released once the finish is reached.
  Input::scripted()->state.pointerDown = true;
  Run(3);
  // Read before NOS() so that the check below sees exactly one charge spent.
  const int nos = gm.PlayerCar().remainingNosCount;
  gm.NOS();
  EXPECT_TRUE(car.controller->nos);
  EXPECT_EQ(gm.PlayerCar().remainingNosCount, nos - 1);

  // At most 1800 frames, so a car that never arrives fails at the next assertion instead of
  // hanging the run.
  for (int i = 0; i < 60 * 30 && !GameConstants::gameFinished; ++i) Frame();
  ASSERT_TRUE(GameConstants::gameFinished);
  EXPECT_FALSE(car.isCrashed);
  Input::scripted()->state.pointerDown = false;
  Run(0.6f);
  // Parking comes first: 0.6 s on, the body is detached and within 0.5 units of the spot, while
  // the level screen is still hidden. That screen must be up after 2.5 s more.
  EXPECT_EQ(body.transform().parent(), nullptr);
  EXPECT_LT(glm::distance(body.transform().position(), spot), 0.5f);
  EXPECT_FALSE(Shown("Canvas/LevelComplete"));
  Run(2.5f);
  EXPECT_TRUE(Shown("Canvas/LevelComplete"));
  for (auto& l : Log::Recent()) EXPECT_NE(l.level, LogLevel::Error) << l.text;
}

}  // namespace
}  // namespace tl::test
