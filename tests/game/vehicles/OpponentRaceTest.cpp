// Opponents driven by AIFollowerController in the test track's race: the roster spawns
// them, they start spread out, race the road, cross the finish line, park at their
// spots, and the level fails only when the player would finish last.
#include <gtest/gtest.h>

#include "engine/audio/AudioSource.h"
#include "engine/input/Input.h"
#include "engine/render/Render.h"
#include "engine/scenes/Assets.h"
#include "engine/scenes/SceneManager.h"
#include "engine/ui/TextLabel3D.h"
#include "engine/ui/UI.h"
#include "game/vehicles/AIFollowerController.h"
#include "game/vehicles/PlayerMove.h"
#include "tests/game/race/RaceFixture.h"

namespace tl::test {
namespace {

struct OpponentRaceTest : RaceFixture {
  // The test track's opponent template with the driver in place of the plain opponent:
  // a model as the body's first child, four wheels, and the template's own label and body.
  void UseDriver() {
    GameObject* holder = GameObject::Create("OpponentPrototype");
    holder->SetActive(false);
    GameObject& proto = *Instantiate(*Assets::LoadTemplate("templates/test_opponent.json"), &holder->transform());
    GameObject& body = proto.transform().GetChild(0).gameObject();
    RaceOpponent* plain = body.GetComponent<RaceOpponent>();
    ASSERT_NE(plain, nullptr);
    const Ref<GameObject> carBody = plain->carBody, glow = plain->carBottomGlow, label = plain->posLabel;
    DestroyImmediate(plain);
    GameObject* model = GameObject::Create("Model", &body.transform());
    model->transform().SetSiblingIndex(0);
    auto* ai = body.AddComponent<AIFollowerController>();
    ai->carBody = carBody;
    ai->carBottomGlow = glow;
    ai->posLabel = label;
    const glm::vec3 at[] = {{-0.9f, 0.35f, 1.4f}, {0.9f, 0.35f, 1.4f}, {-0.9f, 0.35f, -1.4f}, {0.9f, 0.35f, -1.4f}};
    Ref<GameObject>* wheels[] = {&ai->FLWheel, &ai->FRWheel, &ai->BLWheel, &ai->BRWheel};
    for (int i = 0; i < 4; ++i) {
      GameObject* w = GameObject::Create("Wheel" + std::to_string(i), &body.transform());
      w->transform().SetLocalPosition(at[i]);
      *wheels[i] = w;
    }
    GameManager1::inst->CarsController->AICarPref = &proto;
  }

  // The test track's spots stand 1.2 apart and partly beside the road; parked cars
  // would push each other and fall. These stand on the road, a car's width apart.
  void SpotsOnTheRoad() {
    Transform& holder = GameObject::FindWithTag("EndPoints")->transform();
    for (size_t s = 0; s < 6; ++s)
      holder.GetChild(s).SetPosition({-11.0f + 3.0f * float(s % 2), 0.0f, 408.0f + 7.0f * float(s / 2)});
    spots = &holder;
  }
  Transform* spots = nullptr;

  std::vector<AIFollowerController*> Drivers() const {
    std::vector<AIFollowerController*> out;
    for (const Ref<RaceOpponent>& o : GameManager1::inst->CarsController->AICars)
      out.push_back(dynamic_cast<AIFollowerController*>(o.get()));
    return out;
  }

  /// Loads the test track with the driver, places the cars and starts the level.
  std::vector<AIFollowerController*> StartRace() {
    EXPECT_TRUE(SceneManager::LoadSceneNow("GamePlaySea"));
    Frame();      // scene start: the roster spawns its first opponent 0.2 s later
    UseDriver();
    SpotsOnTheRoad();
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

struct WholeRace : OpponentRaceTest, ::testing::WithParamInterface<float> {
  // The track's player car template comes without its car component: fit the pieces it drives.
  static void FitPlayerMove(GameObject& body) {
    auto child = [&](const char* name, glm::vec3 p, bool active = true) {
      GameObject* o = GameObject::Create(name, &body.transform());
      o->transform().SetLocalPosition(p);
      o->SetActive(active);
      return o;
    };
    body.AddComponent<AudioSource>()->playOnAwake = false;
    PlayerMove& car = *body.AddComponent<PlayerMove>();
    car.FLWheel = &child("FL", {-0.9f, 0.3f, 1.5f})->transform();
    car.FRWheel = &child("FR", {0.9f, 0.3f, 1.5f})->transform();
    car.BLWheel = &child("BL", {-0.9f, 0.3f, -1.5f})->transform();
    car.BRWheel = &child("BR", {0.9f, 0.3f, -1.5f})->transform();
    car.skidMarks = child("SkidMarks", {}, false);
    car.smokeParticle = child("Smoke", {}, false);
    car.NosEffects = child("NosEffects", {}, false);
    car.crashParticle = child("Crash", {})->AddComponent<ParticleSystem>();
  }
};

// With the roster's speeds the holding player ends up last on this short track; with
// slow opponents it wins, and they finish at the speed their carriers last had.
TEST_P(WholeRace, WithThePlayerDrivingTheLevelFailsOnlyIfThePlayerIsLast) {
  std::vector<AIFollowerController*> cars = StartRace();
  FitPlayerMove(GameManager1::inst->CarsController->playerFollower->transform().GetChild(0).gameObject());
  const int opponents = GameConstants::noOfOpponents;
  if (GetParam() > 0)
    for (AIFollowerController* c : cars) c->carMaxSpeed = GetParam();
  Input::scripted()->state.pointerDown = true;  // the player holds for the whole race
  int beforePlayer = -1, beforeFail = -1;       // opponents across the line when the player finished / the level failed
  for (int f = 0; f < 60 * 90; ++f) {
    Frame();
    if (GameConstants::gameFinished && beforePlayer < 0) beforePlayer = Finished(cars);
    if (GameConstants::gameFailed && beforeFail < 0) beforeFail = Finished(cars);
    if (Finished(cars) == opponents && (GameConstants::gameFinished || GameConstants::gameFailed)) break;
  }
  Input::scripted()->state.pointerDown = false;
  ASSERT_EQ(Finished(cars), opponents);
  if (GameConstants::gameFailed) {
    EXPECT_EQ(beforePlayer, -1);  // the player had not finished …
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

