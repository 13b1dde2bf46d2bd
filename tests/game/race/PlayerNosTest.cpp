// NOS on the player's car: the count, the 10 s boost and its end, a crash cutting it
// short, and the two rewarded refills (the NOS button and the on-track pickup) with
// their analytics; the interstitial point.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/core/SplashManager.h"
#include "game/monetisation/AdSdk.h"
#include "game/monetisation/AdsManager.h"
#include "tests/game/monetisation/AdsFixture.h"
#include "tests/game/race/PlayerFixture.h"

namespace tl::test {
namespace {

// Drives the player's car through NOS use on a small built road and checks the count, the boost
// state and the HUD together. Each test starts from a car with three NOS and one frame already
// run. Tests that need rewards call StartAds first, which puts a simulated ad network and its
// manager in place; the rest run with no ad manager at all. Rewards arrive some time after the
// request, so those tests poll with RunUntil and then look at the count and the recorded analytics
// events.
struct PlayerNosTest : test::PlayerFixture {
  std::vector<ads::AdTrace> trace;

  void SetUp() override {
    PlayerFixture::SetUp();
    Road();
    MakeCar();
    Frames(1);
  }
  void TearDown() override {
    // The trace observer captures this fixture, so it is removed here before the fixture's members
    // are destroyed.
    Engine::Reset();
    AdSdk::SetTraceObserver({});
    AdSdk::Clear();
    PlayerFixture::TearDown();
  }

  int count() const { return cars->car.at(0).remainingNosCount; }
  GameObject& wind() const { return gm->camera->transform().GetChild(0).gameObject(); }

  /// The ad manager on a simulated network whose formats load in 1 s and whose viewer
  /// watches every ad to the end; the event analytics service reported ready.
  void StartAds() {
    AdSdk::InstallSimulated(test::TestAdSettings(), test::FastNetwork());
    // Installed before the manager exists, so calls made during its start-up are recorded too.
    AdSdk::SetTraceObserver([this](const ads::AdTrace& t) { trace.push_back(t); });
    GameObject::Create("AdsManager")->AddComponent<AdsManager>();
    SplashManager* splash = GameObject::Create("Splash")->AddComponent<SplashManager>();
    splash->SetEnabled(false);  // its start-up would load a level
    splash->SetAnalyticsLoaded(true);
    // Three seconds leave ample room for the 1 s loads, so an ad is ready when a test asks for
    // one.
    Run(3);
  }
  size_t Calls(const std::string& name) const {
    size_t n = 0;
    // The comparison yields a bool, which adds 1 for a match and 0 otherwise.
    for (const auto& t : trace) n += t.kind == "call" && t.name == name;
    return n;
  }
  bool Sent(const std::string& event) const {
    for (const auto& e : eventLog->Events())
      if (e.name == event) return true;
    return false;
  }
  bool Designed(const std::string& event) const {
    for (const auto& e : progressionLog->Events())
      if (e.kind == analytics::ProgressionEvent::Kind::Design && e.name == event) return true;
    return false;
  }
};

TEST_F(PlayerNosTest, ABoostUsesOneNosAndEndsTenSecondsLater) {
  car->NOS();
  EXPECT_TRUE(controller->nos);
  EXPECT_EQ(count(), 2);
  EXPECT_EQ(gm->nosCountText->text, "2") << "the button counts what is left as the boost starts";
  EXPECT_TRUE(car->NosEffects->activeSelf());
  EXPECT_TRUE(gm->nosGlow->activeSelf());
  EXPECT_TRUE(wind().activeSelf());
  EXPECT_FLOAT_EQ(gm->nosFillBaar->fillAmount(), 1);

  car->NOS();  // pressing again during the boost
  EXPECT_EQ(count(), 2);

  Run(5);
  // Halfway through the ten seconds the bar must be partly drained; the wide bounds avoid tying
  // the test to an exact curve.
  EXPECT_GT(gm->nosFillBaar->fillAmount(), 0.1f);
  EXPECT_LT(gm->nosFillBaar->fillAmount(), 0.9f);
  EXPECT_TRUE(controller->nos);
  // Brings the total to 10.05 s, just past the end of the boost.
  Run(5.05);
  EXPECT_FALSE(controller->nos);
  EXPECT_FALSE(car->NosEffects->activeSelf());
  EXPECT_FALSE(gm->nosGlow->activeSelf());
  EXPECT_FALSE(wind().activeSelf());
  EXPECT_FLOAT_EQ(gm->nosFillBaar->fillAmount(), 0);
  EXPECT_EQ(gm->nosCountText->text, "2");
}

TEST_F(PlayerNosTest, ABoostedCarCruisesAboveItsTopSpeed) {
  DriveWithController(50);
  Hold(true);
  Run(1);
  EXPECT_LE(controller->speed, 51);
  car->NOS();
  Run(1);
  EXPECT_GT(controller->speed, 52);
  EXPECT_LT(controller->speed, 62.5f);
}

// The end is timed from the first press and survives the crash, so a second boost started at 5 s
// lasts only about five seconds more. The count goes 3, 2, 1 over the two presses.
TEST_F(PlayerNosTest, ACrashCutsTheBoostShortAndItsPendingEndStillComes) {
  const double t0 = Time::time();
  car->NOS();
  Run(2);
  car->CarCrashed();
  EXPECT_FALSE(controller->nos);
  EXPECT_FALSE(car->NosEffects->activeSelf());
  EXPECT_TRUE(gm->nosGlow->activeSelf());  // glow and fill run on until the pending end
  ASSERT_TRUE(RunUntil([&] { return !car->isCrashed; }, 3));
  RunUntil([&] { return Time::time() - t0 >= 5; });
  car->NOS();
  EXPECT_TRUE(controller->nos);
  EXPECT_EQ(count(), 1);
  // The limit reaches 13 s after the first press. A boost with its own full ten seconds would run
  // to 15 s, so the wait would time out and the time check below would fail.
  RunUntil([&] { return !controller->nos; }, 8);
  EXPECT_NEAR(Time::time() - t0, 10, 2 * kFrame);  // the first boost's end
}

TEST_F(PlayerNosTest, PressedDuringACrashNothingFiresAndTheResetRewindsTheCar) {
  DriveWithController(40);
  Hold(true);
  Run(1);
  car->CarCrashed();
  Run(0.2);
  car->NOS();
  EXPECT_FALSE(controller->nos);
  // A press refused during the crash must not cost a NOS.
  EXPECT_EQ(count(), 3);
  ASSERT_TRUE(RunUntil([&] { return controller->speed < 0; }, 2)) << "the reset runs the carrier back";
  ASSERT_TRUE(RunUntil([&] { return !car->isCrashed; }, 3));
  car->NOS();
  EXPECT_TRUE(controller->nos) << "after the reset the button works again";
}

TEST_F(PlayerNosTest, WithoutAnAdManagerAnEmptyNosAndAPickupDoNothingMore) {
  cars->car.at(0).remainingNosCount = 0;
  car->NOS();
  EXPECT_FALSE(controller->nos);
  EXPECT_EQ(count(), 0);

  GameObject* pickup = Box("NosPickup", "Nos_rwdAds", {0, 1, 8}, {6, 2, 1}, true);
  GameObject* interstitial = Box("AdPoint", "InterstitialAds", {0, 1, 12}, {6, 2, 1}, true);
  DriveWithController(30);
  Hold(true);
  EXPECT_TRUE(RunUntil([&] { return !pickup->activeSelf(); }, 2));
  // Gives the car time to go on from the pickup at 8 towards the interstitial point at 12.
  Run(1);
  EXPECT_EQ(count(), 0);
  EXPECT_TRUE(interstitial->activeSelf());
}

TEST_F(PlayerNosTest, TheButtonRefillSetsTwoWithoutStartingABoost) {
  StartAds();
  cars->car.at(0).remainingNosCount = 0;
  car->NOS();
  EXPECT_EQ(Calls("ShowRewardedAd"), 1u);
  ASSERT_TRUE(RunUntil([&] { return count() == 2; }, 10));
  EXPECT_FALSE(controller->nos);
  EXPECT_TRUE(Sent("NosRewarded_Level_1"));
  EXPECT_TRUE(Designed("NosRewarded:Level_1"));
  EXPECT_EQ(gm->nosCountText->text, "2");
  car->NOS();
  EXPECT_TRUE(controller->nos);
  EXPECT_EQ(count(), 1);
}

TEST_F(PlayerNosTest, APickupHidesAtOnceAndAWatchedAdAddsTwo) {
  StartAds();
  // Both event names checked below carry this number, so it has to be set before the pickup is
  // reached.
  GameConstants::levelNumber = 4;
  GameObject* pickup = Box("NosPickup", "Nos_rwdAds", {0, 1, 8}, {6, 2, 1}, true);
  DriveWithController(30);
  Hold(true);
  ASSERT_TRUE(RunUntil([&] { return !pickup->activeSelf(); }, 2));
  // Hiding the pickup pays nothing by itself; the count goes from 3 to 5 only once the ad has been
  // watched.
  EXPECT_EQ(count(), 3);
  ASSERT_TRUE(RunUntil([&] { return count() == 5; }, 10));
  EXPECT_TRUE(Sent("NosRewarded_onTrackLevel_4"));
  EXPECT_TRUE(Designed("NosRewardedAds_onTrack:Level_4"));
  EXPECT_TRUE(car->nosTriggerEffect->isPlaying());
  EXPECT_EQ(gm->nosCountText->text, "5");
}

TEST_F(PlayerNosTest, ARewardThatArrivesAfterTheLevelHasGoneIsStillCredited) {
  StartAds();
  GameObject* pickup = Box("NosPickup", "Nos_rwdAds", {0, 1, 8}, {6, 2, 1}, true);
  DriveWithController(30);
  Hold(true);
  ASSERT_TRUE(RunUntil([&] { return !pickup->activeSelf(); }, 2));
  Destroy(carrier);
  Destroy(&gm->gameObject());
  // Destruction takes effect with the frame, and the assertion after it confirms that the level
  // manager is gone before the reward is awaited.
  Frames(1);
  ASSERT_FALSE(GameManager1::inst);
  // count() reads the car roster, not the destroyed car or level manager, so it is still valid
  // here.
  EXPECT_TRUE(RunUntil([&] { return count() == 5; }, 10));
}

TEST_F(PlayerNosTest, AnInterstitialPointShowsAnAdAndStays) {
  StartAds();
  GameObject* point = Box("AdPoint", "InterstitialAds", {0, 1, 8}, {6, 2, 1}, true);
  DriveWithController(30);
  Hold(true);
  ASSERT_TRUE(RunUntil([&] { return Calls("ShowInterstitial") == 1; }, 2));
  EXPECT_TRUE(point->activeSelf());
}

}  // namespace
}  // namespace tl::test
