// The level manager: set-up, start, completion, failure and retry of a level.
#include "game/race/GameManager1.h"

#include <fmt/format.h>

#include <algorithm>

#include "engine/audio/AudioClip.h"
#include "engine/camera/Camera.h"
#include "engine/camera/VirtualCamera.h"
#include "engine/log/Log.h"
#include "engine/objects/GameObject.h"
#include "engine/prefs/Preferences.h"
#include "engine/scenes/Reflect.h"
#include "engine/scenes/SceneManager.h"
#include "engine/time/Random.h"
#include "engine/tween/Tween.h"
#include "engine/ui/UI.h"
#include "game/core/AnalyticsEvents.h"
#include "game/core/GameConstants.h"
#include "game/core/Saturated.h"
#include "game/core/ScriptableCar.h"
#include "game/core/SoundManager.h"
#include "game/monetisation/AdPanels.h"
#include "game/monetisation/AdsManager.h"
#include "game/race/CarsController1.h"
#include "game/race/RaceOpponent.h"
#include "game/race/TrackBuilder.h"
#include "game/vehicles/PathManager.h"
#include "game/vehicles/splineMove.h"

namespace tl {

using analytics::ProgressionStatus;

namespace {
// References left unset in the scene are skipped, so a level missing one of these panels or
// effects still runs.
void Show(const Ref<GameObject>& o, bool on) {
  if (o) o->SetActive(on);
}

// Retry's reward does nothing; one callback for every retry, safe after the scene is gone.
const std::function<void()>& NoReward() {
  static const std::function<void()> fn = [] {};
  return fn;
}
}  // namespace

// The manager registers itself before InitializeLevel, so it can already be reached through inst
// while the track and cars are being set up. The screens and the coin text come last, over a
// finished set-up.
void GameManager1::Start() {
  if (AdsManager::Instance) AdsManager::Instance->ShowBannerAds();
  // When another live manager already holds inst, this one still sets up its level but takes over
  // neither inst nor the two links.
  if (!inst) {
    inst = this;
    // The defaulted copy constructor copies the link with its source's pointer, so level is
    // pointed at this object here, just before the link is handed out.
    link_.level = this;
    FollowerController::SetLevel(this, &link_);
    panelsLink_.level = this;
    MRECs_AdsPanel::SetLevel(this, &panelsLink_);
  }
  GameConstants::garageSelectedPanel = GameConstants::GarageSelectedPanel::carUpgrade;
  InitializeLevel();
  OnLevelLoaded();
  // Adding 0 leaves the saved balance alone and just puts it on the HUD.
  UpdateCoins(0, false);
}

void GameManager1::OnDestroy() {
  // A manager that never registered must not clear the registration of the one that did.
  if (inst.get() != this) return;
  inst.Reset();
  // Both links are members of this object, so they are withdrawn before it dies; otherwise the
  // controller and the ad panels would keep dangling pointers.
  FollowerController::SetLevel(nullptr, nullptr);
  MRECs_AdsPanel::SetLevel(nullptr, nullptr);
}

// Also run by LoadNewLevel in a scene already played, so it resets what the last level left
// behind: the failed flag, the wind and the ranked order of the cars.
void GameManager1::InitializeLevel() {
  GameConstants::gameFailed = false;
  if (SoundManager::Instance) SoundManager::Instance->PlayMusic(levelStartClip);
  // Keeps the selected level even when a random track stands in for it below, so m_currentLevel
  // and m_levelActive + 1 can differ.
  m_currentLevel = GameConstants::selectedLevel;

  const int tracks = int(Levels->transform().childCount());
  // With 5 tracks, selected level 5 gets index 4 in the other branch, while level 6 is beyond them
  // and draws from Range(0, 4), which leaves out index 4.
  if (GameConstants::selectedLevel > tracks) {
    // Beyond the scene's tracks: any but the last one (the only one when there is one).
    m_levelActive = tracks > 1 ? Random::Range(0, tracks - 1) : 0;
  } else {
    m_levelActive = GameConstants::selectedLevel - 1;
  }
  carIndex = GameConstants::selectedCarIndex;
  Levels->transform().GetChild(size_t(m_levelActive)).gameObject().SetActive(true);
  // The second track (index 1) is 3.5 wide and the others 3.0. It is set ahead of InitializeCars,
  // so the cars are placed with the new track's width already known.
  GameConstants::trackWidth = m_levelActive == 1 ? 3.5f : 3.0f;

  // The label shows levelNumber, the player's overall progress, not the track number, which may
  // repeat or be random.
  const std::string label = "Level " + std::to_string(GameConstants::levelNumber);
  if (levelText) levelText->text = label;
  if (gameLevelText) gameLevelText->text = label;
  StopWind();

  CarsController->InitializeCars();
  // An order ranked in an earlier level says nothing about the cars just placed, so the mark is
  // cleared before the lists are matched to the roster again.
  ownOrder_ = false;
  SyncRoster();
  StartCameraFollow();
}

void GameManager1::OnLevelLoaded() {
  Show(ui_SwipeUI, true);
  Show(ui_GameUI, false);
  Show(ui_LevelComplete, false);
  Show(ui_CarUpdate, false);
  UpdateLevelBar(0);
  GameConstants::gameStarted = false;
  GameConstants::gameFinished = false;
  // Finish spots are handed out from the first again.
  GameConstants::endPos = 0;
}

// The same steps as Start without the banner and the registration; unlike Retry, it does not
// reload the scene.
void GameManager1::LoadNewLevel() {
  InitializeLevel();
  OnLevelLoaded();
  UpdateCoins(0, false);
}

void GameManager1::StartGame() {
  // The delayed start does not look at the flag again after its 2 seconds. It names StartLevel by
  // string, so a rename must be made here and in Reflect together.
  if (GameConstants::gameInitailized)
    StartLevel();
  else
    Invoke("StartLevel", 2);
}

// The start screen stays up after this; LevelStarted swaps it for the HUD when the player first
// accelerates.
void GameManager1::StartLevel() {
  GameConstants::gameStarted = true;
  AnalyticsEvents::Progression(ProgressionStatus::Start, "Level" + std::to_string(m_currentLevel));
  AnalyticsEvents::LogGated("LevelStart", "LevelNumber", GameConstants::levelNumber);
}

void GameManager1::LevelStarted(float maxPathLength) {
  Show(ui_SwipeUI, false);
  Show(ui_GameUI, true);
  // The slider works in path units, so UpdateLevelBar can pass the distance travelled without
  // scaling it.
  if (slider) slider->SetMaxValue(maxPathLength);
}

glm::vec3 GameManager1::GetFinishPos() {
  // endPos counts the spots handed out, and the spot index is one less. The first call raises it
  // from 0 to 1 and returns spot 0, the second raises it to 2 and returns spot 1.
  GameConstants::endPos = SaturatedSum(GameConstants::endPos, 1);
  return CarsController->FinishPosition(SaturatedSum(GameConstants::endPos, -1));
}

void GameManager1::LevelComplete() {
  // The next level, or the saved one if that is further on: the last level replays for ever.
  const int next = SaturatedSum(GameConstants::levelNumber, 1);
  // Replaying level 3 with 8 saved keeps 8; completing level 8 saves 9. The save comes before the
  // event, so listeners already read the new level.
  Preferences::SetInt(Prefs::Level, std::max(next, Preferences::GetInt(Prefs::Level, Prefs::LevelDefault)));
  onLoadingNextScene.Invoke();
  // The ad manager lives from the splash scene on; a level played without it still completes.
  if (GameConstants::levelNumber >= 2 && AdsManager::Instance) AdsManager::Instance->ShowInterstitialAds();
  AnalyticsEvents::Progression(ProgressionStatus::Complete, "Level " + std::to_string(m_currentLevel));
  AnalyticsEvents::LogGated("LevelComplete", "LevelNumber", GameConstants::levelNumber);
}

void GameManager1::LevelFail() {
  // A player who has crossed the line cannot lose the level afterwards.
  if (GameConstants::gameFinished) return;
  Log::Info("Level Failed!");
  // Set before the event, so its listeners already see the level as failed.
  GameConstants::gameFailed = true;
  onLevelFail.Invoke();
  AnalyticsEvents::Progression(ProgressionStatus::Fail, "Level" + std::to_string(m_currentLevel));
  AnalyticsEvents::LogGated("LevelFail", "LevelNumber", GameConstants::levelNumber);
}

void GameManager1::Retry() {
  // Until this flag is set again, StartGame takes its delayed path.
  GameConstants::gameInitailized = false;
  GameConstants::gameFailed = false;
  // Without an ad manager the retry still reloads the level.
  if (AdsManager::Instance) AdsManager::Instance->ShowRewardedAds(NoReward());
  // The reload is requested right after the ad call and does not depend on the ad's outcome, which
  // is why the reward callback can be empty.
  GameConstants::LoadGamePlay();
}

void GameManager1::SetStorePanel() {
  // Chosen before the load so the garage finds it; the next level's Start sets the choice back to
  // carUpgrade.
  GameConstants::garageSelectedPanel = GameConstants::GarageSelectedPanel::Store;
  SceneManager::LoadSceneAsync(Scenes::Garage);
}

Routine GameManager1::LoadGarageScene() {
  co_await NextFrame();
  // Tweens are stopped before the load, so none goes on moving objects of the scene being left.
  Tween::KillAll();
  SceneManager::LoadSceneAsync(Scenes::Garage);
}

// Throws std::out_of_range when the active track has no entry in the list, and returns null when
// the entry's path is gone.
PathManager* GameManager1::GetPath() const { return pathToFollow.at(size_t(m_levelActive)).get(); }

const Track* GameManager1::ActiveTrack() const {
  // The negative test must precede the cast, since -1 as size_t becomes a huge number. Before
  // InitializeLevel has run, m_levelActive is still its default of 1, which may be no track at
  // all.
  if (!Levels || m_levelActive < 0 || size_t(m_levelActive) >= Levels->transform().childCount())
    return nullptr;
  const auto* builder =
      Levels->transform().GetChild(size_t(m_levelActive)).gameObject().GetComponent<TrackBuilder>();
  return builder ? builder->track.get() : nullptr;
}

void GameManager1::StartEndParticle() { CarsController->StartFinishParticle(); }

void GameManager1::StartWind() {
  // The wind effect is the rig's first child; a rig without children gets the blur alone.
  if (camera && camera->transform().childCount() > 0)
    camera->transform().GetChild(0).gameObject().SetActive(true);
  Show(nosBlurEffect, true);
}

void GameManager1::StopWind() {
  if (camera && camera->transform().childCount() > 0)
    camera->transform().GetChild(0).gameObject().SetActive(false);
  Show(nosBlurEffect, false);
}

void GameManager1::StartCameraFollow() { Show(camVirtual, true); }

// The wind stops too, and StartCameraFollow does not bring it back.
void GameManager1::StopCameraFollow() {
  Show(camVirtual, false);
  StopWind();
}

void GameManager1::CameraFollowTransform(Transform* t) {
  VirtualCamera* cam = camVirtual ? camVirtual->GetComponent<VirtualCamera>() : nullptr;
  if (!cam) return;
  cam->follow = t;
  cam->lookAt = t;
}

void GameManager1::StartCrashCamera(Transform* car) {
  VirtualCamera* cam = camCrash ? camCrash->GetComponent<VirtualCamera>() : nullptr;
  if (!cam) return;
  // From the lens as it is now, so the shot starts without a jump. It stays there (the body may
  // tumble or fall: a following shot would tumble or fall with it) and watches the car, zooming
  // in as it coasts away (the camera's frameSize).
  if (const Camera* lens = Camera::main())
    cam->transform().SetPositionAndRotation(lens->transform().position(), lens->transform().rotation());
  // With nothing to follow, the camera keeps the position copied from the lens and just turns
  // towards the car.
  cam->follow = Ref<Transform>();
  cam->lookAt = car;
  cam->fieldOfView = 0;  // zooms from the lens's own, the last crash's hold undone
  // Switched on last, so the shot takes over with its place, aim and zoom already set.
  camCrash->SetActive(true);
}

// StartCrashCamera has already emptied follow, so fixing the zoom and dropping the aim leaves the
// shot nothing to move with.
void GameManager1::HoldCrashCamera() {
  if (VirtualCamera* cam = camCrash ? camCrash->GetComponent<VirtualCamera>() : nullptr) {
    cam->fieldOfView = cam->stateFieldOfView();  // its zoom too, or the shot would widen at once
    cam->lookAt = Ref<Transform>();
  }
}

void GameManager1::EndCrashCamera() {
  // With no crash shot running, this leaves the race camera alone and forces no cut.
  if (!camCrash || !camCrash->activeSelf()) return;
  camCrash->SetActive(false);
  // The car is back far behind where the crash shot stood: a blend would sweep through it.
  if (VirtualCamera* race = camVirtual ? camVirtual->GetComponent<VirtualCamera>() : nullptr)
    race->SnapNext();
  // SnapNext settles the race camera itself; the brain is told separately to cut, or it could
  // still blend over from the crash shot.
  if (const Camera* lens = Camera::main())
    if (CameraBrain* brain = lens->GetComponent<CameraBrain>()) brain->CutNext();
}

CarAttributes& GameManager1::PlayerCar() {
  if (!carSettings)
    throw MissingReference("missing reference: GameManager1 has no car catalogue (carSettings)");
  // The reference points into the shared catalogue, so a change made through it is seen by
  // everyone holding carSettings. An index outside the list throws std::out_of_range.
  return carSettings->car.at(size_t(carIndex));
}

// These strings tie scene data and calls by name to the members, so a renamed member should keep
// its string. The links, ranking state and HUD caches are left out because they are rebuilt at run
// time.
void GameManager1::Reflect(TypeBuilder<GameManager1>& t) {
  t.Field("Player", &GameManager1::Player)
      .Field("carSettings", &GameManager1::carSettings)
      .Field("camera", &GameManager1::camera)
      .Field("camVirtual", &GameManager1::camVirtual)
      .Field("camCrash", &GameManager1::camCrash)
      .Field("CarsController", &GameManager1::CarsController)
      .Field("pathToFollow", &GameManager1::pathToFollow)
      .Field("Followers", &GameManager1::Followers)
      .Field("CarsAI", &GameManager1::CarsAI)
      .Field("nosBlurEffect", &GameManager1::nosBlurEffect)
      .Field("ui_SwipeUI", &GameManager1::ui_SwipeUI)
      .Field("ui_GameUI", &GameManager1::ui_GameUI)
      .Field("ui_LevelComplete", &GameManager1::ui_LevelComplete)
      .Field("ui_CarUpdate", &GameManager1::ui_CarUpdate)
      .Field("levelText", &GameManager1::levelText)
      .Field("gameLevelText", &GameManager1::gameLevelText)
      .Field("Levels", &GameManager1::Levels)
      .Field("carCrashDistance", &GameManager1::carCrashDistance)
      .Field("levelStartClip", &GameManager1::levelStartClip)
      .Field("raceBgMusic", &GameManager1::raceBgMusic)
      .Field("raceCompleteBgMusic", &GameManager1::raceCompleteBgMusic)
      .Field("s_collision", &GameManager1::s_collision)
      .Field("s_crash", &GameManager1::s_crash)
      .Field("s_crowdCheer", &GameManager1::s_crowdCheer)
      .Field("m_currentLevel", &GameManager1::m_currentLevel)
      .Field("carIndex", &GameManager1::carIndex)
      .Field("m_levelActive", &GameManager1::m_levelActive)
      .Field("onLoadingNextScene", &GameManager1::onLoadingNextScene)
      .Field("onLevelFail", &GameManager1::onLevelFail)
      .Field("deltaTime", &GameManager1::deltaTime)
      .Field("coinsMainText", &GameManager1::coinsMainText)
      .Field("fpsMeter", &GameManager1::fpsMeter)
      .Field("playerSpeedText", &GameManager1::playerSpeedText)
      .Field("playerPosition", &GameManager1::playerPosition)
      .Field("posText", &GameManager1::posText)
      .Field("posLableText", &GameManager1::posLableText)
      .Field("SpeedBarImage", &GameManager1::SpeedBarImage)
      .Field("slider", &GameManager1::slider)
      .Field("playerPos", &GameManager1::playerPos)
      .Field("nosButton", &GameManager1::nosButton)
      .Field("nosAdsIcon", &GameManager1::nosAdsIcon)
      .Field("nosGlow", &GameManager1::nosGlow)
      .Field("nosFillBaar", &GameManager1::nosFillBaar)
      .Field("nosCountText", &GameManager1::nosCountText)
      .Field("fps", &GameManager1::fps)
      .Op("StartGame", &GameManager1::StartGame)
      .Op("StartLevel", &GameManager1::StartLevel)
      .Op("LevelStarted", &GameManager1::LevelStarted)
      .Op("LevelComplete", &GameManager1::LevelComplete)
      .Op("LevelFail", &GameManager1::LevelFail)
      .Op("Retry", &GameManager1::Retry)
      .Op("SetStorePanel", &GameManager1::SetStorePanel)
      .Op("LoadNewLevel", &GameManager1::LoadNewLevel)
      .Op("StartEndParticle", &GameManager1::StartEndParticle)
      .Op("StartWind", &GameManager1::StartWind)
      .Op("StopWind", &GameManager1::StopWind)
      .Op("StartCameraFollow", &GameManager1::StartCameraFollow)
      .Op("StopCameraFollow", &GameManager1::StopCameraFollow)
      .Op("HoldCrashCamera", &GameManager1::HoldCrashCamera)
      .Op("EndCrashCamera", &GameManager1::EndCrashCamera)
      .Op("UpdateNos", &GameManager1::UpdateNos)
      .Op("UpdateSpeedBar", &GameManager1::UpdateSpeedBar)
      .Op("UpdateLevelBar", &GameManager1::UpdateLevelBar)
      .Op("NOS", &GameManager1::NOS)
      .Op("ShowLevelUI", &GameManager1::ShowLevelUI)
      .Routine("LoadGarageScene", &GameManager1::LoadGarageScene);
}

}  // namespace tl
