// The upgrade panel: step boxes and prices per stage, refusals (coins, ceiling, steps
// left), the completion of a customization, the record values a step adds, the panel
// following the store's choice of car, and CarProperties.
#include <gtest/gtest.h>

#include "GarageFixture.h"
#include "engine/tween/Tween.h"
#include "game/garage/UpgradeRules.h"

namespace tl::test {
namespace {

constexpr const char* kUp = "Canvas/UpgradePanel";
// Row names as in the scene, in the order handling, speed, acceleration. Tests that loop over them
// press in this order, so the acceleration row is the one that finishes a stage.
const char* const kRows[] = {"HandlingRow", "SpeedRow", "AccRow"};

// The helpers look objects up by path on each call and keep no pointers, so they follow a panel
// that is rebuilt or shows another car. They need the scene that Open builds.
struct UpgradeTest : GarageFixture {
  UpgradeCar& Panel() { return *Obj(kUp).GetComponent<UpgradeCar>(); }
  static std::string Row(const char* row, const char* part) {
    return std::string(kUp) + "/" + row + "/" + part;
  }
  static int Boxes(const char* row) { return int(Obj(Row(row, "Boxes")).transform().childCount()); }
  // Counts bought steps as the player sees them: the first child of a box is its marker, and an
  // active marker adds 1. This reads the scene and not the car's record, so the two can be
  // compared.
  static int Marked(const char* row) {
    int n = 0;
    Transform& boxes = Obj(Row(row, "Boxes")).transform();
    for (size_t k = 0; k < boxes.childCount(); ++k)
      n += boxes.GetChild(k).GetChild(0).gameObject().activeSelf();
    return n;
  }
  // Raises the click event directly and does not look at interactable, so a refusal seen after a
  // press comes from the panel's own logic and not from a disabled button.
  static void Press(const char* row) { ButtonOf(Row(row, "UpButton")).onClick.Invoke(); }
  // The live balance in the manager. Tests that also read "Coins" from Preferences check that the
  // same amount was saved.
  static int Coins() { return GarageManager::Instance->coins; }
};

// A car in stage r shows 2r + 2 boxes per value and a first price of 50 for each.
struct StageCase {
  int stage, boxes;
};
struct UpgradeStageTest : UpgradeTest, ::testing::WithParamInterface<StageCase> {};

TEST_P(UpgradeStageTest, BoxesPerValueAndFirstPricesOfTheStage) {
  // Set before Open, because the panel builds its boxes from the car's stage when it is built.
  Car(0).numberOfCustomizationsDone = GetParam().stage;
  Open();
  EXPECT_EQ(Panel().maxUpgardeCount, GetParam().boxes);
  for (const char* row : kRows) {
    EXPECT_EQ(Boxes(row), GetParam().boxes) << row;
    EXPECT_EQ(Marked(row), 0) << row;
    EXPECT_EQ(TextOf(Row(row, "UpButton/Price")), "50") << row;
    EXPECT_TRUE(ButtonOf(Row(row, "UpButton")).interactable) << row;
    // The row of boxes stays inside its container, each box beside the one before.
    GameObject& boxes = Obj(Row(row, "Boxes"));
    const float width = boxes.GetComponent<RectLayout>()->sizeDelta.x;
    Transform& last = boxes.transform().GetChild(boxes.transform().childCount() - 1);
    EXPECT_LE(last.localPosition().x + last.gameObject().GetComponent<RectLayout>()->sizeDelta.x,
              width + 1e-3f);
    // Boxes all stacked on one spot would pass the width check above, so the last must also lie to
    // the right of the first.
    EXPECT_GT(last.localPosition().x, boxes.transform().GetChild(0).localPosition().x);
  }
  // These are displayed amounts, not record units: a speed step adds 2/3 to the record and is
  // shown times 3, a handling step adds 0.01 and is shown times 100.
  EXPECT_EQ(TextOf(Row("SpeedRow", "Plus")), "+2");
  EXPECT_EQ(TextOf(Row("HandlingRow", "Plus")), "+1");
}
INSTANTIATE_TEST_SUITE_P(Upgrade, UpgradeStageTest,
                         ::testing::Values(StageCase{0, 2}, StageCase{1, 4}, StageCase{2, 6},
                                           StageCase{4, 10}));

TEST_F(UpgradeTest, EachStepRaisesThePriceUntilTheStageHasNoStepsLeft) {
  Preferences::SetInt("Coins", 1000);
  Open();
  // Stage 0 has two steps per value, at 50 and then 60: 1000 - 50 = 950, then 950 - 60 = 890.
  Press("HandlingRow");
  EXPECT_EQ(TextOf(Row("HandlingRow", "UpButton/Price")), "60");
  EXPECT_EQ(Marked("HandlingRow"), 1);
  EXPECT_EQ(Coins(), 950);
  Press("HandlingRow");
  EXPECT_EQ(TextOf(Row("HandlingRow", "UpButton/Price")), "Max");
  EXPECT_EQ(TextOf(Row("HandlingRow", "Plus")), "Max");
  EXPECT_FALSE(ButtonOf(Row("HandlingRow", "UpButton")).interactable);
  EXPECT_EQ(Marked("HandlingRow"), 2);
  EXPECT_EQ(Coins(), 890);
  EXPECT_EQ(Preferences::GetInt("Coins", 0), 890);

  Panel().UpdateCarHandling();  // a third press (the button is off) only plays the haptic
  EXPECT_EQ(Coins(), 890);
  EXPECT_EQ(Car(0).handlingUpGradeCount, 2);
  EXPECT_EQ(TextOf(Row("SpeedRow", "UpButton/Price")), "50") << "the other rows keep their prices";
}

TEST_F(UpgradeTest, NotEnoughCoinsShowsThePanelAndKeepsTheBalance) {
  Open();  // an empty store: 100 coins
  Press("SpeedRow");
  EXPECT_EQ(Coins(), 50);
  // The second step costs 60 and 50 coins are left, so it is refused and the count stays at 1.
  Press("SpeedRow");
  EXPECT_TRUE(Obj(std::string(kUp) + "/NotEnoughCash").activeSelf());
  EXPECT_EQ(Coins(), 50);
  EXPECT_EQ(Preferences::GetInt("Coins", 0), 50);
  EXPECT_EQ(Car(0).speedUpgradeCount, 1);
}

TEST_F(UpgradeTest, TheLastStepOfTheStageCompletesTheCustomizationInTheSamePress) {
  // Three values at 50 + 60 each make 330, so the last press must bring the balance to exactly 0.
  Preferences::SetInt("Coins", UpgradeRules::StageCost(0));  // exactly the stage: 330
  StartAdsLoaded();
  AnalyticsReady();
  Open();
  int gotIn = 0;
  GarageManager::Instance->onGetInGarage.AddListener([&] { ++gotIn; });
  // Five of the six steps: 3 x 50 + 2 x 60 = 270 coins. The 60 left are the price of the second
  // acceleration step.
  for (const char* row : kRows) Press(row);
  for (const char* row : {"HandlingRow", "SpeedRow"}) Press(row);
  EXPECT_EQ(Car(0).numberOfCustomizationsDone, 0);
  // Taken just before the last press, so the comparison below counts just the interstitial which
  // that press asks for.
  const size_t interstitials = Calls("ShowInterstitial");

  Press("AccRow");
  const CarAttributes& c = Car(0);
  EXPECT_EQ(Coins(), 0);
  EXPECT_EQ(c.numberOfCustomizationsDone, 1);
  EXPECT_EQ(c.handlingUpGradeCount + c.speedUpgradeCount + c.accUpgradeCount, 0);
  EXPECT_EQ(gotIn, 1);
  EXPECT_EQ(Preferences::GetInt("car0Stage", 0), 1) << "the completed stage is saved";
  // The default of -1 tells a saved 0 from a key that was never written.
  EXPECT_EQ(Preferences::GetInt("car0AccSteps", -1), 0);
  EXPECT_TRUE(Obj("Showroom/Turntable/Car1").GetComponent<TweenAnimation>()->tween().IsPlaying());
  EXPECT_EQ(Calls("ShowInterstitial"), interstitials + 1);
  const auto events = progression->Events();
  // Stops the test here if nothing was recorded, since back() on an empty list is undefined.
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().name, "Customization:CarIndex");
  EXPECT_EQ(events.back().value, 0.0f);
  EXPECT_EQ(EventValue("Customization"), 0);
  // This visit's stage is spent: no button takes another step until the panel is built again.
  for (const char* row : kRows) {
    // The record's counts are already back at 0 while the panel still shows two marked boxes per
    // row, so the panel must not be redrawn from the record at completion.
    EXPECT_FALSE(ButtonOf(Row(row, "UpButton")).interactable) << row;
    EXPECT_EQ(Marked(row), 2) << "markers stay on";
  }
}

TEST_F(UpgradeTest, AValueAtItsCeilingRefusesStepsButStillShowsAPrice) {
  Car(0).carCurSpeed = Car(0).carMaxSpeed;
  Open();
  Press("SpeedRow");
  EXPECT_EQ(Car(0).carCurSpeed, Car(0).carMaxSpeed);
  EXPECT_EQ(Car(0).speedUpgradeCount, 0);
  EXPECT_EQ(Coins(), 100);
  EXPECT_EQ(TextOf(Row("SpeedRow", "UpButton/Price")), "50");
  // The button stays on, so the refusal comes from the step logic: no coins taken, no count
  // raised.
  EXPECT_TRUE(ButtonOf(Row("SpeedRow", "UpButton")).interactable);
}

// A value at its ceiling has nothing left to buy in any stage: it counts as complete, so
// the stage completes once the other values have their steps (in stage 3 speed reaches
// its ceiling after 13 steps, the stage asks for 8 of them). A stage in which nothing was
// bought does not complete.
TEST_F(UpgradeTest, AValueAtItsCeilingCountsAsCompleteForItsStage) {
  struct CeilingCase {
    const char* name;
    int stage;
    float speedBelowCeiling;  // record units under carMaxSpeed at the start
    const char* rows;         // the rows bought, in order: h, s, a, each as often as it allows
    bool completes;
  };
  // Stage 1 asks for 4 steps per value. In the second case speed starts 0.5 below its ceiling and
  // a step is worth 2/3, so the first press reaches it and the other three are refused; the stage
  // still completes with fewer than 4 speed steps. In the third case speed is 3 short and gets no
  // step, so it holds the stage open.
  const CeilingCase cases[] = {
      {"speed at its ceiling from the start", 3, 0, "ha", true},
      {"speed reaching its ceiling mid-stage", 1, 0.5f, "sha", true},
      {"speed short of its ceiling", 1, 3, "ha", false},
      {"nothing bought, speed at its ceiling", 1, 0, "", false},
  };
  for (const CeilingCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The test framework sets up once per test, not per loop pass, so the world is rebuilt by hand
    // for each case. The car reference below is taken after this for the same reason.
    TearDown();
    SetUp();
    Preferences::SetInt("Coins", 100000);
    StartAdsLoaded();
    CarAttributes& car = Car(0);
    car.numberOfCustomizationsDone = c.stage;
    car.carCurSpeed = car.carMaxSpeed - c.speedBelowCeiling;
    // With ceilings this far away, handling and acceleration can count as complete through their
    // steps alone, which leaves speed as the value under test.
    car.carMaxHandling = car.carMaxAcc = 100;  // room for every step of the stage
    Open();
    const size_t interstitials = Calls("ShowInterstitial");
    // An empty string runs no pass, which gives the case where nothing is bought.
    for (const char* r = c.rows; *r; ++r) {
      const char* row = *r == 'h' ? "HandlingRow" : *r == 's' ? "SpeedRow" : "AccRow";
      // Presses as often as the stage has steps, even if the value reaches its ceiling sooner; the
      // surplus presses must do no harm.
      for (int k = 0; k < UpgradeRules::StepsInStage(c.stage); ++k) Press(row);
    }
    EXPECT_EQ(car.numberOfCustomizationsDone, c.stage + (c.completes ? 1 : 0));
    EXPECT_EQ(Calls("ShowInterstitial"), interstitials + (c.completes ? 1 : 0));
    // Checked for completed stages alone, because steps bought in a stage that stays open remain
    // counted.
    if (c.completes) {
      EXPECT_EQ(car.handlingUpGradeCount + car.speedUpgradeCount + car.accUpgradeCount, 0);
    }
  }
}

// Default step amounts: what one step adds to the record and to the number shown.
struct StepCase {
  const char* row;
  // A pointer to the record field under test, so one test body serves all three values.
  float CarAttributes::*value;
  float before, after;
  const char* shownBefore;
  const char* shownAfter;
};
struct UpgradeStepTest : UpgradeTest, ::testing::WithParamInterface<StepCase> {};

TEST_P(UpgradeStepTest, AStepAddsItsDisplayedAmountOverTheScale) {
  // The number shown is the record times a scale: 3 for speed (12 gives 36), 100 for handling
  // (1.05 gives 105) and 5 for acceleration (8 gives 40, and 8.2 gives 41).
  const StepCase c = GetParam();
  Car(0).*c.value = c.before;
  Open();
  EXPECT_EQ(TextOf(Row(c.row, "Number")), c.shownBefore);
  Press(c.row);
  EXPECT_FLOAT_EQ(Car(0).*c.value, c.after);
  EXPECT_EQ(TextOf(Row(c.row, "Number")), c.shownAfter);
}
INSTANTIATE_TEST_SUITE_P(
    Upgrade, UpgradeStepTest,
    ::testing::Values(StepCase{"SpeedRow", &CarAttributes::carCurSpeed, 12, 12 + 2.0f / 3, "36", "38"},
                      StepCase{"HandlingRow", &CarAttributes::carCurHandling, 1.05f, 1.06f, "105", "106"},
                      StepCase{"AccRow", &CarAttributes::carCurAcc, 8, 8.2f, "40", "41"}));

TEST_F(UpgradeTest, TheBarsFollowTheRecordOverASecond) {
  Preferences::SetInt("Coins", 1000);
  Open();
  Press("AccRow");
  Run(1.1);
  const CarAttributes& c = Car(0);
  EXPECT_FLOAT_EQ(Obj(Row("AccRow", "Bar/Fill")).GetComponent<Image>()->fillAmount(),
                  c.carCurAcc / c.carMaxAcc);
  // No speed step was bought, so this bar must have reached its value from opening the panel
  // alone.
  EXPECT_FLOAT_EQ(Obj(Row("SpeedRow", "Bar/Fill")).GetComponent<Image>()->fillAmount(),
                  c.carCurSpeed / c.carMaxSpeed);
}

TEST_F(UpgradeTest, AfterTheStoreChoosesAnotherCarThePanelUpgradesThatCar) {
  Preferences::SetInt("Coins", 1000);
  Preferences::SetInt("unlockedCars", 2);
  Open();
  // One step on car 1 first, so that a count carried over to car 2 would show up as a marked box
  // or a price of 60 below.
  Press("HandlingRow");
  ASSERT_TRUE(::tl::UI::ClickButton("Canvas/StoreTab"));
  Engine::Tick(kFrame);  // the store builds its buttons
  ASSERT_TRUE(::tl::UI::ClickButton("Canvas/StorePanel/CarButtons/Car2"));
  ASSERT_TRUE(::tl::UI::ClickButton("Canvas/UpgradeTab"));
  EXPECT_EQ(TextOf(Row("SpeedRow", "Number")), "78");  // car 2 drives at 26
  EXPECT_EQ(Boxes("HandlingRow"), 2);
  EXPECT_EQ(Marked("HandlingRow"), 0);
  EXPECT_EQ(TextOf(Row("HandlingRow", "UpButton/Price")), "50");
  Press("SpeedRow");
  EXPECT_EQ(Car(1).speedUpgradeCount, 1);
  EXPECT_EQ(Car(0).speedUpgradeCount, 0);
  EXPECT_EQ(Car(0).handlingUpGradeCount, 1);
}

TEST_F(UpgradeTest, CarPropertiesShowsTheFirstCarWhicheverIsSelected) {
  nlohmann::json objects = GarageObjects();
  // The bars start empty, so a matching ratio below can only have been set by the component.
  nlohmann::json bar = {{"components", {{{"type", "Image"}, {"imageType", "filled"}, {"fillAmount", 0}}}}};
  nlohmann::json props = {{"name", "Props"},
                          {"components",
                           {{{"type", "CarProperties"},
                             {"handlingBar", "Props/H"},
                             {"speedBar", "Props/S"},
                             {"acclBar", "Props/A"},
                             {"carSettings", "cars.json"}}}},
                          {"children", nlohmann::json::array()}};
  for (const char* n : {"H", "S", "A"}) {
    bar["name"] = n;
    // push_back stores a copy, so renaming the template on the next pass leaves the bars already
    // added alone.
    props["children"].push_back(bar);
  }
  objects.push_back(props);
  GameConstants::selectedCarIndex = 2;
  Open(GameConstants::GarageSelectedPanel::carUpgrade, objects);
  const CarAttributes& c = Car(0);
  EXPECT_FLOAT_EQ(Obj("Props/H").GetComponent<Image>()->fillAmount(), c.carCurHandling / c.carMaxHandling);
  EXPECT_FLOAT_EQ(Obj("Props/S").GetComponent<Image>()->fillAmount(), c.carCurSpeed / c.carMaxSpeed);
  EXPECT_FLOAT_EQ(Obj("Props/A").GetComponent<Image>()->fillAmount(), c.carCurAcc / c.carMaxAcc);
  // Guards the test itself: if both cars had the same speed ratio, the speed check above could not
  // tell which one is shown.
  EXPECT_NE(c.carCurSpeed / c.carMaxSpeed, Car(2).carCurSpeed / Car(2).carMaxSpeed);
}

TEST_F(UpgradeTest, AMissingStepBoxIsAnErrorLineAndTheStepBoughtStaysBought) {
  Preferences::SetInt("Coins", 1000);
  Open();
  // Removes the second box. The first press marks box 0 and succeeds; the second looks for box 1
  // and fails.
  DestroyImmediate(&Obj(Row("SpeedRow", "Boxes")).transform().GetChild(1).gameObject());
  Log::ClearRecent();
  Press("SpeedRow");
  Press("SpeedRow");  // box 1 is gone
  EXPECT_EQ(ErrorLines(), 1u);
  // rfind with position 0 can match only at the start of the line, so a result of 0 means the line
  // begins with this text.
  EXPECT_EQ(LastErrorLine().rfind("UpgradeCar on Canvas/UpgradePanel: upgrade step not bought: ", 0), 0u)
      << LastErrorLine();
  EXPECT_EQ(Car(0).speedUpgradeCount, 1) << "the count is not raised past the failure";
  EXPECT_EQ(Coins(), 890) << "the failed step had already taken its coins";
}

}  // namespace
}  // namespace tl::test
