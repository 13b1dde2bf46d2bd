// The opponent's events: crash pause and reset, hard obstacles against cars and
// ordinary obstacles, finish spots and the level-fail decision, parking, gravity
// sections and the tween kill when the level is left.
#include "tests/game/race/OpponentFixture.h"

namespace tl::test {
namespace {

using OpponentEventsTest = OpponentTest;

// Counts the contacts an object gets.
class Touches : public Component {
 public:
  int count = 0;
  void OnCollisionEnter(const Collision&) override { ++count; }
};

// The race ended (the player crossed the line) while the car was crashed: no racing step hands
// its carrier a speed any more, so the reset sends it on to the line at its top speed.
TEST_F(OpponentEventsTest, ACrashWhenTheRaceIsOverEndsWithTheCarrierRollingOn) {
  Road();
  OpponentCar c = SettledCar(1.5f);
  GameConstants::gameStarted = true;
  Run(2);
  c.ai->CarCrashed();
  GameConstants::gameStarted = false;
  Run(1.2f);
  ASSERT_FALSE(c.ai->crashed);
  EXPECT_FLOAT_EQ(c.mover->speed, c.ai->carMaxSpeed);
  const float z = c.carrierZ();
  Run(1);
  EXPECT_NEAR(c.carrierZ() - z, c.ai->carMaxSpeed, 1);
}

TEST_F(OpponentEventsTest, CrashPausesTheCarrierThenBacksItUpAndPutsTheCarBackOnTheCentreLine) {
  Road();
  OpponentCar c = SettledCar(1.5f);
  GameConstants::gameStarted = true;
  Run(2);
  const float pausedAt = c.carrierZ();
  c.ai->CarCrashed();
  // The −100 of the crash never reaches the carrier: the reset pauses it at once.
  EXPECT_FLOAT_EQ(c.mover->speed, 0);
  EXPECT_FLOAT_EQ(c.ai->carSpeed, 0);
  EXPECT_TRUE(c.ai->crashed);
  EXPECT_TRUE(c.rb->isKinematic);
  EXPECT_FALSE(c.box->enabled());
  EXPECT_TRUE(c.crash->isPlaying());

  Run(0.48f);
  EXPECT_NEAR(c.carrierZ(), pausedAt, 1e-3);
  EXPECT_TRUE(c.model->activeSelf());
  Run(0.04f);
  EXPECT_FALSE(c.model->activeSelf());
  EXPECT_FLOAT_EQ(c.mover->speed, -70);
  EXPECT_EQ(c.t().localPosition(), glm::vec3(0));
  EXPECT_EQ(c.t().localRotation(), glm::quat(1, 0, 0, 0));

  int steps = 0;
  while (c.ai->crashed && steps < 60) Steps(1), ++steps;
  ASSERT_FALSE(c.ai->crashed);
  EXPECT_GE(0.52f + steps * 0.02f, 0.9f - 0.021f);  // 0.5 + [0.3, 0.4] + 0.1 s after the crash
  EXPECT_LE(0.52f + steps * 0.02f, 1.0f + 0.021f);
  EXPECT_TRUE(c.model->activeSelf());
  EXPECT_TRUE(c.rb->useGravity);
  EXPECT_FALSE(c.rb->isKinematic);
  EXPECT_TRUE(c.box->enabled());
  EXPECT_FALSE(c.ai->once);
  EXPECT_FLOAT_EQ(c.ai->carSpeed, 0);

  Steps(1);  // racing again from speed 0; the carrier is told
  EXPECT_NEAR(c.ai->carSpeed, 14 * 0.02f, 1e-4f);
  EXPECT_FLOAT_EQ(c.mover->speed, c.ai->carSpeed);
  const float setBack = pausedAt - c.carrierZ();
  EXPECT_GE(setBack, 28 - 0.1f);
  EXPECT_LE(setBack, 35 + 70 * 0.04f);
  EXPECT_NEAR(c.t().localPosition().x, 0, 0.02f);  // centre line, then eases back to its line
  Run(1.5f);
  EXPECT_GT(c.t().localPosition().x, 0.1f);
}

TEST_F(OpponentEventsTest, OnlyAHardObstacleCrashesTheCar) {
  struct Case {
    const char* tag;
    bool dynamic;
    bool crashes;
  };
  for (const Case k :
       {Case{"HardObstacle", false, true}, Case{"Obstacle", true, false}, Case{"Car", true, false}}) {
    SCOPED_TRACE(k.tag);
    Engine::Reset();
    GameConstants::Reset();
    MakeLevel();
    path = MakePath("Path", {{0, 0, 0}, {0, 0, 2000}});
    Road();
    OpponentCar c = SettledCar(0);
    GameConstants::gameStarted = true;
    Run(1);
    GameObject* thing = Box({0, 0.5f, c.carrierZ() + 12}, {6, 1, 1}, k.tag);
    if (k.dynamic) thing->AddComponent<Rigidbody>()->mass = 0.2f;
    auto* touches = thing->AddComponent<Touches>();
    bool crashed = false;
    for (int i = 0; i < 100 && touches->count == 0; ++i) Steps(1);
    ASSERT_GT(touches->count, 0) << "the car never reached it";
    crashed = c.ai->crashed;
    EXPECT_EQ(crashed, k.crashes);
    EXPECT_EQ(c.ai->once, k.crashes);
    if (!k.crashes) {
      for (int i = 0; i < 5; ++i) Steps(1), crashed = crashed || c.ai->crashed;
      EXPECT_FALSE(crashed);
    }
  }
}

TEST_F(OpponentEventsTest, HardObstacleCrashesOncePerResetCycle) {
  Road();
  OpponentCar c = SettledCar(0);
  GameConstants::gameStarted = true;
  GameObject* rock = Box({0, 0.5f, 300}, {1, 1, 1}, "HardObstacle");
  Collision hit;
  hit.gameObject = rock;
  hit.collider = rock->GetComponent<BoxCollider>();
  c.ai->OnCollisionEnter(hit);
  EXPECT_TRUE(c.ai->crashed);
  EXPECT_TRUE(c.ai->once);
  Run(0.6f);
  const float backing = c.mover->speed;
  c.ai->OnCollisionEnter(hit);  // a second touch in the same cycle starts no second reset
  EXPECT_FLOAT_EQ(c.mover->speed, backing);
  Run(0.5f);
  ASSERT_FALSE(c.ai->crashed);
  c.ai->OnCollisionEnter(hit);
  EXPECT_TRUE(c.ai->crashed);
}

TEST_F(OpponentEventsTest, FinishSpotsInCrossingOrderAndFailOnlyWhenThePlayerWouldBeLast) {
  struct Case {
    const char* order;  // opponents by number, P for the player's car
    int opponents;
    int failsAt;  // index into order of the crossing that fails the level, −1: never
  };
  const Case cases[] = {
      {"123", 3, 2},   {"12P3", 3, -1},   {"P123", 3, -1}, {"1P23", 3, -1}, {"231", 3, 2},
      {"12345", 5, 4}, {"1234P5", 5, -1}, {"1123", 3, 3},  // a second entry of the same car counts once and
                                                           // takes no second spot
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.order);
    Engine::Reset();
    GameConstants::Reset();
    MakeLevel();
    path = MakePath("Path", {{0, 0, 0}, {0, 0, 2000}});
    int fails = 0;
    level->onLevelFail.AddListener([&] { ++fails; });
    std::vector<OpponentCar> cars;
    for (int i = 0; i < k.opponents; ++i) cars.push_back(Car(float(i)));
    GameConstants::noOfOpponents = k.opponents;
    GameObject* line = Box({0, 1, 50}, {20, 4, 1}, "EndLine", true);
    Collider& endLine = *line->GetComponent<BoxCollider>();

    std::vector<int> spotOf(size_t(k.opponents), -1);
    int spot = 0;
    for (int i = 0; k.order[i]; ++i) {
      if (k.order[i] == 'P') {
        level->GetFinishPos();  // what the player's car does at the line
        GameConstants::gameFinished = true;
        ++spot;
      } else {
        const size_t n = size_t(k.order[i] - '1');
        if (spotOf[n] < 0) {
          spotOf[n] = spot++;
          cars[n].model->transform().SetLocalRotation(Euler(0, 25, 0));  // straightened at the line
        }
        cars[n].ai->OnTriggerEnter(endLine);
        EXPECT_TRUE(cars[n].ai->reachFinish);
        EXPECT_FLOAT_EQ(cars[n].ai->carSpeed, 0);
      }
      EXPECT_EQ(fails, k.failsAt >= 0 && i >= k.failsAt ? 1 : 0) << "after crossing " << i;
    }
    EXPECT_EQ(GameConstants::gameFailed, k.failsAt >= 0);
    for (size_t n = 0; n < cars.size(); ++n) {
      if (spotOf[n] < 0) continue;
      EXPECT_EQ(cars[n].ai->finishPos, spots->transform().GetChild(size_t(spotOf[n])).position())
          << "car " << n + 1;
      EXPECT_EQ(cars[n].model->transform().localRotation(), glm::quat(1, 0, 0, 0));
    }
    EXPECT_EQ(GameConstants::endPos, spot);
  }
}

TEST_F(OpponentEventsTest, CrossingTheLineParksTheCarAtItsSpotDetachedFromItsCarrier) {
  Road();
  spots->transform().SetPosition({0, 0, -840});  // spots at z 60, just past the line
  Box({0, 1, 40}, {20, 4, 1}, "EndLine", true);
  GameConstants::noOfOpponents = 3;
  OpponentCar c = SettledCar(1);
  GameConstants::gameStarted = true;
  int steps = 0;
  while (!c.ai->reachFinish && steps < 300) Steps(1), ++steps;
  ASSERT_TRUE(c.ai->reachFinish);
  EXPECT_EQ(GameConstants::noOfOpponents, 2);
  EXPECT_FALSE(GameConstants::gameFailed);
  const float carrierSpeed = c.mover->speed;
  EXPECT_GT(carrierSpeed, 10);  // the carrier is not told
  Steps(1);
  EXPECT_FALSE(c.label->activeSelf());
  EXPECT_FLOAT_EQ(c.ai->carSpeed, 0);
  const int tweens = Tween::ActiveCount();
  Steps(10);
  EXPECT_EQ(Tween::ActiveCount(), tweens) << "one parking move, not one per step";

  Run(1.5f);
  const glm::vec3 spot = spots->transform().GetChild(0).position();
  EXPECT_EQ(c.t().parent(), nullptr);
  EXPECT_FALSE(c.ai->enabled());
  EXPECT_NEAR(c.t().position().x, spot.x, 0.05f);
  EXPECT_NEAR(c.t().position().z, spot.z, 0.05f);
  EXPECT_NEAR(c.t().position().y, 0, 0.1f);  // resting on the road
  const float dist = c.mover->distTravelled;
  const float carrierZ = c.carrierZ();
  Run(0.5f);
  EXPECT_FLOAT_EQ(c.mover->distTravelled, dist);            // no more steps of the driver
  EXPECT_GT(c.carrierZ(), carrierZ + 0.4f * carrierSpeed);  // the carrier runs on without the car
  EXPECT_NEAR(c.t().position().z, spot.z, 0.05f);
}

TEST_F(OpponentEventsTest, GravitySectionsSwitchTheBodysGravity) {
  OpponentCar c = Car(0);
  GameObject* start = Box({0, 0, 0}, {1, 1, 1}, "CameraTrigger", true);
  GameObject* end = Box({0, 0, 5}, {1, 1, 1}, "ResetCameraTrigger", true);
  GameObject* other = Box({0, 0, 9}, {1, 1, 1}, "InterstitialAds", true);
  c.ai->OnTriggerEnter(*start->GetComponent<BoxCollider>());
  EXPECT_FALSE(c.rb->useGravity);
  c.ai->OnTriggerEnter(*other->GetComponent<BoxCollider>());
  EXPECT_FALSE(c.rb->useGravity);
  c.ai->OnTriggerEnter(*end->GetComponent<BoxCollider>());
  EXPECT_TRUE(c.rb->useGravity);
}

TEST_F(OpponentEventsTest, LeavingTheLevelKillsRunningTweensWithoutCompletingThem) {
  Road();
  OpponentCar a = SettledCar(-1);
  OpponentCar b = SettledCar(1);
  GameObject* thing = GameObject::Create("Thing");
  bool completed = false;
  Tween::Move(thing->transform(), {0, 0, 10}, 5).OnComplete([&] { completed = true; });
  ASSERT_TRUE(a.mover->tween);
  ASSERT_TRUE(b.mover->tween);
  level->onLoadingNextScene.Invoke();
  EXPECT_EQ(Tween::ActiveCount(), 0);
  EXPECT_FALSE(a.mover->tween);  // the carriers' path tweens too
  EXPECT_FALSE(completed);
}

}  // namespace
}  // namespace tl::test
