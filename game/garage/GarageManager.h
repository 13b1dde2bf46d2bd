#pragma once
// The garage's hub (scene "Garage", reached through GarageManager::Instance): the coin
// balance while the garage is open, the showcase cars, the garage's virtual camera
// and the event lists the scene wires to animations and panels. It offers 200 coins
// for a rewarded ad, reports the garage start and each completed customization, and
// starts the next level.
#include <string>
#include <vector>

#include "engine/objects/Component.h"
#include "engine/objects/EventList.h"
#include "engine/objects/Ref.h"

namespace tl {

class GameObject;
class Text;
class VirtualCamera;
template <typename T>
class TypeBuilder;

class GarageManager : public Component {
 public:
  /// Coins one watched coin-reward ad adds.
  static constexpr int kCashRewardCoins = 200;

  /// The manager of the loaded garage; none once its scene is gone.
  static inline Ref<GarageManager> Instance;

  std::vector<Ref<GameObject>> PlayerCars;  // one showcase car per catalogue car, by car index
  Ref<VirtualCamera> VirtualCam;            // the garage's camera rig
  Ref<Text> totalCashText;                  // shows coins
  EventList onEnable;                       // each time the manager is enabled
  EventList onGetInGarage;                  // by GetInGarage
  EventList onGotExitFromGarage;            // by GotExitFromGarage
  EventList onCarHandlingUpgrade;           // after a bought handling step
  EventList onCarSpeedUpgrade;              // after a bought speed step
  EventList onCarAccUpgrade;                // after a bought acceleration step
  /// The coin balance while the garage is open; saved by UpdateCash.
  int coins = 0;

  /// Aims the virtual camera at the selected showcase car.
  void VirtualCamLookAtPlayer();
  /// Plays the selected showcase car's tween animation, then runs onGetInGarage.
  void GetInGarage();
  /// Runs onGotExitFromGarage.
  void GotExitFromGarage();
  /// Loads the gameplay scene of the saved level.
  void StartLevel();
  /// Offers kCashRewardCoins for a rewarded ad (nothing without an ad manager).
  void CashReward();
  /// Saves coins under "Coins" and shows it.
  void UpdateCash();
  /// Analytics and an interstitial after a completed customization.
  void OnCustomizeComplete();

  void Awake() override;
  void OnEnable() override;
  void Start() override;
  void OnDestroy() override;

  static void Reflect(TypeBuilder<GarageManager>& t);

 private:
  GameObject& SelectedCar() const;
};

/// Opens the garage panel that GameConstants::garageSelectedPanel names.
class GarageMainManager : public Component {
 public:
  std::vector<Ref<GameObject>> GaragePanels;  // by GarageSelectedPanel: upgrade panel, store panel

  void Start() override;
  static void Reflect(TypeBuilder<GarageMainManager>& t);
};

/// Turns its object about its own vertical axis while the pointer pressed on its
/// collider drags: −("Mouse X" × rotationSpeed) degrees per frame.
class ObjectDrag_Rotate : public Component {
 public:
  float rotationSpeed = 10;  // degrees per unit of "Mouse X"

  void OnMouseDrag() override;
  static void Reflect(TypeBuilder<ObjectDrag_Rotate>& t);
};

/// Loads the test scenes "Testscene1" … "Testscene6" (not part of the game's flow).
class ButtonScript : public Component {
 public:
  void LoadStage1();
  void LoadStage2();
  void LoadStage3();
  void LoadStage4();
  void LoadStage5();
  void LoadStage6();
  /// The test scene of number n, loaded at once; a missing one is an error line.
  static void LoadStage(int n);

  static void Reflect(TypeBuilder<ButtonScript>& t);
};

}  // namespace tl
