// The full-screen ad overlay's close button: presses go to the ad, never the game; an
// interstitial can be closed after its skip delay, a rewarded ad at once but for no reward.
#include "app/AdOverlay.h"

#include <gtest/gtest.h>

#include "engine/input/Input.h"
#include "tests/game/monetisation/AdsFixture.h"

namespace tl::test {
namespace {

struct AdOverlayTest : AdsFixture {
  AdOverlay overlay;
  void SetUp() override {
    AdsFixture::SetUp();
    Screen::width = 1080;
    Screen::height = 1920;
    overlay.Install();
  }
  void TearDown() override {
    overlay.Uninstall();
    AdsFixture::TearDown();
  }
  // A tap on the close button (top right) over two frames; returns whether the game saw the screen held.
  bool TapClose() {
    ScriptedInput& in = *Input::scripted();
    in.state.pointerPosition = {980, 1820};
    in.state.pointerDown = true;
    Engine::Tick(kFrame);
    const bool gameSawIt = Input::PointerHeld();
    in.state.pointerDown = false;
    Engine::Tick(kFrame);
    return gameSawIt;
  }
};

TEST_F(AdOverlayTest, InterstitialClosesOnlyAfterItsSkipDelay) {
  StartAdsLoaded();
  net->ShowInterstitial(TestAdSettings().maxInterstitialAdsID);
  Run(1.0);
  ASSERT_EQ(net->ShowingFullScreen(), ads::AdFormat::Interstitial);
  EXPECT_FALSE(TapClose());
  Run(0.1);
  EXPECT_EQ(net->ShowingFullScreen(), ads::AdFormat::Interstitial);  // too early: the tap does nothing
  Run(2.0);
  TapClose();
  Run(0.1);
  EXPECT_EQ(net->ShowingFullScreen(), std::nullopt);
  EXPECT_EQ(Traced("event", "Hidden", ads::AdFormat::Interstitial).size(), 1u);
}

TEST_F(AdOverlayTest, RewardedClosedEarlyEarnsNothingAndTapsNeverReachTheGame) {
  StartAdsLoaded();
  net->ShowRewardedAd(TestAdSettings().maxRewardedAdsID);
  Run(1.0);
  ASSERT_EQ(net->ShowingFullScreen(), ads::AdFormat::Rewarded);
  EXPECT_FALSE(TapClose());
  Run(6.0);
  EXPECT_EQ(net->ShowingFullScreen(), std::nullopt);
  EXPECT_EQ(Traced("event", "Hidden", ads::AdFormat::Rewarded).size(), 1u);
  EXPECT_TRUE(Traced("event", "ReceivedReward").empty());
  // With no ad showing the same tap is the game's.
  EXPECT_TRUE(TapClose());
}

TEST_F(AdOverlayTest, AHoldFromBeforeTheAdIsStillTheGamesAfterIt) {
  StartAdsLoaded();
  ScriptedInput& in = *Input::scripted();
  in.state.pointerPosition = {980, 1820};  // even over the close button
  in.state.pointerDown = true;
  Run(0.5);
  net->ShowInterstitial(TestAdSettings().maxInterstitialAdsID);
  Run(4.0);
  ASSERT_EQ(net->ShowingFullScreen(), ads::AdFormat::Interstitial);  // the held pointer closed nothing
  Run(2.0);
  EXPECT_EQ(net->ShowingFullScreen(), std::nullopt);
  EXPECT_TRUE(Input::PointerHeld());  // the race still sees the screen held
  in.state.pointerDown = false;
}

}  // namespace
}  // namespace tl::test
