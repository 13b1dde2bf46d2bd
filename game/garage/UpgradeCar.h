#pragma once
// The upgrade panel of the garage: coins buy steps of the selected car's handling, top
// speed and acceleration, in stages (customizations). In stage r each value takes 2r + 2
// steps; a step costs 50 coins plus 10 per earlier step of that value in the stage and
// adds its displayed amount ÷ the display scale to the car's catalogue record. When all
// three values have every step of the stage, the customization completes; a value at its
// ceiling counts as having them. Every bought step is saved (SavedUpgrades).
//
// Also CarProperties: a small panel with the bars of the catalogue's first car.
#include <memory>

#include "engine/objects/Component.h"
#include "engine/objects/Ref.h"

namespace tl {

class Button;
class GameObject;
class Image;
class ScriptableCar;
class Text;
struct CarAttributes;
template <typename T>
class TypeBuilder;

class UpgradeCar : public Component {
 public:
  Ref<Text> carSpeedText;     // displayed speed
  Ref<Text> carHandlingText;  // displayed handling
  Ref<Text> carAcclText;      // displayed acceleration
  Ref<Text> plusSpeedText;    // "+2", or "Max"
  Ref<Text> plusHandlingText;
  Ref<Text> plusAcclText;
  Ref<Text> handlingUpPriceText;  // price of the next step, or "Max"
  Ref<Text> speedUpPriceText;
  Ref<Text> accUpPriceText;
  Ref<Image> handlingBar;  // current ÷ maximum
  Ref<Image> speedBar;
  Ref<Image> acclBar;
  std::shared_ptr<ScriptableCar> carSettings;  // the car catalogue
  Ref<Button> upHandlingBtn;
  Ref<Button> upSpeedBtn;
  Ref<Button> upAccBtn;
  Ref<GameObject> notEnoughCashPanle;  // shown when the balance is below the price
  Ref<GameObject> handlingUpBoxImage;  // step boxes: child k is box k, its child 0 the fill marker
  Ref<GameObject> topSpeedUpBoxImage;
  Ref<GameObject> accUpBoxImage;
  float handlingPlusAmout = 1;  // handling step, displayed units (× 100)
  float speedPlusAmount = 2;    // speed step, displayed units (× 3)
  float accPlusAmount = 1;      // acceleration step, displayed units (× 5)
  /// Steps per value in this panel's stage, fixed when the panel starts.
  int maxUpgardeCount = 0;
  /// The selected car's record; null before the panel starts.
  CarAttributes* curCar = nullptr;

  /// Buys a handling, speed or acceleration step (the three buttons).
  void UpdateCarHandling();
  void UpdateCarSpeed();
  void UpdateCarAccl();

  void OnEnable() override;
  void Start() override;

  static void Reflect(TypeBuilder<UpgradeCar>& t);

  /// One value of the panel: its record fields, scene pieces and garage event list.
  struct Row;

 private:
  void Build();
  void GenrateCustBoxUI();
  void UpdateUI();
  void Buy(const Row& row);
  bool started_ = false;
  int carIndex_ = 0;  // catalogue index of curCar, for its saved upgrades
};

class CarProperties : public Component {
 public:
  Ref<Image> handlingBar;
  Ref<Image> speedBar;
  Ref<Image> acclBar;
  std::shared_ptr<ScriptableCar> carSettings;
  /// The record shown: always the catalogue's first car.
  CarAttributes* curCar = nullptr;

  void Start() override;
  static void Reflect(TypeBuilder<CarProperties>& t);

 private:
  void UpdateUI(int carIndex);
};

}  // namespace tl
