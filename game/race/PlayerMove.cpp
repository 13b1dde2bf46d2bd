// The handling half of the player's car body: steering, straightening, wheels,
// skid marks, smoke, engine pitch and the ground check. Events are in PlayerMoveEvents.cpp.
#include "game/race/PlayerMove.h"

#include <algorithm>
#include <exception>

#include "engine/audio/AudioSource.h"
#include "engine/input/Input.h"
#include "engine/log/Log.h"
#include "engine/objects/GameObject.h"
#include "engine/physics/Physics.h"
#include "engine/render/Render.h"
#include "engine/scenes/Reflect.h"
#include "engine/time/Time.h"
#include "game/core/GameConstants.h"
#include "game/race/CameraTrigger.h"
#include "game/race/GameManager1.h"
#include "game/vehicles/FollowerController.h"
#include "game/vehicles/Obstacle.h"

namespace tl {

namespace handling {

// Both edges are exclusive: with trackWidth 2, x = 2 already counts as outside, and a width of 0
// leaves no inside at all.
bool InsideTrack(float x, float trackWidth) { return -trackWidth < x && x < trackWidth; }

// Sideways motion comes from the heading: the raw y component of the rotation sets direction and
// size, so a straight car does not drift. With q.y 0.1, dt 0.02, speed 20 and steerSpeed 1, x
// moves by 0.08; y and z are kept.
glm::vec3 SideStep(const glm::vec3& p, const glm::quat& q, float dt, float speed, float steerSpeed) {
  return p + 2.0f * glm::vec3(q.y, 0, 0) * dt * speed * steerSpeed;
}

// Moves a fixed 0.01 towards the centre per call, whatever the frame time, and resets local z to
// 0. With trackWidth 2, a car at 2.005 lands on 1.995 and may steer again next frame.
glm::vec3 StepBack(const glm::vec3& p) {
  // Exactly on the centre line only happens with no band at all: stay there.
  const float x = p.x < 0 ? p.x + 0.01f : p.x > 0 ? p.x - 0.01f : p.x;
  return {x, p.y, 0};
}

// Together with RealDrag this leaves a narrow working range: drags from 0.2 to 0.3 in size turn
// the car, and larger ones count as 0.3.
float ClampDrag(float mouseX) { return std::clamp(mouseX, -0.3f, 0.3f); }

bool RealDrag(float d) { return d > 0.2f || d < -0.2f; }

// With the clamped drag the yaw argument stays within 60 * 0.3 = 18 either way.
glm::quat SteerTarget(const glm::quat& q, float d) { return Euler(q.x, 60 * d, 0); }

// True once y passes 0.1 in size, which for a pure yaw is about 11.5 degrees.
bool SkidTurn(const glm::quat& q) { return q.y * 100 < -10 || q.y * 100 > 10; }

// A wheel over nothing is neutral, while one over something other than road cancels a wheel on the
// road.
int WheelScore(std::optional<std::string_view> hitTag) {
  if (!hitTag) return 0;
  return *hitTag == "Road" ? 1 : -1;
}

// Of four wheels, two on the road and two in the air pass (2), as do three on the road and one
// beside it (3 - 1 = 2). Two on, one beside and one in the air fail with 1.
bool OnGround(int wheelScore) { return wheelScore >= 2; }

bool SmokeShows(float speed, float maxCurSpeed) { return speed <= maxCurSpeed / 10; }

// Rises linearly from 0.15 at rest, for example 0.75 at speed 20, and stays at 1.25 from about
// 36.7 upwards. The negated comparison also catches NaN, which a clamp would let through.
float EnginePitch(float speed, float current) {
  if (!(speed >= 0)) return current;
  return std::clamp(0.03f * speed + 0.15f, 0.15f, 1.25f);
}

}  // namespace handling

namespace {
// The glm constructor takes w first, so this is the rotation that turns nothing.
const glm::quat kIdentity{1, 0, 0, 0};
}

// The speed and brake controller is looked up on the direct parent only, so the body must already
// hang under its carrier when this runs.
void PlayerMove::Start() {
  playerRb = GetComponent<Rigidbody>();
  if (playerRb) playerRb->centerOfMass = glm::vec3(0);
  Transform* carrier = transform().parent();
  controller = carrier ? carrier->gameObject().GetComponent<FollowerController>() : nullptr;
  reachFinish = false;
  once = false;
  audioSource = GetComponent<AudioSource>();
  if (GameManager1::inst) GameManager1::inst->UpdateNos();
}

void PlayerMove::Update() {
  if (!isCrashed) CarMovement();
}

// A crash raised by CheckOnGround does not cut the current step short; wheels, smoke and sound
// still run once more. After the finish, FinishStep replaces the ground check, so lost contact no
// longer brakes the car here.
void PlayerMove::FixedUpdate() {
  if (isCrashed) return;
  try {
    if (reachFinish) {
      FinishStep();
    } else {
      CheckOnGround();
      WheelMesh();
      SmokeEffect();
      AudioEffect();
    }
    // Reached only when the whole step went through; an exception skips the effects that were
    // still to come.
    stepError_.Clear();
  } catch (const std::exception& e) {
    stepError_.Error("PlayerMove physics step: {}", e.what());
  }
}

void PlayerMove::CarMovement() {
  try {
    // Steering needs a held pointer and a running race; in every other case the car is
    // straightened, so letting go also recentres it.
    if (!Input::PointerHeld() || GameConstants::gameFinished || !GameConstants::gameStarted ||
        GameConstants::gameFailed)
      NormalizeRotation();
    else
      Steer();
    handlingError_.Clear();
  } catch (const std::exception& e) {
    handlingError_.Error("PlayerMove handling: {}", e.what());
  }
}

void PlayerMove::Steer() {
  mouseDelta = handling::ClampDrag(Input::Axis("Mouse X"));
  Transform& body = transform();
  // The side step uses the rotation from before this frame's turn; RotateCar below reads the
  // rotation afresh, including any straightening done at the edge.
  const glm::quat q = body.localRotation();
  movDirection = {q.y, 0, 0};
  const glm::vec3 p = body.localPosition();
  if (handling::InsideTrack(p.x, GameConstants::trackWidth)) {
    body.SetLocalPosition(
        handling::SideStep(p, q, Time::deltaTime(), controller->speed, controller->steerSpeed));
  } else {
    // Outside the band movDirection holds the corrected position, not a heading.
    movDirection = handling::StepBack(p);
    body.SetLocalPosition(movDirection);
    NormalizeRotation();
  }
  RotateCar(mouseDelta);
  // One showing per hard turn: a turn during the 0.5 s does not extend it.
  if (handling::SkidTurn(body.localRotation()) && !skidMarks->activeSelf()) {
    skidMarks->SetActive(true);
    Invoke("DisableSkids", 0.5f);
  }
}

// The blend grows with speed: at speed 30, steerSpeed 1 and dt 0.02 it is 0.02 * 10 = 0.2 per
// frame. At speed 0 the body does not turn, though the front wheels still do.
void PlayerMove::RotateCar(float d) {
  const float dt = Time::deltaTime();
  Transform& body = transform();
  const glm::quat q = body.localRotation();
  if (handling::RealDrag(d)) {
    body.SetLocalRotation(
        Lerp(q, handling::SteerTarget(q, d), dt * (controller->speed / 3 * controller->steerSpeed)));
    WheelRotation(Euler(0, 70 * d, 0));
  } else {
    // A drag too small to count lets the car straighten slowly, at a tenth of the rate
    // NormalizeRotation uses for the body.
    body.SetLocalRotation(Lerp(q, Euler(q.x, 0, 0), dt));
    FLWheel->SetLocalRotation(Lerp(FLWheel->localRotation(), kIdentity, dt));
    FRWheel->SetLocalRotation(Lerp(FRWheel->localRotation(), kIdentity, dt));
  }
}

void PlayerMove::NormalizeRotation() {
  const float dt = Time::deltaTime();
  Transform& body = transform();
  const glm::quat q = body.localRotation();
  body.SetLocalRotation(Lerp(q, Euler(q.x, 0, q.z), 10 * dt));
  FLWheel->SetLocalRotation(Lerp(FLWheel->localRotation(), kIdentity, 5 * dt));
  FRWheel->SetLocalRotation(Lerp(FRWheel->localRotation(), kIdentity, 5 * dt));
}

void PlayerMove::WheelRotation(const glm::quat& target) {
  const float t = 10 * Time::deltaTime();
  FLWheel->SetLocalRotation(Lerp(FLWheel->localRotation(), target, t));
  FRWheel->SetLocalRotation(Lerp(FRWheel->localRotation(), target, t));
}

void PlayerMove::CheckOnGround() {
  // Pushed or dropped too far from its carrier: the car is lost, whatever the wheels say.
  if (Transform* carrier = transform().parent()) {
    // This check does not return, so the wheel test below still runs in the same step.
    if (glm::distance(transform().position(), carrier->position()) > GameManager1::inst->carCrashDistance)
      CarCrashed();
  }

  FLwheelPoint = FLWheel->position();
  FRwheelPoint = FRWheel->position();
  BLwheelPoint = BLWheel->position();
  BRwheelPoint = BRWheel->position();
  int score = 0;
  for (const glm::vec3& p : {FLwheelPoint, FRwheelPoint, BLwheelPoint, BRwheelPoint}) {
    // The ray reaches 0.5 down from the wheel's position; a higher wheel scores as airborne.
    const std::optional<RaycastHit> hit = Physics::Raycast(p, {0, -1, 0}, 0.5f);
    score += handling::WheelScore(hit ? std::optional<std::string_view>(hit->tag) : std::nullopt);
  }

  if (handling::OnGround(score)) {
    timer = 0;
    controller->ReleaseBrake();
  } else {
    // Braking starts with the first step without enough contact, while the crash needs more than 6
    // seconds in a row, because one grounded step sets the timer back to 0.
    controller->ApplyBrake();
    timer += Time::deltaTime();
    if (timer > 6) {
      CarCrashed();
      timer = 0;
    }
  }
}

// The turn is per physics step and not scaled by time, so changing the step rate changes how fast
// the wheels spin: speed 10 gives -20 each step.
void PlayerMove::WheelMesh() {
  const float turn = -2 * controller->speed;
  for (const Ref<Transform>* w : {&FLWheel, &FRWheel, &BLWheel, &BRWheel}) (*w)->Rotate({turn, 0, 0});
}

void PlayerMove::SmokeEffect() {
  smokeParticle->SetActive(handling::SmokeShows(controller->speed, controller->maxCurSpeed));
}

void PlayerMove::AudioEffect() {
  if (!(controller->speed >= 0)) return;  // the reset sequence keeps the last pitch
  pitch = handling::EnginePitch(controller->speed, pitch);
  audioSource->pitch = pitch;
}

// Steer invokes this by its name as a string, so a rename has to be made there and in Reflect as
// well.
void PlayerMove::DisableSkids() { skidMarks->SetActive(false); }

void PlayerMove::ResetGravity() { playerRb->useGravity = true; }

void PlayerMove::Reflect(TypeBuilder<PlayerMove>& t) {
  using P = PlayerMove;
  // These strings are looked up at run time: GameManager1::NOS finds the operation "NOS" by name.
  // The cast at MoveTo picks the overload that takes a GameObject.
  t.Field("FLWheel", &P::FLWheel)
      .Field("FRWheel", &P::FRWheel)
      .Field("BLWheel", &P::BLWheel)
      .Field("BRWheel", &P::BRWheel)
      .Field("leftFlyWing", &P::leftFlyWing)
      .Field("rightFlyWing", &P::rightFlyWing)
      .Field("carFlyBloon", &P::carFlyBloon)
      .Field("FLwheelPoint", &P::FLwheelPoint)
      .Field("FRwheelPoint", &P::FRwheelPoint)
      .Field("BLwheelPoint", &P::BLwheelPoint)
      .Field("BRwheelPoint", &P::BRwheelPoint)
      .Field("timer", &P::timer)
      .Field("reachFinish", &P::reachFinish)
      .Field("finishPos", &P::finishPos)
      .Field("controller", &P::controller)
      .Field("crashParticle", &P::crashParticle)
      .Field("nosTriggerEffect", &P::nosTriggerEffect)
      .Field("collisionEffect", &P::collisionEffect)
      .Field("smokeParticle", &P::smokeParticle)
      .Field("audioSource", &P::audioSource)
      .Field("skidMarks", &P::skidMarks)
      .Field("NosEffects", &P::NosEffects)
      .Field("tempObstacle", &P::tempObstacle)
      .Field("playerRb", &P::playerRb)
      .Field("once", &P::once)
      .Field("isCrashed", &P::isCrashed)
      .Field("movDirection", &P::movDirection)
      .Field("mouseDelta", &P::mouseDelta)
      .Field("pitch", &P::pitch)
      .Op("CarMovement", &P::CarMovement)
      .Op("RotateCar", &P::RotateCar)
      .Op("NormalizeRotation", &P::NormalizeRotation)
      .Op("CheckOnGround", &P::CheckOnGround)
      .Op("WheelMesh", &P::WheelMesh)
      .Op("SmokeEffect", &P::SmokeEffect)
      .Op("AudioEffect", &P::AudioEffect)
      .Op("DisableSkids", &P::DisableSkids)
      .Op("ResetGravity", &P::ResetGravity)
      .Op("CarCrashed", &P::CarCrashed)
      .Op("NOS", &P::NOS)
      .Op("EndNos", &P::EndNos)
      .Op("NextLevel", &P::NextLevel)
      .Op("MoveTo", static_cast<void (P::*)(GameObject*)>(&P::MoveTo))
      .Op("SetFlyingWings", &P::SetFlyingWings)
      .Op("SetFlyingBloon", &P::SetFlyingBloon)
      .Routine("ResetCar", &P::ResetCar);
}

void RegisterPlayerTypes() {
  RegisterOnce([] {
    RegisterPhysicsTypes();
    RegisterRenderTypes();
    RegisterAudioTypes();
    // GameManager1::NOS asks the car body for a component under exactly this name.
    Register<PlayerMove>("PlayerMove");
    Register<Obstacle>("Obstacle");
    Register<CameraTrigger>("CameraTrigger");
  });
}

}  // namespace tl
