#pragma once
// Small components the scenes place around ads:
//  MRECs_AdsPanel     shows the MREC while its panel is open; at the first level it starts
//                     the race and closes itself instead.
//  OnEnable_OnDisable runs event lists when switched on and off, and shows or hides a NOS
//                     button and an ad button by network reachability and the ad switch.
//  AdmobAdsManager    carried by some scenes; does nothing.
#include <memory>
#include <string>

#include "engine/scenes/Reflect.h"

namespace tl {

class ScriptableCar;

/// The level manager as the ad panels see it. The gameplay scene's level manager
/// implements it and registers itself with MRECs_AdsPanel::SetLevel while it lives.
class AdPanelsLevel {
 public:
  virtual ~AdPanelsLevel() = default;
  /// Starts the race.
  virtual void StartRace() = 0;
  /// The level's car catalogue, or null to use the game's shared one.
  virtual std::shared_ptr<ScriptableCar> Cars() = 0;
};

class MRECs_AdsPanel : public Component {
 public:
  /// Registers the level manager (owner is the component that implements it), or clears it with nullptr.
  static void SetLevel(Component* owner, AdPanelsLevel* level);
  /// The registered level manager, or nullptr once its component is gone.
  static AdPanelsLevel* level();

  /// Loads a scene in the background after stopping every tween (buttons).
  void LoadNextScene(std::string sceneName);

  void OnEnable() override;
  void OnDisable() override;

  static void Reflect(TypeBuilder<MRECs_AdsPanel>& t) {
    t.Field("MRECs_Position", &MRECs_AdsPanel::MRECs_Position)
        .Field("onEnableEvent", &MRECs_AdsPanel::onEnableEvent)
        .Field("onDisableEvent", &MRECs_AdsPanel::onDisableEvent)
        .Op("LoadNextScene", &MRECs_AdsPanel::LoadNextScene);
  }

 private:
  int MRECs_Position = 3;  // ad position number 0..8; 3 is centred
  EventList onEnableEvent;
  EventList onDisableEvent;
};

class OnEnable_OnDisable : public Component {
 public:
  /// Shows NosButton while the selected car has NOS left, or while online with ads on.
  void SetNosButton(GameObject* NosButton);
  /// Shows adsButton while online with ads on.
  void SetAdsButton(GameObject* adsButton);

  void OnEnable() override;
  void OnDisable() override;

  static void Reflect(TypeBuilder<OnEnable_OnDisable>& t) {
    t.Field("onEnable", &OnEnable_OnDisable::onEnable)
        .Field("onDisable", &OnEnable_OnDisable::onDisable)
        .Op("SetNosButton", &OnEnable_OnDisable::SetNosButton)
        .Op("SetAdsButton", &OnEnable_OnDisable::SetAdsButton);
  }

 private:
  EventList onEnable;
  EventList onDisable;
};

class AdmobAdsManager : public Component {};

}  // namespace tl
