// The prize box: saved progress per level, the fill, the boost swing and the claims.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "engine/time/Random.h"
#include "game/race/RewardRules.h"
#include "tests/game/race/PanelFixture.h"

namespace tl::test {
namespace {

using PrizeBoxTest = PanelFixture;

int Percent(float fill) { return RewardRules::PercentOf(fill); }

// What the box does with each saved progress: what shows at first, what is saved at once,
// whether the bar fills and the gift opens (and when), and which prize it shows.
TEST_F(PrizeBoxTest, SavedProgressDecidesFillAndGift) {
  struct Case {
    int stored;
    int unlockedCars;
    bool giftAtFirst;
    bool opens;
    const char* prize;  // shown prize car, "cash", or "" while the box is not full
  };
  const Case cases[] = {
      {0, 1, false, false, ""},
      {53, 1, false, false, ""},
      {79, 1, false, false, ""},
      {80, 1, false, true, "Comet"},
      {100, 1, true, true, "Comet"},
      {120, 3, false, true, "Bulldog"},
      {80, 5, false, true, "Thunderbolt"},
      {80, 6, false, true, "cash"},
      {180, 1, false, true, "Comet"},
      {400, 2, false, true, "Drifter"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    SCOPED_TRACE(c.unlockedCars);
    TearDown();
    SetUp();
    Open(1, {}, c.stored, c.unlockedCars);
    EXPECT_EQ(Part("PrizeBox/GiftBox").activeSelf(), c.giftAtFirst);
    EXPECT_EQ(Part("PrizeBox/FillingBox").activeSelf(), !c.giftAtFirst);
    Frame();
    EXPECT_EQ(WritesOf(Prefs::PrizeFillPercentage), std::vector<int>{c.stored + 20}) << "saved at once";
    RunTo(2.5);
    EXPECT_EQ(Part("PrizeBox/GiftBox").activeSelf(), c.opens);
    EXPECT_EQ(Part("PrizeBox/FillingBox").activeSelf(), !c.opens);
    EXPECT_TRUE(Part("PrizeBox/ClaimButton").activeSelf()) << "the box's update is over: claim offered";
    if (c.opens) {
      EXPECT_EQ(Fill(), 1.0f);
      EXPECT_EQ(Label("PrizeBox/FillingBox/Percentage"), "100 %");
    }
    const std::string prizeShown = Part("PrizeBox/GiftBox/CashPrize").activeSelf() ? "cash" : [&] {
      for (auto& car : prize->rewardCars)
        if (car->activeSelf()) return car->name;
      return std::string();
    }();
    EXPECT_EQ(prizeShown, c.prize);
    EXPECT_EQ(GameConstants::unlockedCars, c.unlockedCars) << "showing a car prize unlocks nothing";
  }
}

// The bar goes on from the progress saved before this level, from the panel's first frame: it
// never drops back to empty and climbs again. The boost's range is marked from that frame; a
// box about to fill shows no range and fills on at 1 % per 0.02 s.
TEST_F(PrizeBoxTest, TheBarGoesOnFromTheSavedProgress) {
  struct Case {
    int stored;
    bool marks;
    double opensAfter;  // seconds; 0: it stays a bar
  };
  for (const Case c : {Case{0, true, 0}, Case{40, true, 0}, Case{80, false, 0.4}}) {
    SCOPED_TRACE(c.stored);
    TearDown();
    SetUp();
    Open(1, {}, c.stored);
    EXPECT_EQ(Percent(Fill()), c.stored);
    EXPECT_EQ(Label("PrizeBox/FillingBox/Percentage"), std::to_string(c.stored) + " %");
    EXPECT_EQ(prize->bottomLimitLine->gameObject().activeSelf(), c.marks);
    EXPECT_EQ(prize->upperLimitLine->gameObject().activeSelf(), c.marks);
    if (c.marks) {
      EXPECT_FLOAT_EQ(prize->bottomLimitLine->transform().localPosition().y,
                      float(c.stored + 20) * 5.08f - 255);
      EXPECT_FLOAT_EQ(prize->upperLimitLine->transform().localPosition().y,
                      float(c.stored + 40) * 5.08f - 255);
    }
    if (c.opensAfter > 0) {
      RunTo(c.opensAfter - 0.05);
      EXPECT_FALSE(Part("PrizeBox/GiftBox").activeSelf());
      RunTo(c.opensAfter + 0.05);
      EXPECT_TRUE(Part("PrizeBox/GiftBox").activeSelf());
    } else {
      RunTo(0.98);
      EXPECT_EQ(Percent(Fill()), c.stored) << "the bar waits before the boost";
    }
  }
}

// First level ever: 20 saved, the bar waits 1 s at its starting fill, climbs into the range
// and then swings between 20 % and 40 % for as long as it runs, the limit lines at both ends.
TEST_F(PrizeBoxTest, BoostSwingsBetweenTheNewProgressAndTwentyAbove) {
  Open(1);
  RunTo(0.98);
  EXPECT_EQ(Fill(), 0.0f);
  EXPECT_FLOAT_EQ(prize->bottomLimitLine->transform().localPosition().y, 20 * 5.08f - 255);
  EXPECT_FLOAT_EQ(prize->upperLimitLine->transform().localPosition().y, 40 * 5.08f - 255);
  RunTo(1.0 + 40 * 0.02 + 0.01);
  EXPECT_EQ(Percent(Fill()), 40) << "climbed 1 % per 0.02 s";
  int low = 100, high = 0, turns = 0, last = 40, dir = 1;
  while (Since() < 60) {  // a minute of swinging keeps to whole steps
    Frame();
    const int p = Percent(Fill());
    low = std::min(low, p);
    high = std::max(high, p);
    if (p != last && (p - last) * dir < 0) {
      ++turns;
      dir = -dir;
    }
    if (p != last) {
      EXPECT_EQ(std::abs(p - last), 1);
    }
    EXPECT_EQ(Label("PrizeBox/FillingBox/Percentage"), std::to_string(p) + " %");
    last = p;
  }
  EXPECT_EQ(low, 20);
  EXPECT_EQ(high, 40);
  EXPECT_GE(turns, 4);
  EXPECT_EQ(Saved(Prefs::PrizeFillPercentage, -1), 20);
}

// A boost keeps the bar's value (never less than what the level earned) and the bar stays
// there; at the top it opens the box and grants its prize at once.
TEST_F(PrizeBoxTest, BoostClaimKeepsTheShownValue) {
  struct Case {
    const char* name;
    int stored;
    int unlockedCars;
    int claimAt;  // percent the bar shows when the ad pays
    int saved;
    int cars;           // unlocked cars after the claim
    const char* prize;  // what the opened box shows, "" when it stays closed
  };
  const Case cases[] = {
      {"in the swing", 20, 1, 53, 53, 1, ""},
      {"still climbing below the 40 earned", 20, 1, 30, 40, 1, ""},
      {"at the top: car", 60, 1, 100, 0, 2, "Comet"},
      {"at the top, no car left: cash", 60, 6, 100, 0, 6, "cash"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Open(1, 500, c.stored, c.unlockedCars);
    ASSERT_TRUE(RunUntil([&] { return Percent(Fill()) == c.claimAt; }));
    prize->ClaimBoostRewardRecived();
    EXPECT_EQ(Saved(Prefs::PrizeFillPercentage, -1), c.saved);
    EXPECT_FALSE(Part("PrizeBox/ClaimButton").activeSelf());
    EXPECT_EQ(GameConstants::unlockedCars, c.cars);
    EXPECT_EQ(WritesOf(Prefs::UnlockedCars),
              c.cars > c.unlockedCars ? std::vector<int>{c.cars} : std::vector<int>{});
    const int shown = Percent(Fill());
    RunTo(Since() + 1.5);
    EXPECT_EQ(Percent(Fill()), shown) << "the swing ended where the claim caught it";
    EXPECT_EQ(Label("PrizeBox/FillingBox/Percentage"),
              std::to_string(std::max(c.claimAt, c.stored + 20)) + " %");
    const bool open = *c.prize != 0;
    EXPECT_EQ(Part("PrizeBox/GiftBox").activeSelf(), open);
    EXPECT_EQ(Part("PrizeBox/GiftBox/CashPrize").activeSelf(), std::string(c.prize) == "cash");
    EXPECT_EQ(Part("PrizeBox/GiftBox/CarPrize/Comet").activeSelf(), std::string(c.prize) == "Comet");
    if (std::string(c.prize) == "cash") {
      EXPECT_EQ(Saved(Prefs::Coins, 0), 500 + 100 + prize->curRewardAmount)
          << "base reward and the cash prize";
    }
  }
}

// The claim button asks for an ad; the ad's reward claims what the box offers.
TEST_F(PrizeBoxTest, ClaimButtonClaimsThroughARewardedAd) {
  StartAds(1);
  Open(1, {}, 80);
  ASSERT_TRUE(RunUntil([&] { return Part("PrizeBox/ClaimButton").activeSelf(); }));
  ASSERT_TRUE(Part("PrizeBox/ClaimButton").GetComponent<Button>()->Click());
  EXPECT_EQ(Saved(Prefs::PrizeFillPercentage, -1), 100) << "nothing before the ad pays";
  ASSERT_TRUE(RunUntil([&] { return Part("PrizeBox/GiftBox/Claimed").activeSelf(); }, 3));
  EXPECT_EQ(Saved(Prefs::PrizeFillPercentage, -1), 0);
  EXPECT_EQ(WritesOf(Prefs::UnlockedCars), std::vector<int>{2}) << "one car, stored once";
  EXPECT_FALSE(Part("PrizeBox/ClaimButton").activeSelf());

  // The next level's box, not full: the same button buys the boost.
  TearDown();
  SetUp();
  StartAds(1);
  Open(1, {}, 0);
  ASSERT_TRUE(RunUntil([&] { return Percent(Fill()) == 30; }));
  Part("PrizeBox/ClaimButton").GetComponent<Button>()->Click();
  ASSERT_TRUE(RunUntil([&] { return prize->boostRewardClaimed; }, 3));
  const int kept = Saved(Prefs::PrizeFillPercentage, -1);
  EXPECT_EQ(kept, Percent(Fill()));
  EXPECT_GE(kept, 20);
  EXPECT_LE(kept, 40);
  EXPECT_EQ(GameConstants::unlockedCars, 1);
}

// A cash prize of 200: "$ 200", and 1 s after the claim the balance text shows the saved
// balance plus 200 as the same amount is saved; paid even if the scene goes before.
TEST_F(PrizeBoxTest, CashPrizeIsShownThenPaidOneSecondAfterTheClaim) {
  for (const bool leaveEarly : {false, true}) {
    SCOPED_TRACE(leaveEarly ? "scene left within the second" : "panel kept");
    TearDown();
    SetUp();
    Open(1, 500, 80, 6);
    RunTo(3);  // the box is open and the base reward (100) credited
    ASSERT_EQ(Saved(Prefs::Coins, 0), 600);
    prize->rewardsAmounts = {200, 999};
    prize->ShowClaimReward();
    EXPECT_EQ(Label("PrizeBox/GiftBox/CashPrize/Amount"), "$ 200");
    EXPECT_TRUE(Part("PrizeBox/GiftBox/CashPrize/Amount").activeSelf());
    prize->ClaimRewardRecived();
    EXPECT_EQ(Saved(Prefs::PrizeFillPercentage, -1), 0);
    EXPECT_TRUE(Part("PrizeBox/GiftBox/PrizeCash").activeSelf());
    RunTo(3.95);
    EXPECT_EQ(Saved(Prefs::Coins, 0), 600);
    if (leaveEarly) {
      DestroyImmediate(panel);
      EXPECT_EQ(Saved(Prefs::Coins, 0), 800);
      RunTo(5);
      EXPECT_EQ(Saved(Prefs::Coins, 0), 800) << "paid once";
      continue;
    }
    RunTo(4.01);
    EXPECT_EQ(Saved(Prefs::Coins, 0), 800);
    EXPECT_EQ(Balance(), "800");
    EXPECT_EQ(level->coinsMainText->text, "800");
    EXPECT_EQ(GameConstants::unlockedCars, 6);
  }
}

TEST_F(PrizeBoxTest, EveryCashAmountButTheLastCanBeDrawn) {
  struct Case {
    std::vector<int> amounts;
    std::set<int> drawn;
  };
  const Case cases[] = {{{100, 200, 300}, {100, 200}}, {{700}, {700}}};
  Open(1);
  for (const Case& c : cases) {
    prize->rewardsAmounts = c.amounts;
    std::set<int> seen;
    for (int i = 0; i < 200; ++i) {
      prize->ShowClaimReward();
      seen.insert(prize->curRewardAmount);
    }
    EXPECT_EQ(seen, c.drawn);
  }
}

TEST_F(PrizeBoxTest, AFailedClaimIsLoggedAndGivesNothingUp) {
  Open(1, {}, 80);
  RunTo(2.5);
  prize->cashRewardObject = nullptr;
  Log::ClearRecent();
  prize->ClaimRewardRecived();
  ASSERT_FALSE(Log::Recent().empty());
  EXPECT_EQ(Log::Recent().back().text.rfind(
                "LevelPrizeManger on UI/Panel/PrizeBox: prize not given: missing reference", 0),
            0u)
      << Log::Recent().back().text;
  EXPECT_NE(Log::Recent().back().text.find("set cashRewardObject"), std::string::npos);
  EXPECT_EQ(Saved(Prefs::PrizeFillPercentage, -1), 100);
  EXPECT_TRUE(Part("PrizeBox/ClaimButton").activeSelf());
  prize->prizeImage = nullptr;
  prize->ClaimBoostRewardRecived();
  EXPECT_EQ(
      Log::Recent().back().text.rfind("LevelPrizeManger on UI/Panel/PrizeBox: boost reward not kept: ", 0),
      0u)
      << Log::Recent().back().text;
  EXPECT_EQ(Saved(Prefs::PrizeFillPercentage, -1), 100);
}

}  // namespace
}  // namespace tl::test
