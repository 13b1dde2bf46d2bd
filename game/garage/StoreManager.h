#pragma once
// The store panel of the garage: a button per catalogue car, selection of any unlocked
// car, the selected car's numbers and bars, the next car unlocked for a watched ad, and
// the start of the next level. Cars unlock strictly in catalogue order: unlockedCars
// cars from index 0 on, every one of them selectable, the prize box's cars included.
#include <memory>
#include <string>
#include <vector>

#include "engine/objects/Component.h"
#include "engine/objects/Ref.h"

namespace tl {

class GameObject;
class Image;
class ScriptableCar;
class Text;
struct CarAttributes;
template <typename T>
class TypeBuilder;

class StoreManager : public Component {
 public:
  std::vector<Ref<GameObject>> playerCars;     // showcase cars by car index
  Ref<GameObject> carButtonsContent;           // child i: car i's button; its child 1: the lock overlay
  Ref<Text> carSpeedText;                      // selected car's speed number
  Ref<Text> carHandlingText;                   // handling number
  Ref<Text> carAcclText;                       // acceleration number
  Ref<Image> handlingBar;                      // handling ÷ its maximum
  Ref<Image> speedBar;                         // speed ÷ its maximum
  Ref<Image> acclBar;                          // acceleration ÷ its maximum
  std::shared_ptr<ScriptableCar> carSettings;  // the car catalogue
  /// The record shown (set by UpdateUI); null before the first selection.
  CarAttributes* curCar = nullptr;

  /// Selects car number c_index (catalogue index + 1) if unlocked, stores it under "car"
  /// and shows it; a locked car does nothing.
  void SelectCar(int c_index);
  /// Loads the gameplay scene of the saved level.
  void StartLevel();
  /// Unlocks the next car in catalogue order for a watched rewarded ad.
  void UnlockCarRewardedAd();

  void Awake() override;
  void Start() override;

  static void Reflect(TypeBuilder<StoreManager>& t);

 private:
  void InitCarButtons();
  void UpdateUI(int carIndex);
};

}  // namespace tl
