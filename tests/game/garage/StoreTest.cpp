// The store panel: the first selection, every unlocked car selectable, the unlock for a
// watched ad, locked and out-of-range car numbers, and the numbers and bars it shows.
#include <gtest/gtest.h>

#include "GarageFixture.h"

namespace tl::test {
namespace {

using Panel = GameConstants::GarageSelectedPanel;
constexpr const char* kButtons = "Canvas/StorePanel/CarButtons";

struct StoreTest : GarageFixture {
  StoreManager& Store() { return *Obj("Canvas/StorePanel").GetComponent<StoreManager>(); }
  // The garage with only the first `buttons` car buttons.
  static nlohmann::json WithCars(int buttons) {
    nlohmann::json objects = GarageObjects();
    Desc(objects, kButtons)["children"].get_ref<nlohmann::json::array_t&>().resize(size_t(buttons));
    return objects;
  }
  static bool Unlocked(int i) {
    GameObject& b = Obj(std::string(kButtons) + "/Car" + std::to_string(i + 1));
    const bool lockShown = b.transform().GetChild(1).gameObject().activeSelf();
    EXPECT_EQ(b.GetComponent<Button>()->interactable, !lockShown) << b.path();
    return b.GetComponent<Button>()->interactable;
  }
  static int UnlockedButtons(int buttons) {
    int n = 0;
    for (int i = 0; i < buttons; ++i) n += Unlocked(i);
    return n;
  }
};

TEST_F(StoreTest, OpeningTheStoreSelectsCarOneAndStoresIt) {
  Preferences::SetInt("car", 1);  // car 2 chosen on an earlier visit
  GameConstants::selectedCarIndex = 1;
  Open(Panel::Store);
  EXPECT_EQ(GameConstants::selectedCarIndex, 0);
  EXPECT_EQ(Preferences::GetInt("car", -1), 0);
  EXPECT_TRUE(Obj("Showroom/Turntable/Car1").activeSelf());
  EXPECT_FALSE(Obj("Showroom/Turntable/Car2").activeSelf());
  EXPECT_EQ(UnlockedButtons(6), 1);
  EXPECT_TRUE(Unlocked(0));
  EXPECT_EQ(progression->Events().back().name, "StoreStarted ");
}

// Stored count, buttons in the scene → what the buttons and the count show before and
// after a watched unlock ad.
struct UnlockCase {
  int stored, buttons;
  int shownBefore, countAfter, storedAfter, shownAfter;
};
struct StoreUnlockTest : StoreTest, ::testing::WithParamInterface<UnlockCase> {};

TEST_P(StoreUnlockTest, WatchedAdUnlocksTheNextCarAndEveryCarWonStaysUnlocked) {
  const UnlockCase c = GetParam();
  Preferences::SetInt("unlockedCars", c.stored);
  StartAdsLoaded();
  Open(Panel::Store, WithCars(c.buttons));
  EXPECT_EQ(UnlockedButtons(c.buttons), c.shownBefore);
  EXPECT_EQ(GameConstants::unlockedCars, c.stored) << "the prize box offers the car after the last one won";
  Store().SelectCar(c.shownBefore);
  EXPECT_EQ(GameConstants::selectedCarIndex, c.shownBefore - 1) << "the last car unlocked can be driven";
  Store().SelectCar(1);

  ASSERT_TRUE(::tl::UI::ClickButton("Canvas/StorePanel/UnlockButton"));
  WatchAd();
  EXPECT_EQ(GameConstants::unlockedCars, c.countAfter);
  EXPECT_EQ(Preferences::GetInt("unlockedCars", 0), c.storedAfter);
  EXPECT_EQ(UnlockedButtons(c.buttons), c.shownAfter);
  EXPECT_EQ(GameConstants::selectedCarIndex, 0) << "the unlocked car is not selected";
}
INSTANTIATE_TEST_SUITE_P(
    Store, StoreUnlockTest,
    ::testing::Values(UnlockCase{1, 6, 1, 2, 2, 2},    // the next car unlocks
                      UnlockCase{5, 6, 5, 6, 6, 6},    // five won from the prize box, the sixth for the ad
                      UnlockCase{3, 3, 3, 3, 3, 3}));  // every button unlocked: nothing changes

TEST_F(StoreTest, FewerButtonsThanUnlockedCarsIsAnErrorLineAndTheFirstOnesStaySet) {
  Preferences::SetInt("unlockedCars", 3);
  Open(Panel::Store, WithCars(2));
  EXPECT_EQ(ErrorLines(), 1u);
  const std::string line = LastErrorLine();  // names the store and what to give it
  EXPECT_EQ(line.rfind("StoreManager on " + Store().gameObject().path() + ": ", 0), 0u) << line;
  EXPECT_NE(line.find("carButtonsContent needs"), std::string::npos) << line;
  EXPECT_EQ(UnlockedButtons(2), 2);
}

TEST_F(StoreTest, LockedOrUnknownCarNumbersChangeNothing) {
  Open(Panel::Store);
  Log::ClearRecent();
  for (int number : {2, 6, 0, -1}) {
    Store().SelectCar(number);
    EXPECT_EQ(GameConstants::selectedCarIndex, 0) << number;
    EXPECT_EQ(Preferences::GetInt("car", -1), 0) << number;
    EXPECT_TRUE(Obj("Showroom/Turntable/Car1").activeSelf()) << number;
  }
  // Locked cars are silent; numbers with no car are an error line each.
  EXPECT_EQ(ErrorLines(), 2u);
}

TEST_F(StoreTest, SelectingAnUnlockedCarStoresItShowsItAndItsNumbers) {
  Preferences::SetInt("unlockedCars", 2);
  Car(1).carCurSpeed = 12.5f;
  Car(1).carCurHandling = 0.456f;
  Car(1).carCurAcc = 3.99f;
  Open(Panel::Store);
  ASSERT_TRUE(::tl::UI::ClickButton("Canvas/StorePanel/CarButtons/Car2"));
  EXPECT_EQ(GameConstants::selectedCarIndex, 1);
  EXPECT_EQ(Preferences::GetInt("car", -1), 1);
  EXPECT_TRUE(Obj("Showroom/Turntable/Car2").activeSelf());
  EXPECT_FALSE(Obj("Showroom/Turntable/Car1").activeSelf());
  EXPECT_EQ(TextOf("Canvas/StorePanel/SpeedStat/Number"), "37");
  EXPECT_EQ(TextOf("Canvas/StorePanel/HandlingStat/Number"), "45");
  EXPECT_EQ(TextOf("Canvas/StorePanel/AccStat/Number"), "19");
  Run(1.1);  // the bars tween over a second
  const CarAttributes& c = Car(1);
  EXPECT_FLOAT_EQ(Obj("Canvas/StorePanel/SpeedStat/Bar/Fill").GetComponent<Image>()->fillAmount(),
                  c.carCurSpeed / c.carMaxSpeed);
  EXPECT_FLOAT_EQ(Obj("Canvas/StorePanel/HandlingStat/Bar/Fill").GetComponent<Image>()->fillAmount(),
                  c.carCurHandling / c.carMaxHandling);
  EXPECT_FLOAT_EQ(Obj("Canvas/StorePanel/AccStat/Bar/Fill").GetComponent<Image>()->fillAmount(),
                  c.carCurAcc / c.carMaxAcc);
}

}  // namespace
}  // namespace tl::test
