/*
 * Drives an opponent car whose body is a child of a carrier moving along a path: the carrier gives
 * the forward travel through ChangeSpeed, and this component steers the body sideways in the
 * carrier's space. A racing step works out the speed, eases the body towards posX, then probes
 * ahead and below. The probes and the lane-change routine write posX, stopping and
 * avoidingCollision, which the next step reads. After a crash ResetCar has control until it clears
 * the crashed flag, and past the finish line the body is parked and the component switched off.
 */
#include "game/race/AIFollowerController.h"

#include <algorithm>

#include "engine/log/Log.h"
#include "engine/objects/GameObject.h"
#include "engine/physics/Physics.h"
#include "engine/render/Render.h"
#include "engine/scenes/Reflect.h"
#include "engine/scenes/SceneManager.h"
#include "engine/time/Random.h"
#include "engine/time/Time.h"
#include "engine/tween/Tween.h"
#include "engine/ui/TextLabel3D.h"
#include "game/core/GameConstants.h"
#include "game/race/GameManager1.h"
#include "game/vehicles/OpponentRules.h"
#include "game/vehicles/splineMove.h"

namespace tl {

using namespace opponent;

AIFollowerController::AIFollowerController() {
  posX = -2;
  acclSpeed = 14;
  brakeSpeed = 15;
  carMaxSpeed = 40;
  startSpeed = 100;
}

void AIFollowerController::Awake() {
  // A reference that is already set is kept; only an empty one is looked up.
  if (!playerRb) playerRb = GetComponent<Rigidbody>();
  if (!posText && posLabel) posText = posLabel->GetComponent<TextLabel3D>();
}

void AIFollowerController::Start() {
  SetPosition();
  StartRoutine("CheckRotation");
  // The event may fire after this car is gone, so the listener holds a Ref it can test instead of
  // a bare pointer.
  Ref<AIFollowerController> self(this);
  GameManager1::inst->onLoadingNextScene.AddListener([self] {
    if (self) self->DestroyThis();
  });
}

void AIFollowerController::SetPosition() {
  // Spreads the field before the race: the carrier runs at startSpeed until Stop, 0.2 s later, so
  // a car with a higher startSpeed waits further along the path.
  carSpeed = startSpeed;
  follower->ChangeSpeed(startSpeed);
  follower->StartMove();
  Invoke("Stop", 0.2f);
  Transform& t = transform();
  t.SetLocalPosition({posX, t.localPosition().y, 0});
  xDelta = 0;
  reachFinish = false;
  prevPosX = posX;
  StartRoutine("ChangePosX");
}

void AIFollowerController::Stop() {
  carSpeed = 0;
  follower->ChangeSpeed(0);
  // The body turns dynamic and its box solid only once the spread is over.
  playerRb->isKinematic = false;
  Box().SetEnabled(true);
}

// ---- physics step -------------------------------------------------------------------

void AIFollowerController::FixedUpdate() {
  // A std::exception thrown in the step is logged and costs the car the rest of that step only;
  // the next step tries again.
  try {
    RaceStep();
    lastError_.Clear();
  } catch (const std::exception& e) {
    lastError_.Error("AIFollowerController on {}: {}", gameObject().path(), e.what());
  }
}

void AIFollowerController::RaceStep() {
  const float dt = Time::fixedDeltaTime();
  // Comes before the early returns, so waiting, crashed and finishing cars update their distance
  // too.
  follower->UpdateTravelledDistance();
  if (reachFinish) {
    FinishingStep();
    return;
  }
  if (!GameConstants::gameStarted) {
    // The carrier is not told: the start spread runs on until Stop.
    carSpeed = 0;
    ShowLabel(false);
    return;
  }
  // ResetCar sets the speed, the place and the physics flags while the car is crashed; steering
  // here would work against it.
  if (crashed) return;

  carSpeed = SpeedStep(carSpeed, stopping, carMaxSpeed, acclSpeed, brakeSpeed, dt);

  Transform& t = transform();
  glm::vec3 local = t.localPosition();
  // A target position in the carrier's space, not a direction. Its y and z are the current ones,
  // so only x changes: with posX 2, x 0 and a steering fraction of 0.1 the body moves 0.2 in this
  // step.
  movDirection = {avoidingCollision ? offsetX + posX : posX, local.y, local.z};
  // Eases from where physics left the body, so pushed cars are not snapped back.
  local += (movDirection - local) * SteerFraction(dt, carSpeed, carSteerSpeed);
  local.x = std::clamp(local.x, -kMaxSideways, kMaxSideways);
  t.SetLocalPosition(local);

  ShowLabel(true);
  follower->ChangeSpeed(carSpeed);

  // Done before the probes below, so their distance checks measure from the corrected place.
  if (DistanceToCarrier() > kPutBackDistance) t.SetLocalPosition({posX, 0, 0});

  // The step length itself is the blend fraction: at 0.02 s a step covers 2 % of the remaining
  // turn, about 64 % over a second with a fixed target.
  t.SetLocalRotation(Lerp(t.localRotation(), YawTarget(xDelta, t.localRotation()), dt));

  // The order matters: both checks can set the stopping flag, and the ground check, coming later,
  // has the last word.
  CheckFrontCollision();
  UpdateWheelsMesh();
  CheckOnGround();
}

void AIFollowerController::CheckFrontCollision() {
  if (DistanceToCarrier() > kFrontCrashDistance) CarCrashed();

  const Transform& t = transform();
  const glm::vec3 p = t.position();
  const glm::vec3 forward = t.forward();
  // Casts one ray on request and gives the tag of what it hit, or nothing when the way is clear.
  const FrontDecision d = DecideFront([&](FrontRay ray) -> std::optional<std::string_view> {
    auto hit = Physics::Raycast(p + FrontRayOffset(ray), forward, kFrontRayLength);
    if (!hit) return std::nullopt;
    return hit->tag;
  });
  if (d.avoid) {
    // Only the centre ray tosses a coin.
    const int sign = *d.avoid == FrontRay::Centre ? (Random::Range(0, 2) == 0 ? -1 : 1) : 1;
    prevPosX = posX;
    posX = AvoidTarget(*d.avoid, sign);
    stopping = true;
    avoidingCollision = true;
    return;
  }
  // With nothing to avoid, both flags are cleared on each racing step, whoever set them. posX is
  // kept, so after a swerve the car stays in its new lane.
  stopping = false;
  avoidingCollision = false;
  offsetX = 0;
}

void AIFollowerController::CheckOnGround() {
  if (DistanceToCarrier() > GameManager1::inst->carCrashDistance) CarCrashed();

  FRwheelPoint = FRWheel->transform().position();
  BLwheelPoint = BLWheel->transform().position();
  // Two diagonally opposite wheels stand for all four, and both must be over something tagged
  // Road. The front ray follows the car's own down axis, the rear one the world's.
  const auto fr = Physics::Raycast(FRwheelPoint, -transform().up(), kGroundRayLength);
  const auto bl = Physics::Raycast(BLwheelPoint, {0, -1, 0}, kGroundRayLength);
  const bool onRoad = fr && fr->tag == "Road" && bl && bl->tag == "Road";

  // The timer is handed back and stored, so it carries over from step to step. An empty stopping
  // result leaves the choice of the front check standing.
  const GroundStep g = GroundCheck(onRoad, playerRb->useGravity, timer, Time::fixedDeltaTime());
  timer = g.timer;
  if (g.stopping) stopping = *g.stopping;
  if (g.crash) CarCrashed();
}

void AIFollowerController::UpdateWheelsMesh() {
  // The angle is per physics step, with no time factor: at speed 40 each wheel turns by -80 about
  // its x axis.
  const glm::vec3 spin(-2 * carSpeed, 0, 0);
  for (const Ref<GameObject>* w : {&FLWheel, &FRWheel, &BLWheel, &BRWheel}) (*w)->transform().Rotate(spin);
}

float AIFollowerController::DistanceToCarrier() const {
  const Transform* carrier = transform().parent();
  // Without a parent, as after parking, the distance is zero and exceeds no positive limit.
  return carrier ? glm::distance(carrier->position(), transform().position()) : 0.0f;
}

void AIFollowerController::ShowLabel(bool shown) {
  TextLabel3D& label = *posText;
  // A label on the body itself is switched off, never the body.
  if (&label.gameObject() == &gameObject())
    label.SetEnabled(shown);
  else
    label.gameObject().SetActive(shown);
}

BoxCollider& AIFollowerController::Box() const {
  BoxCollider* box = GetComponent<BoxCollider>();
  if (!box)
    throw MissingReference("missing reference: car body " + gameObject().path() + " has no BoxCollider");
  return *box;
}

GameObject& AIFollowerController::Model() const { return transform().GetChild(0).gameObject(); }

// ---- lane changes and corners ---------------------------------------------------------

Routine AIFollowerController::ChangePosX() {
  for (;;) {
    // Tested only at the top, so a round under way when the car finishes still runs to its end.
    if (reachFinish) co_return;
    co_await Wait(float(Random::Range(3, 7)));
    prevPosX = posX;
    posX = Random::Range(-2.9f, 2.9f);
    // Feeds the yaw target for the next half second, so the body turns into the lane change: from
    // posX 1 to -2 it is -3. Setting it back to 0 afterwards lets the car straighten.
    xDelta = posX - prevPosX;
    ApplyBrake();
    avoidingCollision = true;
    co_await Wait(0.5f);
    xDelta = 0;
    co_await Wait(Random::Range(1.5f, 2.5f));
    ReleaseBrake();
    avoidingCollision = false;
  }
}

float AIFollowerController::CarrierHeading() const {
  const Transform* carrier = transform().parent();
  return carrier ? EulerAngles(carrier->rotation()).y : 0.0f;
}

Routine AIFollowerController::CheckRotation() {
  float last = CarrierHeading();
  for (;;) {
    // Headings are compared one second apart, so a bend counts by how far the carrier turned
    // within that second. With cornerCut 0.5 and acclSpeed 14 the cut handed to CornerSpeed is 7.
    co_await Wait(1);
    const float heading = CarrierHeading();
    // Only a racing car slows for a corner; a crashed or waiting car has its speed set elsewhere.
    if (GameConstants::gameStarted && !crashed && !reachFinish)
      carSpeed = CornerSpeed(carSpeed, HeadingChange(last, heading), cornerAngle, cornerCut * acclSpeed);
    // Updated even while the car is not racing; otherwise the first check after a crash or the
    // start would measure a turn built up over many seconds.
    last = heading;
  }
}

bool AIFollowerController::ShowsPlace(const std::string& label) const {
  const TextLabel3D* text = posText.get();
  // Both stored strings and the visible text must agree, so a text changed elsewhere gives false.
  // Without a text the strings alone decide.
  return label == position && label == carPos && (!text || text->text == label);
}

void AIFollowerController::UpdateCarPos(std::string pos) {
  position = pos;
  carPos = pos;
  if (posText) posText->text = std::move(pos);
}

void AIFollowerController::UpdatePosX(float xPos) {
  prevPosX = posX;
  posX = xPos;
}

void AIFollowerController::ApplyLongBrake() {
  stopping = true;
  // A single cut, not scaled by time: at brakeSpeed 15 it takes off 18, so 40 becomes 22.
  if (carSpeed > 0) carSpeed -= 1.2f * brakeSpeed;
}

// ---- events ------------------------------------------------------------------------------

void AIFollowerController::CarCrashed() {
  // The particle is only a look; a car without one still crashes and resets.
  if (crashParticle) crashParticle->Play();
  crashed = true;
  carSpeed = -100;
  follower->ChangeSpeed(-100);
  StartRoutine("ResetCar");  // its first stage pauses the carrier before the −100 moves it
}

Routine AIFollowerController::ResetCar() {
  // The body leaves the physics first, so nothing pushes it during the reset. The car then stands
  // for 0.5 s, is hidden while the carrier backs up for 0.4 to 0.5 s, and comes back.
  playerRb->isKinematic = true;
  Box().SetEnabled(false);
  carSpeed = 0;
  follower->ChangeSpeed(0);

  co_await Wait(0.5f);
  Model().SetActive(false);
  carSpeed = -70;
  follower->ChangeSpeed(-70);  // the carrier backs up along the path
  // Returned to the carrier's origin, unrotated, while the model is hidden, so the jump is not
  // seen.
  transform().SetLocalPosition(glm::vec3(0));
  transform().SetLocalRotation(glm::quat(1, 0, 0, 0));

  co_await Wait(Random::Range(0.3f, 0.4f));
  co_await Wait(0.1f);
  // The carrier keeps backing up until the next racing step hands it the new speed. Once the
  // race is over no step will: like the cars still rolling, it rolls on to the line at its top
  // speed instead of backing away for ever.
  carSpeed = 0;
  if (!GameConstants::gameStarted) follower->ChangeSpeed(carMaxSpeed);
  Model().SetActive(true);
  // A CameraTrigger passed before the crash may have left gravity off.
  playerRb->useGravity = true;
  Box().SetEnabled(true);
  playerRb->isKinematic = false;
  crashed = false;
  // Lets the next HardObstacle hit count again; hits during the reset were ignored.
  once = false;
}

void AIFollowerController::ResetGravity() { playerRb->useGravity = true; }

void AIFollowerController::OnCollisionEnter(const Collision& collision) {
  if (collision.gameObject && collision.gameObject->tag == "HardObstacle" && !once) {
    once = true;
    CarCrashed();
  }
}

void AIFollowerController::OnTriggerEnter(Collider& other) {
  const std::string& tag = other.gameObject().tag;
  if (tag == "EndLine")
    CrossFinishLine();
  else if (tag == "CameraTrigger")
    playerRb->useGravity = false;
  else if (tag == "ResetCameraTrigger")
    ResetGravity();
}

void AIFollowerController::CrossFinishLine() {
  // A car counts as a finisher once: a second entry would take a second spot and count a
  // still-racing opponent as finished, failing the level before the player is last.
  if (reachFinish) return;
  carSpeed = 0;
  reachFinish = true;
  Model().transform().SetLocalRotation(glm::quat(1, 0, 0, 0));
  finishPos = GameManager1::inst->GetFinishPos();
  // Counts the opponents still racing. With 5 of them, the fifth to cross brings it to 0, and the
  // level fails unless the game is already finished.
  GameConstants::noOfOpponents -= 1;
  if (GameConstants::noOfOpponents > 0) return;
  if (!GameConstants::gameFinished) GameManager1::inst->LevelFail();
}

void AIFollowerController::FinishingStep() {
  carSpeed = 0;
  ShowLabel(false);
  // One move to the spot; a new one every step would re-park the car again and again.
  if (parking_) return;
  parking_ = true;
  Ref<AIFollowerController> self(this);
  Tween::Move(transform(), finishPos, 0.5f, false).OnComplete([self] {
    // The car can be gone before the half-second move ends.
    if (!self) return;
    self->transform().SetParent(nullptr, true);  // parked: the carrier drives on without it
    self->SetEnabled(false);
  });
}

// Destroys nothing, whatever its name says: it stops all tweens, not just those of this car.
void AIFollowerController::DestroyThis() { Tween::KillAll(); }

void AIFollowerController::Restart() {
  Tween::KillAll();
  SceneManager::LoadScene(0);
}

void AIFollowerController::Reflect(TypeBuilder<AIFollowerController>& t) {
  using A = AIFollowerController;
  // The names given to Invoke and StartRoutine above, such as Stop, ResetCar and ChangePosX, must
  // match those registered here, so rename both together.
  t.Field("FLWheel", &A::FLWheel)
      .Field("FRWheel", &A::FRWheel)
      .Field("BLWheel", &A::BLWheel)
      .Field("BRWheel", &A::BRWheel)
      .Field("carBody", &A::carBody)
      .Field("carBottomGlow", &A::carBottomGlow)
      .Field("crashParticle", &A::crashParticle)
      .Field("posText", &A::posText)
      .Field("posLabel", &A::posLabel)
      .Field("playerRb", &A::playerRb)
      .Field("posX", &A::posX)
      .Field("acclSpeed", &A::acclSpeed)
      .Field("brakeSpeed", &A::brakeSpeed)
      .Field("carSpeed", &A::carSpeed)
      .Field("xDelta", &A::xDelta)
      .Field("follower", &A::follower)
      .Field("carMaxSpeed", &A::carMaxSpeed)
      .Field("carSteerSpeed", &A::carSteerSpeed)
      .Field("startSpeed", &A::startSpeed)
      .Field("prevPosX", &A::prevPosX)
      .Field("offsetX", &A::offsetX)
      .Field("reachFinish", &A::reachFinish)
      .Field("stopping", &A::stopping)
      .Field("avoidingCollision", &A::avoidingCollision)
      .Field("crashed", &A::crashed)
      .Field("position", &A::position)
      .Field("finishPos", &A::finishPos)
      .Field("once", &A::once)
      .Field("timer", &A::timer)
      .Field("FRwheelPoint", &A::FRwheelPoint)
      .Field("BLwheelPoint", &A::BLwheelPoint)
      .Field("movDirection", &A::movDirection)
      .Field("cornerAngle", &A::cornerAngle)
      .Field("cornerCut", &A::cornerCut)
      .Field("color", &A::color)
      .Field("carPos", &A::carPos)
      .Op("SetPosition", &A::SetPosition)
      .Op("Stop", &A::Stop)
      .Op("CheckFrontCollision", &A::CheckFrontCollision)
      .Op("CheckOnGround", &A::CheckOnGround)
      .Op("UpdateWheelsMesh", &A::UpdateWheelsMesh)
      .Op("UpdateCarPos", &A::UpdateCarPos)
      .Op("UpdatePosX", &A::UpdatePosX)
      .Op("ApplyBrake", &A::ApplyBrake)
      .Op("ReleaseBrake", &A::ReleaseBrake)
      .Op("ApplyLongBrake", &A::ApplyLongBrake)
      .Op("CarCrashed", &A::CarCrashed)
      .Op("ResetGravity", &A::ResetGravity)
      .Op("DestroyThis", &A::DestroyThis)
      .Op("Restart", &A::Restart)
      .Routine("ChangePosX", &A::ChangePosX)
      .Routine("ResetCar", &A::ResetCar)
      .Routine("CheckRotation", &A::CheckRotation);
}

}  // namespace tl
