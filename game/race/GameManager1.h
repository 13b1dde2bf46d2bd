#pragma once
// The level manager and race HUD of a gameplay scene (one per scene, reached through
// GameManager1::inst). At scene start it activates the level's track, sets the track
// width, has the roster place the cars and shows the start screen; it starts,
// completes, fails and retries the level, and leaves for the next level or the
// garage. Every frame it shows the frame rate, the speed and the race places, ranking
// the cars by distTravelled + carDistance.
//
// Race states: set-up (scene start) → ready (StartGame → StartLevel, gameStarted) →
// racing (the player's first acceleration: LevelStarted) → finished or failed.
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "engine/log/Log.h"
#include "engine/objects/Component.h"
#include "engine/objects/EventList.h"
#include "engine/objects/FreshOnCopy.h"
#include "engine/objects/Ref.h"
#include "engine/time/Routine.h"
#include "game/monetisation/AdPanels.h"
#include "game/vehicles/FollowerController.h"

namespace tl {

class AudioClip;
class CarsController1;
class GameObject;
class Image;
class PathManager;
class RaceOpponent;
class ScriptableCar;
class Slider;
class Text;
class Transform;
class splineMove;
struct Track;
template <typename T>
class TypeBuilder;

class GameManager1 : public Component {
 public:
  /// The level manager of the current scene; none once its scene is gone.
  static inline Ref<GameManager1> inst;

  // ---- level ----
  Ref<GameObject> Player;                      // the player's carrier; its first child is the car body
  std::shared_ptr<ScriptableCar> carSettings;  // set by the roster
  Ref<GameObject> camera;                      // race camera rig; first child is the wind effect
  Ref<GameObject> camVirtual;                  // race virtual camera
  Ref<GameObject> camCrash;                    // crash camera: watches the car from where the shot was
  Ref<CarsController1> CarsController;
  std::vector<Ref<PathManager>> pathToFollow;  // one path per track, in the order of Levels' children
  std::vector<Ref<splineMove>> Followers;      // every car's path mover; ranked while racing
  std::vector<Ref<RaceOpponent>> CarsAI;       // opponents in spawn order
  Ref<GameObject> nosBlurEffect;
  Ref<GameObject> ui_SwipeUI;
  Ref<GameObject> ui_GameUI;
  Ref<GameObject> ui_LevelComplete;
  Ref<GameObject> ui_CarUpdate;
  Ref<Text> levelText;
  Ref<Text> gameLevelText;
  Ref<GameObject> Levels;      // child k is track k + 1 of this scene
  float carCrashDistance = 6;  // body-to-carrier distance of a crash, path units
  std::shared_ptr<AudioClip> levelStartClip, raceBgMusic, raceCompleteBgMusic, s_collision, s_crash,
      s_crowdCheer;
  int m_currentLevel = 1;        // 1-based track number inside this scene
  int carIndex = 0;              // catalogue index of the player's car
  int m_levelActive = 1;         // 0-based index of the active track
  EventList onLoadingNextScene;  // level completed
  EventList onLevelFail;         // level lost

  // ---- HUD ----
  float deltaTime = 0;  // smoothed frame time, seconds
  Ref<Text> coinsMainText;
  Ref<Text> fpsMeter;
  Ref<Text> playerSpeedText;
  Ref<Text> playerPosition;
  Ref<Text> posText;
  Ref<Text> posLableText;
  Ref<Image> SpeedBarImage;
  Ref<Slider> slider;  // race progress, 0 … path length
  int playerPos = 0;   // 1-based race position
  Ref<GameObject> nosButton;
  Ref<GameObject> nosAdsIcon;
  Ref<GameObject> nosGlow;
  Ref<Image> nosFillBaar;
  Ref<Text> nosCountText;
  float fps = 0;

  GameManager1() = default;
  /// Copies the scene settings; event-list listeners added by code are not copied.
  GameManager1(const GameManager1& o) = default;

  // ---- level operations ----
  /// Chooses and shows the track, sets the width, sets up the cars and the camera.
  void InitializeLevel();
  /// Start screen on, HUD and panels off, race flags cleared.
  void OnLevelLoaded();
  /// Starts the level now when every opponent is placed, else 2 s later.
  void StartGame();
  /// The level starts: gameStarted, progression start and "LevelStart".
  void StartLevel();
  /// The player's first acceleration: HUD on, progress slider up to maxPathLength (path units).
  void LevelStarted(float maxPathLength);
  /// Hands out the next finish spot, in crossing order (world position).
  glm::vec3 GetFinishPos();
  /// The player's car record: carSettings.car[carIndex]; throws when there is none.
  CarAttributes& PlayerCar();
  /// Saves the next level number, runs onLoadingNextScene, interstitial from level 2, analytics.
  void LevelComplete();
  /// The level is lost (ignored once the player has finished).
  void LevelFail();
  /// Reloads the level, offering a rewarded ad on the way.
  void Retry();
  /// Opens the garage on its store panel.
  void SetStorePanel();
  /// Routine: next frame, stops every tween and opens the garage.
  Routine LoadGarageScene();
  /// Sets the level up again in this scene.
  void LoadNewLevel();
  /// The active track's path.
  PathManager* GetPath() const;
  /// The description of the active track, or nullptr when its holder was not built from one.
  const Track* ActiveTrack() const;
  void StartEndParticle();
  /// Wind effect and speed blur on / off.
  void StartWind();
  void StopWind();
  /// Race virtual camera on; off (and the wind with it).
  void StartCameraFollow();
  void StopCameraFollow();
  /// The race camera follows and looks at t.
  void CameraFollowTransform(Transform* t);
  /// Crash shot: the crash camera takes over where the camera is and watches `car` from there,
  /// so a tumbling or falling car is not chased into the road or under itself.
  void StartCrashCamera(Transform* car);
  /// The crash shot stays where it is, aim and all (the car is rewinding unseen).
  void HoldCrashCamera();
  /// Ends the crash shot with a cut to the race shot behind the car put back.
  void EndCrashCamera();

  // ---- HUD operations ----
  /// "st", "nd", "rd" for 1, 2, 3; "th" for every other value.
  static std::string GetPosString(int x);
  /// Short coin format: 998 → "998", 999 → "0.9k", 1100 → "1.1k", 1234567 → "1.2M".
  static std::string ScoreShow(int p_coins);
  /// The speed read-out of a path speed: whole part of 3 × speed, "0" when negative.
  static std::string SpeedText(float carSpeed);
  /// Adds x to the saved coin balance and shows it; progression "Score<x>" when isLevelComplete.
  void UpdateCoins(int x, bool isLevelComplete);
  /// NOS count, ad badge and button from the selected car's remaining NOS.
  void UpdateNos();
  /// Speed bar fill, 0…1.
  void UpdateSpeedBar(float speed);
  /// Progress slider value, path units travelled.
  void UpdateLevelBar(float sliderVal);
  /// The NOS button: fires the player car's NOS unless the race is over.
  void NOS();
  /// Level-complete panel with the player's place (not after a failed level).
  void ShowLevelUI();

  void Start() override;
  void Update() override;
  void LateUpdate() override;
  void OnDestroy() override;

  static void Reflect(TypeBuilder<GameManager1>& t);

 private:
  void RankCars();
  void LabelOpponents();
  void SyncRoster();
  void Fail(const std::exception& e, const char* where);

  // What the player's speed controller reaches through FollowerController::SetLevel.
  struct PlayerLink final : FollowerLevel {
    GameManager1* level = nullptr;
    CarAttributes& followedCar() override { return level->PlayerCar(); }
    std::shared_ptr<AudioClip> raceBgMusic() override { return level->raceBgMusic; }
    void LevelStarted(float maxPathLength) override { level->LevelStarted(maxPathLength); }
    void SetSpeedBarFill(float fill) override { level->UpdateSpeedBar(fill); }
    void SetProgress(float distTravelled) override { level->UpdateLevelBar(distTravelled); }
  };
  PlayerLink link_;
  // What the ad panels reach through MRECs_AdsPanel::SetLevel.
  struct PanelsLink final : AdPanelsLevel {
    GameManager1* level = nullptr;
    void StartRace() override { level->StartGame(); }
    std::shared_ptr<ScriptableCar> Cars() override { return level->carSettings; }
  };
  PanelsLink panelsLink_;
  bool ownOrder_ = false;  // Followers has been ranked and no longer mirrors the roster's list
  // Followers as plain pointers for the frame's place look-ups; keeps its capacity.
  FreshOnCopy<std::vector<const splineMove*>> ranked_;
  // The HUD's last texts and the numbers they read, so a text is made only when its number
  // changes; empty until the first frame.
  struct ShownTexts {
    float speed = 0;
    std::string speedText;
    long fps = 0;
    std::string fpsText;  // "60 fps"
  };
  FreshOnCopy<ShownTexts> shown_;
  LogOnce lastError_;  // a frame fault is logged once
};

/// Stable ranking: sorts movers by descending distTravelled + carDistance; equal keys
/// keep their order, gone movers go last.
void RankByDistance(std::vector<Ref<splineMove>>& movers);

}  // namespace tl
