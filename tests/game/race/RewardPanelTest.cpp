// The level-complete coin reward: its timeline, the multiplier bar and the ad-paid credits.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "game/garage/GarageManager.h"
#include "game/race/RewardRules.h"
#include "tests/game/race/PanelFixture.h"

namespace tl::test {
namespace {

using RewardPanelTest = PanelFixture;

// The place reward falls by 10 a place, from 100 for first to 50 for sixth.
TEST(RewardRules, RewardByPlaceAndMultiplierByMarkerDistance) {
  const std::pair<int, int> places[] = {{1, 100}, {2, 90}, {3, 80}, {4, 70}, {5, 60}, {6, 50}};
  for (auto [place, coins] : places) EXPECT_EQ(RewardRules::RewardForPlace(place), coins) << place;
  // The sign of the distance is ignored and each full 100 units takes one off 5, so 250 and -250
  // both give 3. There is no floor: 650 gives 5 - 6 = -1. Distances from 62 to 99 already count as
  // 4, while 99.5 is back at 5. For 1e30 the number taken off stops at ten million, which keeps it
  // within int, and NaN counts as no distance.
  const std::pair<float, int> marker[] = {{0, 5},
                                          {61.9f, 5},
                                          {62, 4},
                                          {99, 4},
                                          {99.5f, 5},
                                          {100, 4},
                                          {199.9f, 4},
                                          {200, 3},
                                          {250, 3},
                                          {-250, 3},
                                          {300, 2},
                                          {400, 1},
                                          {499.9f, 1},
                                          {500, 0},
                                          {650, -1},
                                          {1e30f, 5 - 10000000},
                                          {std::numeric_limits<float>::quiet_NaN(), 5}};
  for (auto [x, m] : marker) EXPECT_EQ(RewardRules::MultiplierAt(x), m) << x;
  // The true product is 2 to the power 40, far beyond int, so it sticks at the largest int instead
  // of wrapping. Small products, negative ones included, come through unchanged.
  EXPECT_EQ(RewardRules::SaturatedProduct(1 << 20, 1 << 20), std::numeric_limits<int>::max());
  EXPECT_EQ(RewardRules::SaturatedProduct(-3, 80), -240);
  // float(p) * 0.01f is often a little off p / 100, so cutting off the decimals could give one
  // percent too few. Every whole percentage has to survive the round trip.
  for (int p = 0; p <= 100; ++p) EXPECT_EQ(RewardRules::PercentOf(float(p) * 0.01f), p) << p;
}

// Balance 500, second place (90): the text steps by 10 every 0.05 s from 1.05 s, ten
// pulses 0.1 s apart from 1.1 s, and 590 is saved at 2.9 s, not before.
TEST_F(RewardPanelTest, CountUpPulsesAndCreditFollowTheirTimeline) {
  Open(2, 500);
  EXPECT_EQ(Label("Reward/CurrentCoins"), "90") << "the base reward shows at once";
  std::vector<std::pair<double, std::string>> changes;
  Frame();
  EXPECT_EQ(Balance(), "500");
  std::string last = Balance();
  // Runs past the save at 2.9 s, so a late text change or a second credit would be caught too.
  while (Since() < 3.2) {
    Frame();
    if (Balance() != last) changes.push_back({Since(), last = Balance()});
  }
  // 90 coins in tens make nine changes, from 510 at 1.05 s to 590 at 1.45 s.
  ASSERT_EQ(changes.size(), 9u);
  for (size_t k = 0; k < changes.size(); ++k) {
    EXPECT_NEAR(changes[k].first, 1.05 + 0.05 * double(k), 1e-3) << k;
    EXPECT_EQ(changes[k].second, std::to_string(510 + 10 * int(k)));
  }
  ASSERT_EQ(pulses.size(), 10u);
  for (size_t k = 0; k < pulses.size(); ++k) EXPECT_NEAR(pulses[k], 1.1 + 0.1 * double(k), 1e-3) << k;
  std::vector<std::pair<double, int>> coins;
  // Other keys may be written as well, so only coin writes are kept. Exactly one is expected: the
  // steps of the text must not save anything themselves.
  for (const Write& w : writes)
    if (w.key == Prefs::Coins) coins.push_back({w.t, w.value});
  ASSERT_EQ(coins.size(), 1u);
  EXPECT_NEAR(coins[0].first, 2.9, 1e-3);
  EXPECT_EQ(coins[0].second, 590);
  EXPECT_EQ(level->coinsMainText->text, "590");
  EXPECT_TRUE(HasProgression(analytics::ProgressionStatus::Complete, "Score90"));
  EXPECT_TRUE(Part("CashParticles").transform().childCount() == 0) << "the flying cash is gone";
}

// The frame the panel opens in is drawn before the panel's start step runs: it already shows the
// saved balance, the offer under the marker and the second-credit offer, never the template's.
TEST_F(RewardPanelTest, TheFirstFrameShowsTheRealValues) {
  Open(2, 730);  // no frame has run since the panel opened
  EXPECT_EQ(Balance(), "730");
  EXPECT_EQ(Label("Reward/CurrentCoins"), "90");
  const int marker =
      RewardRules::MultiplierAt(std::fabs(completion->multiplyierNode->transform().localPosition().x));
  EXPECT_EQ(Label("MultiplyButton/Label"), "+" + std::to_string(marker * 90));
  EXPECT_EQ(Part("DoubleButton").activeSelf(), GameConstants::canShowAds);
  Frame();
  EXPECT_EQ(Balance(), "730") << "the start step shows the same";
}

TEST_F(RewardPanelTest, TheLabelFollowsTheMarkerUntilTheOfferIsTakenEvenWithoutAnAd) {
  Open(3);  // 80 coins; no ad manager
  MarkerAt(250);
  EXPECT_EQ(completion->multiplexer, 3);
  EXPECT_EQ(completion->multiedCashText->text, "+240");
  EXPECT_EQ(Label("MultiplyButton/Label"), "+240");
  Part("MultiplyButton").GetComponent<Button>()->Click();
  // A marker at 0 would mean 5 × 80 = 400, so a label that still followed it would be noticed.
  MarkerAt(0);
  EXPECT_TRUE(completion->multiplexerRewardClaimed);
  EXPECT_EQ(completion->multiplexer, 3);
  EXPECT_EQ(completion->multiedCashText->text, "+240") << "frozen though the marker moved";
  RunTo(6);
  EXPECT_EQ(Saved(Prefs::Coins, 0), 180) << "only the base reward without an ad";
  completion->DoubleReward();
  RunTo(9);
  EXPECT_EQ(Saved(Prefs::Coins, 0), 180);
}

// Each granted ad starts a credit of what coins holds when that credit ends: second credit
// (80), then the multiplied one (3 × 80); a reward inside 2.9 s makes the first run pay it too.
TEST_F(RewardPanelTest, AdRewardsCreditTheThenCurrentReward) {
  // In the first case the balance goes 180, 260, 500: the base 80, the second 80, then 240. In the
  // second the ad pays out before the opening credit ends, so that credit already finds 240 in
  // coins and the ad's own credit adds 240 again, giving 580.
  struct Case {
    const char* name;
    double watch;      // seconds the viewer watches an ad
    bool doubleFirst;  // take the second-credit offer before the multiplied one
    int saved;         // balance once everything has been credited
  };
  const Case cases[] = {
      {"second credit, then multiplied", 5, true, 100 + 80 + 80 + 240},
      {"multiplied reward inside 2.9 s", 1, false, 100 + 240 + 240},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs its own world inside a single test, so the fixture is torn down and set up
    // by hand; the framework's own TearDown then serves the last case.
    TearDown();
    SetUp();
    StartAds(c.watch);
    Open(3, 100);
    int granted = 0;
    completion->onMultiplyerReward.AddListener([&] { ++granted; });
    if (c.doubleFirst) {
      RunTo(3);
      completion->DoubleReward();
      ASSERT_TRUE(RunUntil([&] { return Part("AnimatedCash").activeSelf(); }));
      EXPECT_FALSE(Part("DoubleButton").activeSelf());
      ASSERT_TRUE(RunUntil([&] { return Saved(Prefs::Coins, 0) == 260; }, 3.5));
      // The first ad has been used up, so the multiplied offer has to wait until another one is
      // ready.
      ASSERT_TRUE(RunUntil([&] { return net->IsRewardedAdReady("rewarded-unit"); }));
    } else {
      RunTo(0.5);
    }
    MarkerAt(250);
    completion->MultiPlyReward();
    ASSERT_TRUE(RunUntil([&] { return granted == 1; }));
    EXPECT_EQ(completion->coins, 240);
    RunTo(Since() + 6);
    EXPECT_EQ(Saved(Prefs::Coins, 0), c.saved);
  }
}

// Next before the count-up has ended: what the panel showed as earned (the reward, and
// a second credit an ad has granted) is credited as the panel is left, once.
TEST_F(RewardPanelTest, LeavingBeforeTheCreditEndsCreditsWhatWasEarnedOnce) {
  struct LeaveCase {
    const char* name;
    double at;              // seconds after the panel opened
    bool secondCredit;      // a granted second-credit ad is still counting up
    bool viaNext;           // NEXT to the garage; else the panel is hidden
    bool levelManagerGone;  // the level manager goes before the panel
    int saved;              // balance once the panel is left
  };
  const LeaveCase cases[] = {
      {"next during the count-up", 1.5, false, true, false, 50 + 100},
      {"next at once", 0.1, false, true, false, 50 + 100},
      {"next after the credit", 3.5, false, true, false, 50 + 100},
      {"hidden with a second credit pending", 0, true, false, false, 50 + 100 + 100},
      {"the scene goes, its level manager first", 1, false, false, true, 50 + 100},
  };
  for (const LeaveCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    if (c.secondCredit) StartAds(1);
    Open(1, 50);
    if (c.secondCredit) {
      RunTo(3);
      completion->DoubleReward();
      ASSERT_TRUE(RunUntil([&] { return Part("AnimatedCash").activeSelf(); }));
      Frame();
    }
    RunTo(c.at);
    if (c.viaNext) {
      Part("NextButton").GetComponent<Button>()->Click();
      ASSERT_TRUE(RunUntil([] { return bool(GarageManager::Instance); }, 1));
      EXPECT_EQ(GarageManager::Instance->coins, c.saved) << "the garage shows what was earned";
    } else if (c.levelManagerGone) {
      DestroyImmediate(&level->gameObject());
      DestroyImmediate(panel);
    } else {
      panel->SetActive(false);
    }
    EXPECT_EQ(Saved(Prefs::Coins, 0), c.saved);
    RunTo(Since() + 4);
    EXPECT_EQ(Saved(Prefs::Coins, 0), c.saved) << "credited once";
  }
}

TEST_F(RewardPanelTest, OpeningAgainTakesTheNewPlaceButNotTheStartStep) {
  Open(1, 100);
  RunTo(3);
  EXPECT_EQ(Saved(Prefs::Coins, 0), 200);
  panel->SetActive(false);
  level->playerPos = 4;
  // A marker text: if the start step ran again it would overwrite this with the balance. The
  // count-up replaces it later.
  completion->multiplyCoinsText->text = "left";
  panel->SetActive(true);
  Frame();
  EXPECT_EQ(completion->coins, 70);
  EXPECT_EQ(Balance(), "left") << "the start step does not run again";
  // The panel reopened at about 3 s, so its 2.9 s run ends near 5.9 s. The fourth place's 70 goes
  // on top of the 200 saved before.
  RunTo(6.5);
  EXPECT_EQ(Saved(Prefs::Coins, 0), 270);
  EXPECT_EQ(Balance(), "270");
}

}  // namespace
}  // namespace tl::test
