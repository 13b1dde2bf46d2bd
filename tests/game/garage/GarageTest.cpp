// The garage hub: balance and coin reward, the panel it opens, its start step, the
// drag-to-turn showcase, the test-scene buttons, and every button under the pointer.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "GarageFixture.h"
#include "engine/scenes/SceneManager.h"
#include "services/haptics/Haptics.h"

namespace tl::test {
namespace {

using Panel = GameConstants::GarageSelectedPanel;

struct GarageTest : GarageFixture {};

// The balance goes 100, 300, 500: each reward must reach the field, the label and the saved value
// alike.
TEST_F(GarageTest, EmptyStoreShows100AndEachWatchedRewardAdds200AndStoresIt) {
  StartAdsLoaded();
  GarageManager& g = Open();
  EXPECT_EQ(TextOf("Canvas/Coins/CoinsText"), "100");
  EXPECT_EQ(g.coins, 100);

  int selections = 0;
  // The observer refers to a local counter, so it is removed by its id before the test ends.
  const int observer = Haptics::AddObserver([&](HapticType t) { selections += t == HapticType::Selection; });
  for (int expected : {300, 500}) {
    ::tl::UI::ClickButton("Canvas/CoinRewardButton");
    WatchAd();
    EXPECT_EQ(g.coins, expected);
    EXPECT_EQ(TextOf("Canvas/Coins/CoinsText"), std::to_string(expected));
    EXPECT_EQ(Preferences::GetInt("Coins", 0), expected);
  }
  Haptics::RemoveObserver(observer);
  // One selection haptic for each of the two clicks; the reward itself adds none.
  EXPECT_EQ(selections, 2);
}

// The balance starts 100 below the largest int, so adding 200 would overflow by 100. The sum has
// to stop at the top, both in the open garage and when only the saved balance is left to pay.
TEST_F(GarageTest, ARewardOnABalanceAtTheTopStaysAtTheTopWithTheGarageOpenOrClosed) {
  constexpr int kTop = std::numeric_limits<int>::max();
  Preferences::SetInt("Coins", kTop - 100);
  StartAdsLoaded();
  GarageManager& g = Open();
  g.CashReward();
  WatchAd();
  EXPECT_EQ(g.coins, kTop);
  EXPECT_EQ(Preferences::GetInt("Coins", 0), kTop);

  // Closed before the reward arrives: paid to the saved balance.
  g.CashReward();
  // Destroys the garage while the ad is still pending, so the reward callback must work without
  // the manager that asked for it.
  DestroyImmediate(&g.gameObject());
  WatchAd();
  EXPECT_EQ(Preferences::GetInt("Coins", 0), kTop);
}

TEST_F(GarageTest, RewardClosedEarlyOrNoAdManagerChangesNothing) {
  auto network = FastNetwork();
  // The simulated viewer closes the ad before its end, so no reward is earned.
  network.viewer.watchToEnd = false;
  StartAdsLoaded(network);
  GarageManager& g = Open();
  g.CashReward();
  WatchAd();
  EXPECT_EQ(g.coins, 100);
  // The store was empty, so this 100 is the starting balance that the garage saved.
  EXPECT_EQ(Preferences::GetInt("Coins", 0), 100);

  // With the ad manager gone, CashReward has nobody to ask and must leave the balance alone.
  DestroyImmediate(&Obj("AdsManager"));
  g.CashReward();
  WatchAd();
  EXPECT_EQ(g.coins, 100);
}

struct PanelCase {
  Panel selected;
  bool upgradeShown, storeShown;
};
struct GaragePanelTest : GarageFixture, ::testing::WithParamInterface<PanelCase> {};

// The two flags are opposite in each case: opening one panel must also hide the other.
TEST_P(GaragePanelTest, OpensThePanelThatGarageSelectedPanelNames) {
  Open(GetParam().selected);
  EXPECT_EQ(Obj("Canvas/UpgradePanel").activeSelf(), GetParam().upgradeShown);
  EXPECT_EQ(Obj("Canvas/StorePanel").activeSelf(), GetParam().storeShown);
}
INSTANTIATE_TEST_SUITE_P(Garage, GaragePanelTest,
                         ::testing::Values(PanelCase{Panel::carUpgrade, true, false},
                                           PanelCase{Panel::Store, false, true}));

TEST_F(GarageTest, StartClearsGameInitailizedShowsTheSelectedCarAndReportsTheGarage) {
  GameConstants::gameInitailized = true;  // the last race placed every opponent
  // The index counts from zero while the objects count from one, so 2 shows Car3.
  GameConstants::selectedCarIndex = 2;
  GameConstants::levelNumber = 4;
  // Must come before Open, whose first frame runs the start step that sends the event.
  AnalyticsReady();
  Open();
  EXPECT_FALSE(GameConstants::gameInitailized);
  EXPECT_EQ(EventValue("GarageStarted"), 4);
  EXPECT_TRUE(Obj("Showroom/Turntable/Car3").activeSelf());
  EXPECT_FALSE(Obj("Showroom/Turntable/Car1").activeSelf());
  // The camera has to follow the selection too, or it would aim at a hidden car.
  EXPECT_EQ(Obj("VirtualCam").GetComponent<VirtualCamera>()->lookAt.get(),
            &Obj("Showroom/Turntable/Car3").transform());
  const auto events = progression->Events();
  ASSERT_FALSE(events.empty());
  // The progression name ends in a space, unlike the event name above, and the comparison is
  // exact.
  EXPECT_EQ(events.front().name, "GarageStarted ");
}

// The showcase car under the pointer turns by −(Mouse X × rotationSpeed) per dragged 60 Hz
// frame; "Mouse X" is the drag's speed, so shorter frames turn it their share of that.
struct DragCase {
  // The expected yaw is the total over all frames. 1 × 10 gives −10 and −0.5 × 10 gives +5; four
  // frames of 1/240 s turn a quarter of 10 each, 2.5, and again reach −10.
  float mouseX, rotationSpeed, yaw;
  double frameSeconds = 1.0 / 60;
  int frames = 1;
};
struct GarageDragTest : GarageFixture, ::testing::WithParamInterface<DragCase> {};

TEST_P(GarageDragTest, DragOnTheShowcaseCarTurnsItAboutItsVerticalAxis) {
  Open();
  Engine::Tick(kFrame);  // the brain has placed the camera
  GameObject& car = Obj("Showroom/Turntable/Car1");
  car.GetComponent<ObjectDrag_Rotate>()->rotationSpeed = GetParam().rotationSpeed;
  // Aims 0.6 above the car's origin, so the press lands on the body.
  const glm::vec3 screen =
      Camera::main()->WorldToScreenPoint(car.transform().position() + glm::vec3(0, 0.6f, 0));
  // A point behind the camera also projects to a pixel; a positive depth rules that out.
  ASSERT_GT(screen.z, 0);
  ASSERT_EQ(::tl::UI::TargetAt(glm::vec2(screen)), nullptr) << "a UI element covers the showcase car";

  auto& in = Input::scripted()->state;
  in.pointerPosition = glm::vec2(screen);
  in.pointerDown = true;
  // The press gets a frame of its own with no mouse movement, so the drag has started before
  // mouseX is set.
  Engine::Tick(kFrame);  // the press alone turns nothing
  EXPECT_NEAR(car.transform().localEulerAngles().y, 0, 1e-3);
  in.mouseX = GetParam().mouseX;
  for (int i = 0; i < GetParam().frames; ++i) Engine::Tick(GetParam().frameSeconds);
  // Cleared before the release frame, which would otherwise add another step of turning.
  in.mouseX = 0;
  in.pointerDown = false;
  Engine::Tick(kFrame);
  // Angles may come back a full turn apart: 350 against −10 differs by 360, and the remainder
  // makes that 0.
  EXPECT_NEAR(std::remainder(car.transform().localEulerAngles().y - GetParam().yaw, 360.0f), 0, 1e-3);
}
INSTANTIATE_TEST_SUITE_P(Garage, GarageDragTest,
                         ::testing::Values(DragCase{1, 10, -10}, DragCase{1, 20, -20}, DragCase{-0.5f, 10, 5},
                                           DragCase{1, 10, -10, 1.0 / 240, 4}));

TEST_F(GarageTest, DragThatStartsBesideTheCarTurnsNothing) {
  Open();
  Engine::Tick(kFrame);
  auto& in = Input::scripted()->state;
  in.pointerPosition = {40, 1000};  // empty floor at the screen's edge
  in.pointerDown = true;
  Engine::Tick(kFrame);
  // A clear movement with the pointer held; it turns nothing because the press did not begin on
  // the car.
  in.mouseX = 3;
  Engine::Tick(kFrame);
  in = {};
  EXPECT_NEAR(Obj("Showroom/Turntable/Car1").transform().localEulerAngles().y, 0, 1e-3);
}

// A turned car is picked by its turned shape: a press beside its nose, inside the box
// only once the car stands across the view, starts a drag.
TEST_F(GarageTest, ATurnedCarIsPickedWhereItNowStands) {
  Open();
  Engine::Tick(kFrame);
  GameObject& car = Obj("Showroom/Turntable/Car1");
  const glm::vec3 side = car.transform().position() + glm::vec3(1.8f, 0.6f, 0);  // past the half width 1.1
  // Worked out once, so both drags press the same pixel and only the car's stance differs.
  const glm::vec2 at = glm::vec2(Camera::main()->WorldToScreenPoint(side));
  auto& in = Input::scripted()->state;
  // One whole drag: a press frame, one frame of movement, then a frame with the input reset so the
  // next drag starts from a released pointer.
  auto drag = [&] {
    in.pointerPosition = at;
    in.pointerDown = true;
    Engine::Tick(kFrame);
    in.mouseX = 1;
    Engine::Tick(kFrame);
    in = {};
    Engine::Tick(kFrame);
  };
  drag();
  EXPECT_NEAR(car.transform().localEulerAngles().y, 0, 1e-3) << "the press missed the car";
  car.transform().SetLocalEulerAngles({0, 90, 0});
  Engine::Tick(kFrame);
  drag();
  // The drag starts from 90 and turns the car by −12 for a Mouse X of 1, which leaves 78.
  EXPECT_NEAR(std::remainder(car.transform().localEulerAngles().y - 78, 360.0f), 0, 1e-3);
}

// The error must name the scene that could not be loaded, and the same GarageManager must still be
// the current one.
TEST_F(GarageTest, TestSceneButtonOfAMissingSceneIsAnErrorAndTheGarageStays) {
  GarageManager& g = Open();
  ButtonScript::LoadStage(3);
  Engine::Tick(kFrame);
  EXPECT_TRUE(std::any_of(Log::Recent().begin(), Log::Recent().end(), [](const LogLine& l) {
    return l.level == LogLevel::Error && l.text.find("Testscene3") != std::string::npos;
  }));
  EXPECT_EQ(GarageManager::Instance.get(), &g);
}

// Every shown button is the one a press at its centre reaches, on each screen of the garage.
TEST_F(GarageTest, EveryShownButtonTakesAPointerPressAtItsCentre) {
  Open();
  // Compares the button found at each centre with the button itself, so an overlapping element or
  // a misplaced rectangle shows up with the screen and path in the message.
  auto check = [](const char* screen) {
    int seen = 0;
    for (GameObject* o : GameObject::All()) {
      Button* b = o->GetComponent<Button>();
      // Looks at the whole hierarchy, since a button in a hidden panel can be active itself and
      // still not be shown.
      if (!b || !o->activeInHierarchy()) continue;
      ++seen;
      glm::vec2 lo, hi;
      ASSERT_TRUE(::tl::UI::ScreenRect(*o, lo, hi)) << screen << ": " << o->path();
      EXPECT_EQ(::tl::UI::ButtonAt((lo + hi) * 0.5f), b) << screen << ": " << o->path();
    }
    // Keeps the check from passing because hardly any buttons were found.
    EXPECT_GT(seen, 4) << screen;
  };
  check("upgrade panel");

  Obj("Canvas/UpgradePanel/NotEnoughCash").SetActive(true);
  // The open window has to cover the upgrade buttons, while its own close button, tapped next,
  // stays reachable.
  EXPECT_EQ(::tl::UI::ButtonAt(CentreOf("Canvas/UpgradePanel/SpeedRow/UpButton")), nullptr)
      << "the not-enough-coins panel lets presses through";
  Tap(CentreOf("Canvas/UpgradePanel/NotEnoughCash/Window/CloseButton"));
  EXPECT_FALSE(Obj("Canvas/UpgradePanel/NotEnoughCash").activeSelf());

  // Switches panels through real presses, so the tabs are tested along with their positions.
  Tap(CentreOf("Canvas/StoreTab"));
  EXPECT_TRUE(Obj("Canvas/StorePanel").activeSelf());
  EXPECT_FALSE(Obj("Canvas/UpgradePanel").activeSelf());
  check("store panel");
  Tap(CentreOf("Canvas/UpgradeTab"));
  EXPECT_TRUE(Obj("Canvas/UpgradePanel").activeSelf());
}

// Each play button on its own: the first one leaves for a gameplay scene with a canvas of its own.
struct GaragePlayTest : GarageTest, ::testing::WithParamInterface<const char*> {};

TEST_P(GaragePlayTest, StartsTheSavedLevel) {
  const std::string play = GetParam();
  Preferences::SetInt("Level", 7);
  // Opens the panel that holds the button under test, so the click goes to a button that is shown.
  Open(play.find("Store") != std::string::npos ? Panel::Store : Panel::carUpgrade);
  ASSERT_TRUE(::tl::UI::ClickButton(play));
  Engine::Tick(kFrame);
  Engine::Tick(kFrame);
  EXPECT_EQ(SceneManager::activeSceneName(), "GamePlayMetaVerse");
  // Saved level 7 is played on track 2, the same pairing that the start-up uses.
  EXPECT_EQ(GameConstants::selectedLevel, 2);
}

INSTANTIATE_TEST_SUITE_P(Garage, GaragePlayTest,
                         ::testing::Values("Canvas/UpgradePanel/PlayButton", "Canvas/StorePanel/PlayButton"),
                         [](const auto& info) {
                           // GoogleTest allows no slashes in a test name, so the button path is
                           // reduced to one word.
                           return std::string(info.param).find("Store") != std::string::npos ? "Store"
                                                                                             : "Upgrade";
                         });

}  // namespace
}  // namespace tl::test
