#pragma once
// Virtual cameras and the brain that follows them. A virtual camera is a shot: a
// place (its own, or a follow target plus an offset) and an aim (its own rotation,
// or a look-at target), each with damping. It is live while its object is shown;
// the brain on the main camera makes the highest-priority, most recently shown
// active virtual camera live and blends the real camera to it over blendTime, aimed
// all the way at the live shot's look-at target so a blend never loses it.
// Virtual cameras and brains update after every LateUpdate.
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/camera/Camera.h"
#include "engine/objects/FreshOnCopy.h"
#include "engine/objects/Transform.h"

namespace tl {

/// How a virtual camera's followOffset is turned: not at all, by the follow target's
/// whole rotation, or by its heading (yaw) only.
enum class FollowSpace { World, Target, TargetYaw };

class VirtualCamera : public Component {
 public:
  Ref<Transform> follow;                             // none: the camera stays where its object is
  Ref<Transform> lookAt;                             // none: the camera keeps its object's rotation
  glm::vec3 followOffset{0, 2, -6};                  // world units, turned by followSpace
  FollowSpace followSpace = FollowSpace::TargetYaw;  // bumps and rolls of the target do not shake the shot
  float damping = 0.3f;        // seconds to close ~95% of the gap to the follow place; 0 snaps
  glm::vec3 lookAtOffset{0};   // world units added to the look-at target's position
  float lookAtDamping = 0.1f;  // seconds to close ~95% of the turn to the aim; 0 snaps
  int priority = 10;           // higher wins; equal priorities: most recently shown wins
  float fieldOfView = 0;       // degrees; 0 keeps the real camera's own
  // World units around the look-at target that the shot keeps filling its height, by narrowing
  // its field of view as the target goes away (down to minFieldOfView); 0 does not zoom.
  float frameSize = 0;
  float minFieldOfView = 20;  // degrees

  /// This shot's camera pose as of the last update.
  const glm::vec3& statePosition() const { return rt_.position; }
  const glm::quat& stateRotation() const { return rt_.rotation; }
  /// Its field of view as of the last update, degrees; 0 keeps the real camera's.
  float stateFieldOfView() const { return rt_.fieldOfView; }
  /// The field of view it would have from `eye` (its zoom on the look-at target), degrees; 0
  /// keeps the real camera's.
  float FieldOfViewFrom(const glm::vec3& eye) const;
  /// Whether this camera is live on some brain.
  bool isLive() const;
  /// Counts as shown now: wins over equal priorities shown earlier.
  void Prioritize();
  /// Jumps to the target place and aim on the next update, without damping.
  void SnapNext() { rt_.valid = false; }

  /// The virtual camera that would be live now (nullptr when none is active).
  static VirtualCamera* Current();

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  static void Reflect(TypeBuilder<VirtualCamera>& t);

 private:
  friend class CameraBrain;
  friend struct CameraSystem;
  void UpdateState(float dt);
  /// The fraction of the gap closed in dt seconds, kept for the last dt and damping: both
  /// stay the same frame after frame, and the exponential is not worked out again.
  struct FollowGain {
    float dt = -1, seconds = 0, gain = 1;
    float Of(float dt, float seconds);
  };
  struct Runtime {
    glm::vec3 position{0.0f};
    glm::quat rotation{1, 0, 0, 0};
    float fieldOfView = 0;
    bool valid = false;
    uint64_t shownStamp = 0;
    FollowGain follow, aim;
  };
  FreshOnCopy<Runtime> rt_;
};

/// On the main camera: places its transform (and its Camera's field of view) at the live shot.
class CameraBrain : public Component {
 public:
  float blendTime = 0.5f;        // seconds of a hand-over between shots; 0 cuts
  bool ignoreTimeScale = false;  // blend in real time instead of game time

  /// The live virtual camera, or nullptr.
  VirtualCamera* liveCamera() const { return rt_.live.get(); }
  /// Whether a hand-over is under way, and how far (0…1).
  bool isBlending() const { return rt_.blending; }
  float blendProgress() const;
  /// The next hand-over between shots is a cut, whatever blendTime says (a shot that starts
  /// somewhere else altogether, like a car put back after a crash).
  void CutNext() { rt_.cutNext = true; }

  void Awake() override;
  static void Reflect(TypeBuilder<CameraBrain>& t);

 private:
  friend struct CameraSystem;
  void Place(float scaledDt, float unscaledDt);
  struct Runtime {
    Ref<VirtualCamera> live;
    bool hadLive = false;
    bool blending = false;
    bool cutNext = false;
    float blendElapsed = 0;
    glm::vec3 fromPosition{0.0f};
    glm::quat fromRotation{1, 0, 0, 0};
    float fromFov = 60;
    float lensFov = -1;  // the real camera's own field of view, for shots that keep it
  };
  FreshOnCopy<Runtime> rt_;
};

}  // namespace tl
