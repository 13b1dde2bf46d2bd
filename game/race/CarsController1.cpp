/*
 * Builds the field for a race. InitializeCars clears the previous one, puts the player's car on
 * its carrier, picks the number of opponents and starts SpwanAiCars, which adds them one at a time
 * and then sets gameInitailized. Each opponent is a carrier with a path mover and a car body as
 * its first child, tuned from the player's own figures plus random extras. The lists are filled in
 * spawn order with the player's mover first, and SpawnOpponent relies on the player's set-up
 * having run.
 */
#include "game/race/CarsController1.h"

#include <fmt/format.h>

#include "engine/log/Log.h"
#include "engine/objects/GameObject.h"
#include "engine/render/Render.h"
#include "engine/scenes/Reflect.h"
#include "engine/time/Random.h"
#include "game/core/GameConstants.h"
#include "game/core/ScriptableCar.h"
#include "game/race/GameManager1.h"
#include "game/race/RaceOpponent.h"
#include "game/vehicles/FollowerController.h"
#include "game/vehicles/PathManager.h"
#include "game/vehicles/splineMove.h"

namespace tl {

namespace {
// The player's carrier keeps this name so that clearing the roster never destroys it.
constexpr const char* kPlayerCarrierName = "FollowerTarget";

// Turns a missing component into an error that names the object and what it lacks.
template <typename T>
T& Required(T* c, const GameObject& on, const char* what) {
  if (!c) throw MissingReference(fmt::format("missing reference: {} has no {}", on.path(), what));
  return *c;
}
}  // namespace

void CarsController1::InitializeCars() {
  // A set-up still spawning for an earlier one would add its opponents to this race.
  StopRoutine("SpwanAiCars");
  ClearAll();
  GameManager1& level = *GameManager1::inst;
  GameObject& carrier = *level.Player;

  playerController = &Required(carrier.GetComponent<FollowerController>(), carrier, "FollowerController");
  playerController->onceStarted = false;
  playerFollower = &Required(carrier.GetComponent<splineMove>(), carrier, "splineMove");
  playerFollower->pathContainer.Reset();
  level.carSettings = carSettingsData.at(0);

  GameObject& body = *Instantiate(*PlayerCarPref.at(size_t(level.carIndex)), glm::vec3(0),
                                  glm::quat(1, 0, 0, 0), &carrier.transform());
  // Other code finds the player's body as the carrier's first child, so it goes ahead of whatever
  // the carrier already holds.
  body.transform().SetSiblingIndex(0);
  level.CameraFollowTransform(&body.transform());
  playerController->Reset();

  GameObject* holder = GameObject::FindWithTag("EndPoints");
  if (!holder || holder->transform().childCount() == 0)
    throw MissingReference(
        "missing reference: no object tagged \"EndPoints\" with finish spots and particles");
  EndPoints = holder;
  // The last child holds the particles; those before it are finish spots, read by index in
  // FinishPosition.
  endParticles = &holder->transform().GetChild(holder->transform().childCount() - 1).gameObject();
  endParticles->SetActive(false);

  // Goes in first, so the opponents' movers start at index 1.
  FollowersList.push_back(playerFollower);
  playerFollower->SetPath(level.GetPath());
  // Needs SetPath first, because the length is measured over the mover's waypoints.
  playerController->maxPathLength = WaypointManager::GetPathLength(playerFollower->waypoints);
  playerFollower->distTravelled = 0;

  GameConstants::noOfOpponents = noOfCars.at(size_t(Random::Range(0, int(noOfCars.size()))));
  // Each spawn takes 20 off before using this. Three opponents start from 62 and get start speeds
  // of 42, 22 and 2, so the last one gets 2 whatever the number.
  StartDist = float(GameConstants::noOfOpponents * 20 + 2);
  playerFollower->StartMove();
  StartRoutine("SpwanAiCars");
}

// The waits spread the spawning over time: three opponents take 3 × 0.2 + 0.5 = 1.1 s before
// gameInitailized is set.
Routine CarsController1::SpwanAiCars() {
  for (int i = 0; i < GameConstants::noOfOpponents; ++i) {
    co_await Wait(0.2f);
    SpawnOpponent(i);
  }
  co_await Wait(0.5f);
  GameConstants::gameInitailized = true;
}

void CarsController1::SpawnOpponent(int i) {
  GameManager1& level = *GameManager1::inst;
  GameObject& carrier = *Instantiate(*AICarPref, glm::vec3(0), level.Player->transform().rotation());
  tempFollowerObj = &carrier;
  if (carrier.transform().childCount() == 0)
    throw MissingReference(
        fmt::format("missing reference: opponent carrier {} has no car body", carrier.path()));
  GameObject& body = carrier.transform().GetChild(0).gameObject();
  // One name per opponent, so logs and scripts can tell the cars apart (also once parked and detached).
  body.name = fmt::format("OpponentCar{}", i + 1);
  RaceOpponent& car = Required(body.GetComponent<RaceOpponent>(), body, "opponent car");
  splineMove& mover = Required(carrier.GetComponent<splineMove>(), carrier, "splineMove");
  AIController = &car;
  AIFollower = &mover;
  mover.SetPath(level.GetPath());

  // Flips sides each time: an xPos of 2 puts successive cars at -2, 2, -2.
  xPos = -xPos;
  car.posX = xPos;
  // Added to the player's value, so opponents scale with the chosen car. An empty list makes at()
  // throw.
  car.acclSpeed = playerController->acclSpeed + acclSpeed.at(size_t(Random::Range(0, int(acclSpeed.size()))));
  car.carMaxSpeed =
      playerController->maxCurSpeed + carMaxSpeed.at(size_t(Random::Range(0, int(carMaxSpeed.size()))));
  car.brakeSpeed = brakeSpeed + playerController->brakeSpeed;
  StartDist -= 20;
  car.startSpeed = StartDist;
  // Needs a colour for each opponent, as i goes up to noOfOpponents - 1.
  Paint(car, colors.at(size_t(i)));

  mover.ResetToStart();
  car.follower = &mover;
  mover.distTravelled = 0;
  FollowersList.push_back(&mover);
  AICars.push_back(&car);
}

void CarsController1::Paint(RaceOpponent& car, const glm::vec4& color) {
  car.color = color;
  if (car.carBody)
    if (auto* body = car.carBody->GetComponent<MeshRenderer>()) {
      // Slots 4 and 2 are both painted, so the mesh needs at least five materials.
      const auto& slots = body->materials();
      slots.at(4)->color = color;
      slots.at(2)->color = color;
    }
  if (car.carBottomGlow)
    if (auto* glow = car.carBottomGlow->GetComponent<MeshRenderer>()) glow->material().color = color;
}

void CarsController1::ClearAll() {
  // Forgets the player's mover without destroying it; InitializeCars looks it up again.
  playerFollower.Reset();
  for (const Ref<splineMove>& m : FollowersList)
    if (m && m->gameObject().name != kPlayerCarrierName) Destroy(&m->gameObject());
  FollowersList.clear();
  // Cleared together so that AICars[k] still belongs to FollowersList[k + 1] after a second set-up.
  AICars.clear();
}

// Spots count from 0 up to childCount - 2, since the last child is the particle object.
glm::vec3 CarsController1::FinishPosition(int x) const {
  return EndPoints->transform().GetChild(size_t(x)).position();
}

void CarsController1::StartFinishParticle() { endParticles->SetActive(true); }

void CarsController1::Reflect(TypeBuilder<CarsController1>& t) {
  t.Field("carSettingsData", &CarsController1::carSettingsData)
      .Field("FollowersList", &CarsController1::FollowersList)
      .Field("AICars", &CarsController1::AICars)
      .Field("acclSpeed", &CarsController1::acclSpeed)
      .Field("carMaxSpeed", &CarsController1::carMaxSpeed)
      .Field("playerFollower", &CarsController1::playerFollower)
      .Field("AICarPref", &CarsController1::AICarPref)
      .Field("PlayerCarPref", &CarsController1::PlayerCarPref)
      .Field("EndPoints", &CarsController1::EndPoints)
      .Field("playerController", &CarsController1::playerController)
      .Field("endParticles", &CarsController1::endParticles)
      .Field("xPos", &CarsController1::xPos)
      .Field("brakeSpeed", &CarsController1::brakeSpeed)
      .Field("StartDist", &CarsController1::StartDist)
      .Op("InitializeCars", &CarsController1::InitializeCars)
      .Op("ClearAll", &CarsController1::ClearAll)
      .Op("StartFinishParticle", &CarsController1::StartFinishParticle)
      .Routine("SpwanAiCars", &CarsController1::SpwanAiCars);
}

}  // namespace tl
