#pragma once
// The driver of an opponent car. It sits on the car body (the first child of the
// opponent's carrier) and hands the carrier's path mover a speed every physics step:
// start spread, speed law, sideways easing toward a chosen line, random lane changes,
// avoidance of cars and obstacles ahead, ground check, wheel spin; and the car's
// events: crash and reset, hard obstacles, finish line and parking, gravity sections.
//
// States: spreading (0.2 s at startSpeed) → waiting (until gameStarted) → racing ⇄
// crashed (reset routine) → finishing (moves to its finish spot, then detaches from
// the carrier and disables itself).
#include <glm/glm.hpp>

#include <string>

#include "engine/log/Log.h"
#include "engine/objects/Ref.h"
#include "engine/time/Routine.h"
#include "game/race/RaceOpponent.h"

namespace tl {

class BoxCollider;
class ParticleEffect;
class Rigidbody;
class TextLabel3D;
template <typename T>
class TypeBuilder;

// Inherited from RaceOpponent (set by the roster): posX, acclSpeed, carMaxSpeed,
// brakeSpeed, startSpeed, follower, carBody, carBottomGlow, posLabel, color.
class AIFollowerController : public RaceOpponent {
 public:
  Ref<GameObject> FLWheel;
  Ref<GameObject> FRWheel;  // ground-check point
  Ref<GameObject> BLWheel;  // ground-check point
  Ref<GameObject> BRWheel;
  Ref<ParticleEffect> crashParticle;
  Ref<TextLabel3D> posText;  // the place label; posLabel's label when unset
  Ref<Rigidbody> playerRb;   // the body's own rigid body; the one on this object when unset
  float carSpeed = 0;        // path units per second handed to the carrier
  float xDelta = 0;          // last random lane change; non-zero for its first 0.5 s
  float carSteerSpeed = 0.05f;
  float prevPosX = 0;
  float offsetX = 0;  // added to posX while avoidingCollision
  bool reachFinish = false;
  bool stopping = false;  // braking request for the next speed update
  bool avoidingCollision = false;
  bool crashed = false;
  std::string position;       // last race place text
  glm::vec3 finishPos{0.0f};  // world point where the car parks
  bool once = false;          // a hard obstacle crashed the car in this reset cycle
  float timer = 0;            // seconds since both ground-check wheels were on the road
  glm::vec3 FRwheelPoint{0.0f};
  glm::vec3 BLwheelPoint{0.0f};
  glm::vec3 movDirection{0.0f};  // this step's sideways target, body local
  float cornerAngle = 10;        // heading change (degrees) within one second that counts as a corner
  float cornerCut = 1;           // a corner takes cornerCut × acclSpeed off the speed (not below 2)

  AIFollowerController();

  /// Start offset, carrier at startSpeed for 0.2 s, lane changes begin.
  void SetPosition();
  /// Ends the start spread: speed 0, body dynamic, box collider on.
  void Stop();
  /// Three rays ahead: starts avoiding a car or obstacle, or clears braking and avoidance.
  void CheckFrontCollision();
  /// Off-track distance, ground rays and airtime; may crash the car.
  void CheckOnGround();
  /// Spins each wheel about its x axis by −2 × carSpeed degrees.
  void UpdateWheelsMesh();
  /// Stores the race place text and shows it on the label.
  void UpdateCarPos(std::string pos) override;
  bool ShowsPlace(const std::string& label) const override;
  std::string GetPos() const { return position; }
  void UpdatePosX(float xPos);
  void ApplyBrake() { stopping = true; }
  void ReleaseBrake() { stopping = false; }
  /// Brakes and drops a forward speed at once by 1.2 × brakeSpeed.
  void ApplyLongBrake();

  /// Crash: particle, carrier paused, reset routine.
  void CarCrashed();
  void ResetGravity();
  void MoveTo(const glm::vec3& p) { finishPos = p; }
  /// Kills every running tween without completing it.
  void DestroyThis();
  /// Kills every tween, then loads the scene with build index 0.
  void Restart();

  /// Routines: random lane changes for the car's life; crash reset; corner slow-down every second.
  Routine ChangePosX();
  Routine ResetCar();
  Routine CheckRotation();

  void Awake() override;
  void Start() override;
  void FixedUpdate() override;
  void OnTriggerEnter(Collider& other) override;
  void OnCollisionEnter(const Collision& collision) override;

  static void Reflect(TypeBuilder<AIFollowerController>& t);

 private:
  void RaceStep();
  void FinishingStep();
  void CrossFinishLine();
  float DistanceToCarrier() const;
  float CarrierHeading() const;
  void ShowLabel(bool shown);
  BoxCollider& Box() const;
  GameObject& Model() const;

  LogOnce lastError_;     // a failure repeated every step is logged once
  bool parking_ = false;  // the move to the finish spot has started
};

}  // namespace tl
