// The event half of the player's car body: trigger volumes, collisions, crash and
// reset, NOS and its refills, the finish and parking, the flying set-pieces.
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/AudioSource.h"
#include "engine/log/Log.h"
#include "engine/objects/GameObject.h"
#include "engine/physics/Physics.h"
#include "engine/render/Render.h"
#include "engine/time/Random.h"
#include "engine/time/Time.h"
#include "engine/tween/Tween.h"
#include "engine/ui/UI.h"
#include "game/core/AnalyticsEvents.h"
#include "game/core/GameConstants.h"
#include "game/core/ScriptableCar.h"
#include "game/core/SoundManager.h"
#include "game/monetisation/AdsManager.h"
#include "game/race/CameraTrigger.h"
#include "game/race/GameManager1.h"
#include "game/race/PlayerMove.h"
#include "game/race/RaceOpponent.h"
#include "game/race/ResetSpot.h"
#include "game/race/Track.h"
#include "game/vehicles/FollowerController.h"
#include "game/vehicles/splineMove.h"
#include "services/haptics/Haptics.h"

namespace tl {

namespace {

// With no sound manager the clip is silently skipped, so callers need no check of their own.
void Play(const std::shared_ptr<AudioClip>& clip) {
  if (SoundManager::Instance) SoundManager::Instance->Play(clip);
}

void Show(const Ref<GameObject>& o, bool on) {
  if (o) o->SetActive(on);
}

// The catalogue that holds the NOS count: the level's, or the shared one without a level
// manager (the HUD's NOS read-out falls back the same way).
std::shared_ptr<ScriptableCar> NosCatalogue() {
  GameManager1* gm = GameManager1::inst.get();
  // A level manager without carSettings falls back to the shared catalogue as well. The throw
  // below comes only when that is null too, so callers get a non-null pointer.
  std::shared_ptr<ScriptableCar> cars = gm && gm->carSettings ? gm->carSettings : ScriptableCar::Catalogue();
  if (!cars) throw MissingReference("missing reference: no car catalogue for the NOS count");
  return cars;
}

// A refill earned by a rewarded ad. The catalogue is held by the callback, so a reward that
// arrives after the level has gone is still credited.
struct Refill {
  std::shared_ptr<ScriptableCar> cars;
  int carIndex = 0;
  // Looked up on each call, so no reference into the catalogue has to survive the wait for an ad.
  CarAttributes& car() const { return cars->car.at(size_t(carIndex)); }
};

// Fixes the car index now: a reward goes to the car that asked for it, even if the selection
// changes while the ad runs.
Refill CurrentRefill() { return {NosCatalogue(), GameConstants::selectedCarIndex}; }

// Seconds the rewind may run on past its draw to find a spot the car can race from (100 units).
constexpr float kLongestExtraRewind = 1;
// Path units the rewind may cover between the spot's check and the carrier stopping.
constexpr float kRewindOvershoot = 2;

void SetColliders(const Ref<GameObject>& obj, bool on) {
  // A crash without a hard obstacle leaves ResetCar with nothing to switch, so an empty reference
  // is normal here.
  if (!obj) return;
  for (Collider* c : obj->GetComponents<Collider>()) c->SetEnabled(on);
}

}  // namespace

// ---- trigger volumes ------------------------------------------------------------

void PlayerMove::OnTriggerEnter(Collider& other) {
  GameObject& obj = other.gameObject();
  const std::string& tag = obj.tag;
  if (tag == "EndLine" && !once) {
    FinishLine(obj);
  } else if (tag == "CameraTrigger" || tag == "ResetCameraTrigger") {
    // A crashed car coasting on or rewinding through a set-piece must not start it: its floor
    // speed would turn the rewind forward, and its gravity would stay off where the car is put back.
    if (isCrashed) return;
    CameraTrigger::playerCar = &gameObject();
    CameraTrigger* trigger = obj.GetComponent<CameraTrigger>();
    if (!trigger)
      throw MissingReference("missing reference: \"" + obj.path() + "\" is tagged " + tag +
                             " but has no CameraTrigger");
    trigger->onTriggerEnter.Invoke();
  } else if (tag == "Nos_rwdAds") {
    obj.SetActive(false);
    if (AdsManager::Instance) {
      Ref<PlayerMove> self(this);
      AdsManager::Instance->ShowRewardedAds([refill = CurrentRefill(), self] {
        refill.car().remainingNosCount += 2;
        const std::string level = std::to_string(GameConstants::levelNumber);
        AnalyticsEvents::LogGated("NosRewarded_onTrackLevel_" + level);
        AnalyticsEvents::Design("NosRewardedAds_onTrack:Level_" + level);
        if (GameManager1::inst) GameManager1::inst->UpdateNos();
        if (self && self->nosTriggerEffect) self->nosTriggerEffect->Play();
      });
    }
  } else if (tag == "InterstitialAds") {
    if (AdsManager::Instance) AdsManager::Instance->ShowInterstitialAds();
  }
}

void PlayerMove::FinishLine(GameObject& line) {
  GameManager1& gm = *GameManager1::inst;
  // Closes the finish and hard-obstacle branches until NextLevel clears it, so hitting an obstacle
  // in the 3 seconds before the level screen starts no crash.
  once = true;
  finishPos = gm.GetFinishPos();
  GameConstants::gameStarted = false;
  GameConstants::gameFinished = true;
  controller->speed = 0;
  reachFinish = true;
  SmokeEffect();
  gm.StopCameraFollow();
  gm.CameraFollowTransform(&line.transform());
  gm.StartEndParticle();
  if (audioSource) audioSource->pitch = 0;
  Haptics::Play(HapticType::Success);
  Play(gm.s_crowdCheer);
  if (SoundManager::Instance) SoundManager::Instance->PlayMusic(gm.raceCompleteBgMusic);
  // Called by name, so renaming NextLevel means changing this string too.
  Invoke("NextLevel", 3);
}

void PlayerMove::FinishStep() {
  // The follower controller is inert after the finish: its tween keeps the last playback rate.
  controller->speed = 0;
  if (controller->spline) controller->spline->speed = 0;
  // The tween outlives this call, so its completion checks that the body still exists before
  // detaching it from the carrier.
  Ref<Transform> body(transform());
  Tween::Move(transform(), finishPos, 0.5f).OnComplete([body] {
    if (body) body->SetParent(nullptr, true);
  });
  SetEnabled(false);
}

void PlayerMove::NextLevel() {
  controller->onceStarted = false;
  once = false;
  GameManager1::inst->ShowLevelUI();
}

// FinishLine overwrites finishPos, so a spot set before the crossing is lost. One meant for the
// parking tween must arrive before FinishStep reads it.
void PlayerMove::MoveTo(glm::vec3 p) { finishPos = p; }

void PlayerMove::MoveTo(GameObject* spot) {
  if (!spot) throw MissingReference("missing reference: MoveTo needs a spot object");
  MoveTo(spot->transform().position());
}

// ---- collisions -----------------------------------------------------------------

void PlayerMove::OnCollisionEnter(const Collision& collision) {
  // A std::exception from one contact is logged and goes no further; the remaining steps for that
  // contact are skipped.
  try {
    GameObject& other = *collision.gameObject;
    const std::string& tag = other.tag;
    if (tag == "HardObstacle" && !once) {
      // Recorded before CarCrashed, because ResetCar switches this obstacle's colliders off for
      // the rewind and on again afterwards.
      tempObstacle = &other;
      once = true;
      GameManager1::inst->StopCameraFollow();
      CarCrashed();
    } else if (tag == "Car") {
      Haptics::Play(HapticType::MediumImpact);
      Play(GameManager1::inst->s_collision);
      if (collisionEffect) {
        GameObject* spark =
            Instantiate(*collisionEffect, collision.GetContact(0).point, glm::quat(1, 0, 0, 0));
        StartRoutine(DestroyAfter(spark, 0.5f));
      }
    } else if (tag == "Obstacle") {
      if (!collision.rigidbody)
        throw MissingReference("missing reference: obstacle \"" + other.path() + "\" has no Rigidbody");
      // The shove grows with the car's own speed: at 20 units per second the impulse is 500 × 20 =
      // 10000 along the car's forward axis.
      const float push = 500 * glm::length(playerRb->velocity());
      collision.rigidbody->AddForce(transform().forward() * push, ForceKind::Impulse);
      controller->speed -= 1;
      Haptics::Play(HapticType::LightImpact);
      Play(GameManager1::inst->s_collision);
    }
  } catch (const std::exception& e) {
    Log::Error("PlayerMove collision: {}", e.what());
  }
}

// The reference is taken by value so that it lives in the coroutine, and it is tested after the
// wait because the object may already have been destroyed.
Routine PlayerMove::DestroyAfter(Ref<GameObject> obj, float seconds) {
  co_await Wait(seconds);
  if (obj) Destroy(obj.get());
}

// ---- crash and reset ------------------------------------------------------------

bool PlayerMove::ResetSpotFits() const {
  const GameManager1* gm = GameManager1::inst.get();
  const Transform* carrier = transform().parent();
  if (!gm || !carrier) return true;
  if (const Track* track = gm->ActiveTrack()) {
    // The carrier stops a moment after the check: the spot may end up to a frame's rewind behind.
    const float s = track->DistanceAlong(carrier->position());
    if (!reset::DrivableFrom(*track, s, controller->acclSpeed) ||
        !reset::DrivableFrom(*track, s - kRewindOvershoot, controller->acclSpeed))
      return false;
  }
  std::vector<glm::vec3> others;
  for (const Ref<RaceOpponent>& o : gm->CarsAI)
    if (o && o->gameObject().activeInHierarchy()) others.push_back(o->transform().position());
  return reset::ClearOf(carrier->TransformPoint({0, 1, 0}), carrier->forward(), others);
}

void PlayerMove::CarCrashed() {
  // A second crash while the reset runs (the ground check and a hard obstacle in the same
  // moment) would start a second rewind that fights the first over speed and pose.
  if (isCrashed) return;
  controller->nos = false;
  if (crashParticle) crashParticle->Play();
  Haptics::Play(HapticType::Failure);
  controller->crashed = true;
  Show(NosEffects, false);
  if (GameManager1::inst) {
    GameManager1::inst->StopWind();
    Play(GameManager1::inst->s_crash);
    GameManager1::inst->StartCrashCamera(&transform());
  }
  StartRoutine("ResetCar");
  isCrashed = true;
}

Routine PlayerMove::ResetCar() {
  co_await Wait(1);
  SetColliders(tempObstacle, false);
  if (playerRb) {
    playerRb->collisionDetectionMode = CollisionDetectionMode::ContinuousSpeculative;
    playerRb->useGravity = true;
  }
  controller->speed = 0;
  co_await Wait(0.5f);

  Transform& body = transform();
  if (body.childCount() > 0) body.GetChild(0).gameObject().SetActive(false);
  if (GameManager1::inst) GameManager1::inst->HoldCrashCamera();
  controller->speed = -100;  // the carrier runs back along the path
  co_await Wait(Random::Range(0.3f, 0.5f));
  // On over road it could not race from or onto another car: a frame is under 2 units at
  // this speed; the guard ends it where the path begins.
  for (float extra = 0; extra < kLongestExtraRewind && !ResetSpotFits(); extra += Time::deltaTime()) {
    const glm::vec3 was = transform().parent()->position();
    co_await NextFrame();
    if (glm::distance(was, transform().parent()->position()) < 1e-3f) break;
  }

  controller->speed = 0;
  body.SetLocalPosition({0, 1, 0});
  body.SetLocalRotation(glm::quat(1, 0, 0, 0));
  // Put back upright means at rest too: no fall speed or tumble carried over from the crash.
  if (playerRb) {
    playerRb->SetVelocity(glm::vec3(0));
    playerRb->SetAngularVelocity(glm::vec3(0));
  }
  // Handed back as a car on the road: a set-piece the crash cut short is over.
  if (playerRb) playerRb->useGravity = true;
  if (carFlyBloon && carFlyBloon->transform().localScale().x > 0) SetFlyingBloon(false);
  co_await Wait(0.1f);

  if (body.childCount() > 0) body.GetChild(0).gameObject().SetActive(true);
  SetColliders(tempObstacle, true);
  isCrashed = false;
  if (playerRb) playerRb->collisionDetectionMode = CollisionDetectionMode::Continuous;
  controller->crashed = false;
  once = false;
  if (GameManager1::inst) {
    GameManager1::inst->StartCameraFollow();
    GameManager1::inst->EndCrashCamera();
  }
  tempObstacle = nullptr;
}

// ---- NOS ------------------------------------------------------------------------

void PlayerMove::NOS() {
  // In the crash-and-reset sequence the reset owns the speed: a boost there would carry
  // the crashed car on, past a finish line it cannot take while the crash holds `once`.
  if (controller->nos || isCrashed) return;
  GameManager1& gm = *GameManager1::inst;
  const Refill nos = CurrentRefill();
  CarAttributes& car = nos.car();
  if (car.remainingNosCount > 0) {
    gm.StartWind();
    Show(NosEffects, true);
    controller->nos = true;
    if (gm.nosFillBaar) {
      gm.nosFillBaar->SetFillAmount(1);
      Tween::Fill(*gm.nosFillBaar, 0, 10);
    }
    Show(gm.nosGlow, true);
    Invoke("EndNos", 10);
    car.remainingNosCount -= 1;
    gm.UpdateNos();  // the button counts what is left from the moment the boost starts
  } else if (AdsManager::Instance) {
    AdsManager::Instance->ShowRewardedAds([refill = CurrentRefill()] {
      refill.car().remainingNosCount = 2;
      const std::string level = std::to_string(GameConstants::levelNumber);
      AnalyticsEvents::LogGated("NosRewarded_Level_" + level);
      AnalyticsEvents::Design("NosRewarded:Level_" + level);
      if (GameManager1::inst) GameManager1::inst->UpdateNos();
    });
  }
}

void PlayerMove::EndNos() {
  // This runs 10 seconds after the start, when the level manager may be gone; the car's own state
  // is still reset below.
  if (GameManager1* gm = GameManager1::inst.get()) {
    gm->UpdateNos();
    Show(gm->nosGlow, false);
    gm->StopWind();
  }
  Show(NosEffects, false);
  controller->nos = false;
}

// ---- flying set-pieces ----------------------------------------------------------

void PlayerMove::SetFlyingWings(bool setActive) {
  // The left wing decides: without it the right one is not moved either. The wings turn in mirror
  // image, to 90 and -90 degrees, opening in 0.2 seconds and folding over a full second.
  if (!leftFlyWing) return;
  const float seconds = setActive ? 0.2f : 1.0f;
  Tween::RotateLocal(leftFlyWing->transform(), {0, setActive ? 90.0f : 0.0f, 0}, seconds);
  if (rightFlyWing) Tween::RotateLocal(rightFlyWing->transform(), {0, setActive ? -90.0f : 0.0f, 0}, seconds);
}

void PlayerMove::SetFlyingBloon(bool setActive) {
  Log::Info("Bloon {}", setActive ? "True" : "False");  // the flight's start or end: no fault
  if (setActive) {
    Tween::Scale(carFlyBloon->transform(), 1, 0.5f);
    Time::SetTimeScale(0.3f);
  } else {
    Tween::Scale(carFlyBloon->transform(), 0, 0.2f);
    Time::SetTimeScale(1);
  }
}

}  // namespace tl
