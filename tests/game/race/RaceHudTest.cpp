#include <gtest/gtest.h>

#include <climits>

#include "engine/platform/Platform.h"
#include "game/core/ScriptableCar.h"
#include "tests/game/race/RaceFixture.h"

namespace tl::test {
namespace {

using RaceHudTest = RaceFixture;

std::string Place(int p) { return std::to_string(p) + GameManager1::GetPosString(p); }

TEST(RaceHudFormats, ScoreShow) {
  const std::pair<int, const char*> cases[] = {
      {0, "0"},          {998, "998"},   {999, "0.9k"},       {1000, "1k"},     {1099, "1k"},
      {1100, "1.1k"},    {1550, "1.5k"}, {12345, "12.3k"},    {999999, "0.9M"}, {1234567, "1.2M"},
      {INT_MAX, "2.1B"}, {-5, "-5"},     {-120000, "-120000"}};
  for (auto [coins, text] : cases) EXPECT_EQ(GameManager1::ScoreShow(coins), text) << coins;
}

TEST(RaceHudFormats, PlacesAndSpeed) {
  const char* places[] = {"th", "st", "nd", "rd", "th", "th", "th", "th", "th", "th", "th", "th"};
  for (int p = 0; p <= 11; ++p) EXPECT_EQ(GameManager1::GetPosString(p), places[p]) << p;
  EXPECT_EQ(GameManager1::SpeedText(9.9f), "29");
  EXPECT_EQ(GameManager1::SpeedText(0), "0");
  EXPECT_EQ(GameManager1::SpeedText(-0.5f), "0");
  EXPECT_EQ(GameManager1::SpeedText(-40), "0");
}

TEST_F(RaceHudTest, RankingIsStableAndSkipsGoneMovers) {
  std::vector<Ref<splineMove>> movers;
  std::vector<splineMove*> byName;
  for (float d : {10.f, 30.f, 10.f, 30.f}) {
    auto* m = GameObject::Create("Car")->AddComponent<splineMove>();
    m->distTravelled = d;
    movers.emplace_back(m);
    byName.push_back(m);
  }
  byName[2]->carDistance = 0.5f;  // the body ahead of its carrier counts
  DestroyImmediate(&byName[0]->gameObject());
  RankByDistance(movers);
  ASSERT_EQ(movers.size(), 4u);
  EXPECT_EQ(movers[0].get(), byName[1]);  // 30, first of the equal pair
  EXPECT_EQ(movers[1].get(), byName[3]);  // 30
  EXPECT_EQ(movers[2].get(), byName[2]);  // 10.5
  EXPECT_FALSE(movers[3]);
}

// Frame after frame the ranking reorders the same list; it must give what a stable sort gives.
TEST_F(RaceHudTest, RankingMatchesAStableSortFrameAfterFrame) {
  std::vector<Ref<splineMove>> movers;
  std::vector<splineMove*> cars;
  for (int i = 0; i < 12; ++i) {
    cars.push_back(GameObject::Create("Car")->AddComponent<splineMove>());
    movers.emplace_back(cars.back());
  }
  uint32_t seed = 7;
  auto draw = [&] { return (seed = seed * 1664525u + 1013904223u) >> 16; };
  for (int frame = 0; frame < 50; ++frame) {
    for (splineMove* c : cars) c->distTravelled += float(draw() % 4);  // many ties
    std::vector<Ref<splineMove>> expected = movers;
    std::stable_sort(expected.begin(), expected.end(),
                     [](const Ref<splineMove>& a, const Ref<splineMove>& b) {
                       return a->distTravelled > b->distTravelled;
                     });
    RankByDistance(movers);
    for (size_t i = 0; i < movers.size(); ++i)
      ASSERT_EQ(movers[i].get(), expected[i].get()) << frame << " " << i;
  }
}

TEST_F(RaceHudTest, PlacesBeforeAndDuringTheRace) {
  GameManager1& gm = Race();
  UntilPlaced();
  const size_t cars = roster->FollowersList.size();
  ASSERT_GE(cars, 4u);
  // Before the race: opponents in spawn order 2nd, 3rd, …; the player's label untouched.
  for (size_t k = 0; k + 1 < cars; ++k) EXPECT_EQ(roster->AICars[k]->carPos, Place(int(k) + 2)) << k;
  EXPECT_EQ(TextOf("UI/GameUI/Position"), "");

  gm.StartGame();
  std::vector<splineMove*> m;
  for (auto& r : roster->FollowersList) m.push_back(r.get());
  for (size_t k = 0; k < cars; ++k) m[k]->distTravelled = 0;
  m[2]->distTravelled = 50;  // the second opponent leads
  m[0]->distTravelled = 20;  // the player second
  Frame();
  EXPECT_EQ(gm.playerPos, 2);
  EXPECT_EQ(TextOf("UI/GameUI/Position"), "2nd");
  EXPECT_EQ(roster->AICars[1]->carPos, "1st");
  EXPECT_EQ(roster->AICars[0]->carPos, "3rd");

  // A tie keeps the order of the previous frame: the player stays ahead of the opponent that draws level.
  m[1]->distTravelled = 20;
  Frame();
  EXPECT_EQ(gm.playerPos, 2);
  EXPECT_EQ(roster->AICars[0]->carPos, "3rd");

  // After the finish the order is frozen.
  GameConstants::gameStarted = false;
  m[1]->distTravelled = 500;
  Frame();
  EXPECT_EQ(gm.playerPos, 2);
  EXPECT_EQ(roster->AICars[0]->carPos, "3rd");
}

TEST_F(RaceHudTest, SpeedAndFrameRateReadouts) {
  GameManager1& gm = Race();
  Run(3);
  EXPECT_EQ(TextOf("UI/GameUI/Fps"), "60 fps");
  // Paused (the exit panel sets time scale 0), frames still come at the real rate.
  Time::SetTimeScale(0);
  Run(60);
  EXPECT_EQ(TextOf("UI/GameUI/Fps"), "60 fps");
  Time::SetTimeScale(1);
  // The player's speed controller publishes the speed every physics step; the read-out follows it.
  GameConstants::carSpeed = 9.9f;
  gm.LateUpdate();
  EXPECT_EQ(TextOf("UI/GameUI/Speed"), "29");
  GameConstants::carSpeed = -3;
  gm.LateUpdate();
  EXPECT_EQ(TextOf("UI/GameUI/Speed"), "0");
}

TEST_F(RaceHudTest, CoinsStartAtOneHundredAndSaturate) {
  GameManager1& gm = Race();  // scene start runs UpdateCoins(0, false) on a fresh store
  EXPECT_EQ(Preferences::GetInt("Coins", -1), 100);
  EXPECT_EQ(TextOf("UI/Coins"), "100");
  EXPECT_TRUE(Progressions().empty() || Progressions().back().name.rfind("Score", 0) != 0);

  gm.UpdateCoins(1000, true);
  EXPECT_EQ(Preferences::GetInt("Coins", -1), 1100);
  EXPECT_EQ(TextOf("UI/Coins"), "1.1k");
  EXPECT_TRUE(HasProgression(analytics::ProgressionStatus::Complete, "Score1000"));

  // A balance at the top of the store's range does not wrap around to a debt.
  Preferences::SetInt("Coins", INT_MAX - 5);
  gm.UpdateCoins(100, false);
  EXPECT_EQ(Preferences::GetInt("Coins", -1), INT_MAX);
}

TEST_F(RaceHudTest, NosButtonFollowsTheCountAndTheConnection) {
  GameManager1& gm = Race();
  CarAttributes& car = gm.carSettings->car.at(0);
  struct Case {
    int count;
    bool online, button, icon;
  } cases[] = {
      {2, false, true, false}, {0, false, false, true}, {0, true, true, true}, {1, true, true, false}};
  for (Case c : cases) {
    SCOPED_TRACE(::testing::Message() << "count " << c.count << (c.online ? " online" : " offline"));
    car.remainingNosCount = c.count;
    Application::SetReachability(c.online ? Reachability::Mobile : Reachability::Offline);
    gm.UpdateNos();
    EXPECT_EQ(Shown("UI/GameUI/NosButton"), c.button);
    EXPECT_EQ(Shown("UI/GameUI/NosButton/AdsIcon"), c.icon);
    EXPECT_EQ(Shown("UI/GameUI/NosButton/Count"), c.count > 0);
    EXPECT_EQ(TextOf("UI/GameUI/NosButton/Count"), std::to_string(c.count));
  }
  car.remainingNosCount = 2;
}

TEST_F(RaceHudTest, LevelPanelShowsThePlaceUnlessTheLevelFailed) {
  GameManager1& gm = Race();
  gm.playerPos = 3;
  GameConstants::gameFailed = true;
  gm.ShowLevelUI();
  EXPECT_FALSE(Shown("UI/LevelComplete"));
  EXPECT_EQ(TextOf("UI/LevelComplete/PosText"), "");

  GameConstants::gameFailed = false;
  gm.LevelStarted(100);
  gm.ShowLevelUI();
  EXPECT_FALSE(Shown("UI/GameUI"));
  EXPECT_TRUE(Shown("UI/LevelComplete"));
  EXPECT_EQ(TextOf("UI/LevelComplete/PosText"), "3");
  EXPECT_EQ(TextOf("UI/LevelComplete/PosLable"), "rd");
}

TEST_F(RaceHudTest, NosWithoutAPlayerCarIsLoggedNotFatal) {
  GameManager1& gm = Race();
  gm.NOS();
  bool logged = false;
  for (auto& l : Log::Recent()) logged |= l.text.find("PlayerMove") != std::string::npos;
  EXPECT_TRUE(logged);
  Log::ClearRecent();
  GameConstants::gameFinished = true;
  gm.NOS();
  EXPECT_TRUE(Log::Recent().empty());
}

}  // namespace
}  // namespace tl::test
