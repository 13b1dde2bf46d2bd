/*
 * Sells upgrade steps for the selected car's handling, speed and acceleration, and shows them as
 * rows of boxes, texts and bars. A table of member pointers lets one routine serve all three
 * values. Build picks the car's record, lays out the boxes and refreshes the panel; a purchase
 * then goes through Buy, which changes the record, charges GarageManager's coins, calls UpdateUI
 * and saves the upgrades. UpdateUI also decides when a stage is complete. A smaller component
 * shows the first catalogue car's bars.
 */
#include "game/garage/UpgradeCar.h"

#include <algorithm>

#include "engine/log/Log.h"
#include "engine/objects/GameObject.h"
#include "engine/scenes/Reflect.h"
#include "engine/tween/Tween.h"
#include "engine/ui/UI.h"
#include "game/core/GameConstants.h"
#include "game/core/SavedUpgrades.h"
#include "game/core/ScriptableCar.h"
#include "game/garage/GarageManager.h"
#include "game/garage/UpgradeRules.h"
#include "services/haptics/Haptics.h"

namespace tl {

// Describes one upgradable value through pointers to members, so Buy and UpdateUI handle each
// value with the same code. Pointers into CarAttributes apply to the record, those into UpgradeCar
// to the panel's widgets, and the last one to the garage.
struct UpgradeCar::Row {
  float CarAttributes::*value;
  // Steps are sold while value is below this; a step can carry the value past it.
  float CarAttributes::*ceiling;
  int CarAttributes::*count;  // steps bought since the last completed customization
  float UpgradeCar::*amount;  // displayed units per step
  float scale;                // display scale
  // Child k is the box of step k, counted from 0, and that box's child 0 is its fill marker.
  Ref<GameObject> UpgradeCar::*boxes;
  Ref<Text> UpgradeCar::*plusText;
  Ref<Text> UpgradeCar::*priceText;
  Ref<Text> UpgradeCar::*numberText;
  Ref<Button> UpgradeCar::*button;
  Ref<Image> UpgradeCar::*bar;
  // Run by Buy after the coins are taken and before the step counter rises.
  EventList GarageManager::*upgraded;
};

namespace {

using Row = UpgradeCar::Row;

// Handling, speed, acceleration: the order of every pass over the three values.
const Row kRows[] = {
    {&CarAttributes::carCurHandling, &CarAttributes::carMaxHandling, &CarAttributes::handlingUpGradeCount,
     &UpgradeCar::handlingPlusAmout, kHandlingDisplayScale, &UpgradeCar::handlingUpBoxImage,
     &UpgradeCar::plusHandlingText, &UpgradeCar::handlingUpPriceText, &UpgradeCar::carHandlingText,
     &UpgradeCar::upHandlingBtn, &UpgradeCar::handlingBar, &GarageManager::onCarHandlingUpgrade},
    {&CarAttributes::carCurSpeed, &CarAttributes::carMaxSpeed, &CarAttributes::speedUpgradeCount,
     &UpgradeCar::speedPlusAmount, kSpeedDisplayScale, &UpgradeCar::topSpeedUpBoxImage,
     &UpgradeCar::plusSpeedText, &UpgradeCar::speedUpPriceText, &UpgradeCar::carSpeedText,
     &UpgradeCar::upSpeedBtn, &UpgradeCar::speedBar, &GarageManager::onCarSpeedUpgrade},
    {&CarAttributes::carCurAcc, &CarAttributes::carMaxAcc, &CarAttributes::accUpgradeCount,
     &UpgradeCar::accPlusAmount, kAccDisplayScale, &UpgradeCar::accUpBoxImage, &UpgradeCar::plusAcclText,
     &UpgradeCar::accUpPriceText, &UpgradeCar::carAcclText, &UpgradeCar::upAccBtn, &UpgradeCar::acclBar,
     &GarageManager::onCarAccUpgrade},
};
// These names depend on the order of kRows; reordering the table without them would make a button
// buy the wrong upgrade.
const Row& kHandling = kRows[0];
const Row& kSpeed = kRows[1];
const Row& kAcc = kRows[2];

constexpr float kUpgradeBarSeconds = 1;
constexpr float kBoxSpacing = 1.2f;  // box pitch in a row, in box widths

// Throws instead of returning null. Buy and UpdateUI turn that into a log line;
// CarProperties::UpdateUI lets it pass to its caller.
GarageManager& Garage() {
  if (!GarageManager::Instance) throw MissingReference("missing reference: no GarageManager in the scene");
  return *GarageManager::Instance;
}

// Returns the catalogue's own record, so writes through it change the shared data. The name in who
// only serves the error text. An index out of range is refused by at().
CarAttributes& Record(const std::shared_ptr<ScriptableCar>& cars, int index, const char* who) {
  if (!cars)
    throw MissingReference(std::string("missing reference: ") + who + " has no car catalogue (carSettings)");
  return cars->car.at(size_t(index));
}

// The boxes stand in a row to the right of the first, closer together when a stage has
// more of them than the container is wide for.
float BoxPitch(const GameObject& container, const GameObject& first, int boxes) {
  // Without a layout the pitch is 0 and the copies land on the first box.
  const RectLayout* box = first.GetComponent<RectLayout>();
  if (!box) return 0;
  float pitch = box->sizeDelta.x * kBoxSpacing;
  // A box 100 wide asks for a pitch of 120. In a container 500 wide, 6 boxes get min(120, 400 / 5)
  // = 80, so the last one ends exactly at 500; 4 boxes keep 120. Testing for more than one box
  // avoids dividing by zero.
  if (const RectLayout* row = container.GetComponent<RectLayout>(); row && boxes > 1)
    pitch = std::min(pitch, (row->sizeDelta.x - box->sizeDelta.x) / float(boxes - 1));
  return pitch;
}

// The fill marker of box k of a value.
GameObject& Marker(const Ref<GameObject>& boxes, int k) {
  return boxes->transform().GetChild(size_t(k)).GetChild(0).gameObject();
}

}  // namespace

// The flag is set last: if Build throws, the panel counts as not started and OnEnable leaves it
// alone.
void UpgradeCar::Start() {
  Build();
  started_ = true;
}

void UpgradeCar::OnEnable() {
  // An enable that comes before Start has nothing to rebuild; Start does the first build.
  if (!started_) return;
  // Shown again after the store chose another car: the panel is that car's now, built
  // afresh from the first box of each row (what a new visit would show).
  try {
    // Compares record addresses: the same car keeps its panel as it stands.
    if (curCar == &Record(carSettings, GameConstants::selectedCarIndex, "UpgradeCar")) return;
    for (const Row& row : kRows) {
      // The loop below relies on each copy leaving the child list at once, or childCount would not
      // fall to 1. Build then appends new copies, and Marker needs child k to be box k.
      Transform& boxes = (this->*row.boxes)->transform();
      while (boxes.childCount() > 1) DestroyImmediate(&boxes.GetChild(boxes.childCount() - 1).gameObject());
      // Must happen before Build: the first box is the template for the copies, so a lit marker
      // would be copied too. UpdateUI only lights markers and disables buttons, so both are reset
      // here.
      Marker(this->*row.boxes, 0).SetActive(false);
      (this->*row.button)->interactable = true;
    }
    Build();
  } catch (const std::exception& e) {
    Log::Error(
        "UpgradeCar on {}: panel not rebuilt for the selected car: {}; set carSettings and give each row's "
        "boxes a first box with its fill marker",
        gameObject().path(), e.what());
  }
}

void UpgradeCar::Build() {
  curCar = &Record(carSettings, GameConstants::selectedCarIndex, "UpgradeCar");
  // Buy saves under this index, which keeps record and index paired even if the store selects
  // another car before the next Build.
  carIndex_ = GameConstants::selectedCarIndex;
  // The boxes must exist before UpdateUI lights the markers of steps already bought.
  GenrateCustBoxUI();
  UpdateUI();
}

// Expects one box in each row and copies it. A stage of 4 steps adds copies 1 to 3, each k pitches
// to the right of the first, which stays where the scene put it.
void UpgradeCar::GenrateCustBoxUI() {
  maxUpgardeCount = UpgradeRules::StepsInStage(curCar->numberOfCustomizationsDone);
  for (int k = 1; k < maxUpgardeCount; ++k)
    for (const Row& row : kRows) {
      Transform& boxes = (this->*row.boxes)->transform();
      const GameObject& first = boxes.GetChild(0).gameObject();
      GameObject* copy = Instantiate(first, &boxes);
      const float pitch = BoxPitch(boxes.gameObject(), first, maxUpgardeCount);
      copy->transform().SetLocalPosition(first.transform().localPosition() +
                                         glm::vec3(pitch * float(k), 0, 0));
    }
}

void UpgradeCar::UpdateCarHandling() { Buy(kHandling); }
void UpgradeCar::UpdateCarSpeed() { Buy(kSpeed); }
void UpgradeCar::UpdateCarAccl() { Buy(kAcc); }

// Each refusal returns before anything changes: value at its ceiling, stage full, too few coins.
// Once the value has been raised, the record is saved at the end even if a later line throws.
void UpgradeCar::Buy(const Row& row) {
  Haptics::Play(HapticType::Selection);
  bool stepped = false;
  try {
    if (!curCar) throw MissingReference("missing reference: the upgrade panel has not started (curCar)");
    CarAttributes& car = *curCar;
    // The ceiling is tested before the step, so the last step may pass it.
    if (!(car.*row.value < car.*row.ceiling)) return;
    if (car.*row.count >= maxUpgardeCount) return;
    // Priced by the steps already bought in this stage, the same count UpdateUI uses for the price
    // it shows.
    const int price = UpgradeRules::StepPrice(car.*row.count);
    GarageManager& garage = Garage();
    if (garage.coins < price) {
      notEnoughCashPanle->SetActive(true);
      return;
    }
    // The amount is in displayed units, the record in raw ones: an amount of 10 with a scale of 4
    // adds 2.5. A value of 95 under a ceiling of 96 may still take this step and ends at 97.5.
    car.*row.value += this->*row.amount / row.scale;
    stepped = true;
    // Only the balance in memory changes here; UpdateUI stores it through UpdateCash.
    garage.coins -= price;
    // The counter still holds the number of earlier steps, which is the index of the new box: the
    // first step lights box 0.
    Marker(this->*row.boxes, car.*row.count).SetActive(true);
    (garage.*row.upgraded).Invoke();
    // Raised before UpdateUI, which reads it for the next price, the "Max" state and the stage
    // test.
    car.*row.count += 1;
    UpdateUI();
  } catch (const std::exception& e) {
    Log::Error(
        "UpgradeCar on {}: upgrade step not bought: {}; each row needs a box per step, set "
        "notEnoughCashPanle, "
        "and keep a GarageManager in the scene",
        gameObject().path(), e.what());
  }
  // Kept across restarts: the step, its counter and a stage it completed (a failure
  // after the step keeps what was done, as the catalogue does).
  if (stepped) SavedUpgrades::Save(carIndex_, *curCar);
}

void UpgradeCar::UpdateUI() {
  try {
    GarageManager& garage = Garage();
    // Comes first so that the balance is stored and shown even if a widget further down is
    // missing.
    garage.UpdateCash();
    if (!curCar) throw MissingReference("missing reference: the upgrade panel has not started (curCar)");
    CarAttributes& car = *curCar;
    const int done = car.numberOfCustomizationsDone;
    for (const Row& row : kRows) {
      const int count = car.*row.count;
      if (count < maxUpgardeCount) {
        (this->*row.plusText)->text = UpgradeRules::StepText(this->*row.amount);
        (this->*row.priceText)->text = std::to_string(UpgradeRules::StepPrice(count));
      } else {
        (this->*row.button)->interactable = false;
        (this->*row.plusText)->text = "Max";
        (this->*row.priceText)->text = "Max";
      }
      (this->*row.numberText)->text = std::to_string(UpgradeRules::Displayed(car.*row.value, row.scale));
    }
    // A value at its ceiling has no step left to buy in any stage: it counts as complete,
    // or the stage (and every later one) could never complete. A stage with nothing bought
    // in it does not complete.
    bool complete = true, bought = false;
    // With done at 0, each value needs 2 steps; with done at 1 it needs 4, unless it is at its
    // ceiling. Without the bought test, a car with all three values at their ceilings would
    // complete another stage on every refresh.
    for (const Row& row : kRows) {
      complete = complete && (car.*row.count > 2 * done + 1 || !(car.*row.value < car.*row.ceiling));
      bought = bought || car.*row.count > 0;
    }
    // The record moves to the next stage before the garage is told, so a failure in the animation
    // or the ad call cannot lose the progress: Buy still saves it afterwards.
    if (complete && bought) {
      car.numberOfCustomizationsDone = done + 1;
      for (const Row& row : kRows) car.*row.count = 0;
      garage.GetInGarage();
      garage.OnCustomizeComplete();
    }
    // Lights the boxes of steps bought earlier, such as those of a half-finished stage when the
    // panel is built. After a completed stage the counts are 0 and nothing is lit here.
    for (const Row& row : kRows)
      for (int k = 0; k < car.*row.count; ++k) Marker(this->*row.boxes, k).SetActive(true);
    for (const Row& row : kRows)
      Tween::Fill(*(this->*row.bar), car.*row.value / car.*row.ceiling, kUpgradeBarSeconds);
  } catch (const std::exception& e) {
    Log::Error(
        "UpgradeCar on {}: panel not updated: {}; set each row's texts, button, bar and boxes, and keep a "
        "GarageManager in the scene",
        gameObject().path(), e.what());
  }
}

// curCar, carIndex_ and started_ are left out: they are working state that Start and Build set.
void UpgradeCar::Reflect(TypeBuilder<UpgradeCar>& t) {
  t.Field("carSpeedText", &UpgradeCar::carSpeedText)
      .Field("carHandlingText", &UpgradeCar::carHandlingText)
      .Field("carAcclText", &UpgradeCar::carAcclText)
      .Field("plusSpeedText", &UpgradeCar::plusSpeedText)
      .Field("plusHandlingText", &UpgradeCar::plusHandlingText)
      .Field("plusAcclText", &UpgradeCar::plusAcclText)
      .Field("handlingUpPriceText", &UpgradeCar::handlingUpPriceText)
      .Field("speedUpPriceText", &UpgradeCar::speedUpPriceText)
      .Field("accUpPriceText", &UpgradeCar::accUpPriceText)
      .Field("handlingBar", &UpgradeCar::handlingBar)
      .Field("speedBar", &UpgradeCar::speedBar)
      .Field("acclBar", &UpgradeCar::acclBar)
      .Field("carSettings", &UpgradeCar::carSettings)
      .Field("upHandlingBtn", &UpgradeCar::upHandlingBtn)
      .Field("upSpeedBtn", &UpgradeCar::upSpeedBtn)
      .Field("upAccBtn", &UpgradeCar::upAccBtn)
      .Field("notEnoughCashPanle", &UpgradeCar::notEnoughCashPanle)
      .Field("handlingUpBoxImage", &UpgradeCar::handlingUpBoxImage)
      .Field("topSpeedUpBoxImage", &UpgradeCar::topSpeedUpBoxImage)
      .Field("accUpBoxImage", &UpgradeCar::accUpBoxImage)
      .Field("handlingPlusAmout", &UpgradeCar::handlingPlusAmout)
      .Field("speedPlusAmount", &UpgradeCar::speedPlusAmount)
      .Field("accPlusAmount", &UpgradeCar::accPlusAmount)
      .Field("maxUpgardeCount", &UpgradeCar::maxUpgardeCount)
      .Op("UpdateCarHandling", &UpgradeCar::UpdateCarHandling)
      .Op("UpdateCarSpeed", &UpgradeCar::UpdateCarSpeed)
      .Op("UpdateCarAccl", &UpgradeCar::UpdateCarAccl);
}

// ---- CarProperties ----

void CarProperties::Start() { UpdateUI(0); }

// Sets the fills directly, without a tween. There is no catch here, so a missing catalogue or
// garage throws out of Start.
void CarProperties::UpdateUI(int carIndex) {
  // Always the catalogue's first car, whichever is selected.
  curCar = &Record(carSettings, carIndex, "CarProperties");
  // Stores and shows the balance, so GarageManager must have loaded its coins by now.
  Garage().UpdateCash();
  handlingBar->SetFillAmount(curCar->carCurHandling / curCar->carMaxHandling);
  speedBar->SetFillAmount(curCar->carCurSpeed / curCar->carMaxSpeed);
  acclBar->SetFillAmount(curCar->carCurAcc / curCar->carMaxAcc);
}

void CarProperties::Reflect(TypeBuilder<CarProperties>& t) {
  t.Field("handlingBar", &CarProperties::handlingBar)
      .Field("speedBar", &CarProperties::speedBar)
      .Field("acclBar", &CarProperties::acclBar)
      .Field("carSettings", &CarProperties::carSettings);
}

}  // namespace tl
