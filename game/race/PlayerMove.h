#pragma once
// The player's car body: handling (sideways drag, nose turn, straightening, wheel
// steer and spin, skid marks, exhaust smoke, engine pitch, the four-ray ground check)
// and events (finish line and parking, trigger volumes, collisions, crash and reset,
// NOS and its rewarded refills, the flying set-pieces' wings and balloon).
//
// The body hangs under the player's carrier, which the path mover drives; its local x
// is its place across the track. Handling sets only the local position and rotation;
// falling, bouncing and pushes are the rigid body's physics.
//
// States: racing → crashed (isCrashed, about 2 s of game time, then racing again) and
// racing → finished (reachFinish; the component disables itself after parking).
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <optional>
#include <string_view>

#include "engine/log/Log.h"
#include "engine/objects/Component.h"
#include "engine/objects/Ref.h"
#include "engine/time/Routine.h"

namespace tl {

class AudioSource;
class FollowerController;
class GameObject;
class ParticleEffect;
class Rigidbody;
class Transform;
template <typename T>
class TypeBuilder;

/// The handling rules, apart from the component so they can be checked on their own.
namespace handling {
/// Half-width limit: the body steers only while −trackWidth < x < trackWidth (strict).
bool InsideTrack(float x, float trackWidth);
/// One frame's sideways move: x grows by 2 × q.y × dt × speed × steerSpeed (q.y is the
/// rotation's raw y component, not an angle); y and z are kept.
glm::vec3 SideStep(const glm::vec3& p, const glm::quat& q, float dt, float speed, float steerSpeed);
/// Where a body at or beyond the edge goes: 0.01 back toward the centre line, local z 0.
glm::vec3 StepBack(const glm::vec3& p);
/// The "Mouse X" axis as a drag: clamped to −0.3 … 0.3.
float ClampDrag(float mouseX);
/// A drag beyond the dead zone (|d| > 0.2) turns the nose.
bool RealDrag(float d);
/// Nose target of a drag: Euler(q.x taken as degrees, 60 × d, 0).
glm::quat SteerTarget(const glm::quat& q, float d);
/// Skid marks show when the yaw component is beyond ±0.1 (about ±11.5°).
bool SkidTurn(const glm::quat& q);
/// One wheel's ray: +1 on "Road", −1 on anything else, 0 when it hits nothing.
int WheelScore(std::optional<std::string_view> hitTag);
/// Two or more is on the ground.
bool OnGround(int wheelScore);
/// Exhaust smoke shows at or below a tenth of the top speed.
bool SmokeShows(float speed, float maxCurSpeed);
/// Engine pitch 0.15 … 1.25 rising 0.03 per unit of speed; a negative speed keeps `current`.
float EnginePitch(float speed, float current);
}  // namespace handling

class PlayerMove : public Component {
 public:
  Ref<Transform> FLWheel, FRWheel, BLWheel, BRWheel;  // the front pair steers
  Ref<GameObject> leftFlyWing, rightFlyWing;          // wings of the flying set-pieces
  Ref<GameObject> carFlyBloon;                        // balloon of the flying set-pieces
  glm::vec3 FLwheelPoint{0}, FRwheelPoint{0}, BLwheelPoint{0}, BRwheelPoint{0};  // world, per ground check
  float timer = 0;                     // off-road seconds of physics steps
  bool reachFinish = false;            // crossed the finish line
  glm::vec3 finishPos{0};              // world parking spot after the finish
  Ref<FollowerController> controller;  // the carrier's, set at start
  Ref<ParticleEffect> crashParticle;
  Ref<ParticleEffect> nosTriggerEffect;  // on-track NOS pickup
  Ref<GameObject> collisionEffect;       // template of the car-to-car spark
  Ref<GameObject> smokeParticle;         // exhaust smoke, shown at low speed
  Ref<AudioSource> audioSource;          // engine sound, set at start
  Ref<GameObject> skidMarks;             // shown 0.5 s after a hard turn
  Ref<GameObject> NosEffects;
  Ref<GameObject> tempObstacle;  // the hard obstacle of the current crash
  Ref<Rigidbody> playerRb;       // set at start
  bool once = false;             // finish line or hard-obstacle crash taken; blocks both
  bool isCrashed = false;        // in the crash-and-reset sequence; handling pauses
  glm::vec3 movDirection{0};     // this frame's sideways direction, or the step-back position
  float mouseDelta = 0;          // this frame's drag, −0.3 … 0.3
  float pitch = 0.15f;           // engine-sound pitch

  // ---- handling ----
  /// Frame work: steering inside the track band, step-back at its edges, skid marks.
  void CarMovement();
  /// Turns the body toward a drag's nose target, or back to straight in the dead zone.
  void RotateCar(float mouseDelta);
  /// Straightens the body (10 × dt) and the front wheels (5 × dt).
  void NormalizeRotation();
  /// Eases the front wheels toward a steering rotation (10 × dt).
  void WheelRotation(const glm::quat& target);
  /// Separation crash, four-ray wheel score, airborne flag, six-second off-road crash.
  void CheckOnGround();
  /// Spins every wheel about its x axis by −2 × speed degrees (once per physics step).
  void WheelMesh();
  /// Exhaust smoke on at low speed.
  void SmokeEffect();
  /// Engine pitch from the speed.
  void AudioEffect();
  /// Hides the skid marks (delayed call).
  void DisableSkids();
  /// Gravity back on for the body.
  void ResetGravity();

  // ---- events ----
  /// Crash: effects, then the ResetCar routine; nothing while a reset already runs.
  void CarCrashed();
  /// Routine: 1 s pause, carrier stops, 0.5 s, rewinds at 100 per second for 0.3 … 0.5 s and
  /// on while the spot is one the car cannot race from (ResetSpot.h), stops, body upright at
  /// (0, 1, 0), 0.1 s, handed back to the player.
  Routine ResetCar();
  /// Fires a 10 s boost, or asks for a rewarded refill when none is left.
  void NOS();
  /// Ends the boost (delayed call 10 s after NOS).
  void EndNos();
  /// Re-arms the car and shows the level-complete UI (delayed call 3 s after the finish).
  void NextLevel();
  /// Sets the parking spot (world position).
  void MoveTo(glm::vec3 p);
  /// Scene events' form: parks at the object's world position.
  void MoveTo(GameObject* spot);
  /// Wings open (0.2 s) or folded (1 s).
  void SetFlyingWings(bool setActive);
  /// Balloon inflated with time scale 0.3, or deflated with time scale 1.
  void SetFlyingBloon(bool setActive);

  void Start() override;
  void Update() override;
  void FixedUpdate() override;
  void OnTriggerEnter(Collider& other) override;
  void OnCollisionEnter(const Collision& collision) override;

  static void Reflect(TypeBuilder<PlayerMove>& t);

 private:
  void Steer();
  void FinishLine(GameObject& line);
  bool ResetSpotFits() const;
  void FinishStep();
  void ButtonRefill();
  Routine DestroyAfter(Ref<GameObject> obj, float seconds);

  // A failing physics step or frame of handling repeats at once: each is logged once
  // until it clears.
  LogOnce stepError_;
  LogOnce handlingError_;
};

/// Registers PlayerMove, Obstacle and CameraTrigger (and the physics, render and audio
/// types they use). Idempotent.
void RegisterPlayerTypes();

}  // namespace tl
