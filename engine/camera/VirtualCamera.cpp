/*
 * Each frame, after every LateUpdate, this works out the pose of each active shot and then moves
 * the real camera to the winning one. CameraSystem::Run updates the shots first and the brains
 * second, because a brain reads the pose and lens its shot has just stored. Shots and brains add
 * themselves to two shared lists on Awake, and a shared counter stamps each showing so that the
 * latest wins among equal priorities. A brain keeps its own blend state and re-reads the live shot
 * every frame, so a blend chases a moving target.
 */
#include "engine/camera/VirtualCamera.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/frame/Engine.h"
#include "engine/objects/GameObject.h"
#include "engine/scenes/Reflect.h"
#include "engine/time/Time.h"

TL_ENUM_NAMES(tl::FollowSpace, "world", "target", "targetYaw");

namespace tl {

namespace detail {
void ClearCameraList();
glm::quat CameraLookRotation(const glm::vec3& forward, const glm::vec3& up);
}  // namespace detail

namespace {

// Entries can refer to objects already gone until the next Run prunes them, so readers outside Run
// must test each one for null.
std::vector<Ref<VirtualCamera>>& VirtualCameras() {
  static std::vector<Ref<VirtualCamera>> list;
  return list;
}
std::vector<Ref<CameraBrain>>& Brains() {
  static std::vector<Ref<CameraBrain>> list;
  return list;
}
uint64_t g_shownCounter = 0;

// Fraction of the gap closed in dt when ~95% is closed in `seconds`.
float Follow(float dt, float seconds) {
  // A damping of 0 closes the whole gap at once, and dt 0 closes none of it. With seconds 0.3, a
  // dt of 0.1 closes 1 − e^−1, about 63%, and a dt of 0.3 closes about 95%, however the time is
  // split into frames.
  if (seconds <= 0 || dt < 0) return 1;
  return 1 - std::exp(-3.0f * dt / seconds);
}

// Flattening the forward vector before building the rotation drops pitch and roll and keeps the
// heading.
glm::quat YawOf(const glm::quat& q) {
  glm::vec3 f = q * glm::vec3(0, 0, 1);
  f.y = 0;
  return detail::CameraLookRotation(f, {0, 1, 0});
}

// Eases in and out with no slope at either end: 0.25 gives 0.156, 0.5 gives 0.5. The input must
// already be clamped to 0…1.
float Smooth(float t) { return t * t * (3 - 2 * t); }

}  // namespace

struct CameraSystem {
  static void Run() {
    const float dt = Time::deltaTime();
    auto& vcams = VirtualCameras();
    std::erase_if(vcams, [](const Ref<VirtualCamera>& r) { return !r; });
    // Snapshots (a camera's update may enable or disable others), kept between frames.
    static std::vector<VirtualCamera*> live;
    live.clear();
    for (auto& r : vcams)
      if (VirtualCamera* v = r.get(); v && v->isActiveAndEnabled()) live.push_back(v);
    for (VirtualCamera* v : live) v->UpdateState(dt);
    auto& brains = Brains();
    std::erase_if(brains, [](const Ref<CameraBrain>& r) { return !r; });
    static std::vector<CameraBrain*> active;
    active.clear();
    for (auto& r : brains)
      if (CameraBrain* b = r.get(); b && b->isActiveAndEnabled()) active.push_back(b);
    for (CameraBrain* b : active) b->Place(dt, Time::unscaledDeltaTime());
  }
};

namespace detail {
// Reached from both Awakes and from type registration, whichever comes first. The flag outlives an
// engine reset, and so do the system and the reset hook it guards, so neither is added twice.
void InstallCameraSystem() {
  static bool done = false;
  if (done) return;
  done = true;
  Engine::AddSystem(Stage::AfterLateUpdate, "camera brain", [] { CameraSystem::Run(); });
  Engine::OnReset([] {
    VirtualCameras().clear();
    Brains().clear();
    detail::ClearCameraList();
    g_shownCounter = 0;
  });
}
}  // namespace detail

// ---- virtual camera ----------------------------------------------------------------

void VirtualCamera::Awake() {
  detail::InstallCameraSystem();
  VirtualCameras().emplace_back(this);
}

void VirtualCamera::OnEnable() {
  rt_.shownStamp = ++g_shownCounter;
  rt_.valid = false;  // a shot that comes back starts at its target, not where it was left
}

void VirtualCamera::OnDisable() {}

void VirtualCamera::Prioritize() { rt_.shownStamp = ++g_shownCounter; }

// Reports what the brains chose when they last ran, so a shot enabled a moment ago still reads
// false here although Current() may already return it.
bool VirtualCamera::isLive() const {
  for (auto& r : Brains())
    if (CameraBrain* b = r.get(); b && b->isActiveAndEnabled() && b->liveCamera() == this) return true;
  return false;
}

// With priority 10 stamped 3, priority 10 stamped 5 and priority 5 stamped 9, the second wins: the
// stamp counts only between equal priorities.
VirtualCamera* VirtualCamera::Current() {
  VirtualCamera* best = nullptr;
  for (auto& r : VirtualCameras()) {
    VirtualCamera* v = r.get();
    if (!v || !v->isActiveAndEnabled()) continue;
    if (!best || v->priority > best->priority ||
        (v->priority == best->priority && v->rt_.shownStamp > best->rt_.shownStamp))
      best = v;
  }
  return best;
}

float VirtualCamera::FollowGain::Of(float stepDt, float damping) {
  if (stepDt != dt || damping != seconds) {  // a NaN never matches, so it is worked out each time
    dt = stepDt;
    seconds = damping;
    gain = Follow(stepDt, damping);
  }
  return gain;
}

// The order matters: the damped position comes first, and both the aim and the zoom are measured
// from it, so the shot faces its target from where it really stands. A shot not yet valid takes
// its place and aim undamped.
void VirtualCamera::UpdateState(float dt) {
  Transform& self = transform();
  // Its own pose is read only where no target stands in for it (it moved last frame, so
  // reading it means bringing its matrix up to date).
  glm::vec3 place;
  if (Transform* f = follow.get()) {
    // With the default offset (0, 2, −6) and a target heading along +X, TargetYaw puts the camera
    // at (−6, 2, 0) from it, still behind and above.
    glm::vec3 offset = followOffset;
    if (followSpace == FollowSpace::Target)
      offset = f->rotation() * offset;
    else if (followSpace == FollowSpace::TargetYaw)
      offset = YawOf(f->rotation()) * offset;
    place = f->position() + offset;
  } else {
    place = self.position();
  }
  const bool snap = !rt_.valid;
  rt_.position = snap ? place : glm::mix(rt_.position, place, rt_.follow.Of(dt, damping));

  glm::quat aim;
  bool aimed = false;
  if (Transform* l = lookAt.get()) {
    const glm::vec3 dir = l->position() + lookAtOffset - rt_.position;
    // Too close to the target there is no usable direction, so the aim falls back to the object's
    // own rotation below.
    if (glm::length(dir) > 1e-5f) {
      aim = detail::CameraLookRotation(dir, {0, 1, 0});
      aimed = true;
    }
  }
  rt_.fieldOfView = FieldOfViewFrom(rt_.position);
  if (!aimed) aim = self.rotation();
  rt_.rotation = snap ? aim : Slerp(rt_.rotation, aim, rt_.aim.Of(dt, lookAtDamping));
  rt_.valid = true;
  // With no target the transform is left alone, since it holds the very pose the shot is damping
  // towards.
  if (follow || lookAt) self.SetPositionAndRotation(rt_.position, rt_.rotation);
}

// Solves for the angle at which frameSize fills the view height. For frameSize 4, limits 20 and
// 60: 10 units away gives 22.6°, 20 away gives 11.4° raised to 20°, and 2 away gives 90° cut to
// 60°. The inner min keeps the lower limit from passing the upper one, which std::clamp requires.
float VirtualCamera::FieldOfViewFrom(const glm::vec3& eye) const {
  const Transform* l = lookAt.get();
  if (frameSize <= 0 || !l) return fieldOfView;
  const float widest = fieldOfView > 0 ? fieldOfView : 60.0f;
  const float away = std::max(glm::length(l->position() + lookAtOffset - eye), 1e-3f);
  const float fits = glm::degrees(2 * std::atan(frameSize * 0.5f / away));
  return std::clamp(fits, std::min(minFieldOfView, widest), widest);
}

void VirtualCamera::Reflect(TypeBuilder<VirtualCamera>& t) {
  t.Field("follow", &VirtualCamera::follow)
      .Field("lookAt", &VirtualCamera::lookAt)
      .Field("followOffset", &VirtualCamera::followOffset)
      .Field("followSpace", &VirtualCamera::followSpace)
      .Field("damping", &VirtualCamera::damping)
      .Field("lookAtOffset", &VirtualCamera::lookAtOffset)
      .Field("lookAtDamping", &VirtualCamera::lookAtDamping)
      .Field("priority", &VirtualCamera::priority)
      .Field("fieldOfView", &VirtualCamera::fieldOfView)
      .Field("frameSize", &VirtualCamera::frameSize)
      .Field("minFieldOfView", &VirtualCamera::minFieldOfView)
      .Op("Prioritize", &VirtualCamera::Prioritize);
}

// ---- brain ------------------------------------------------------------------------

void CameraBrain::Awake() {
  detail::InstallCameraSystem();
  Brains().emplace_back(this);
}

float CameraBrain::blendProgress() const {
  if (!rt_.blending) return rt_.live ? 1.0f : 0.0f;
  return blendTime > 0 ? std::clamp(rt_.blendElapsed / blendTime, 0.0f, 1.0f) : 1.0f;
}

void CameraBrain::Place(float scaledDt, float unscaledDt) {
  const float dt = ignoreTimeScale ? unscaledDt : scaledDt;
  Transform& t = transform();
  Camera* cam = GetComponent<Camera>();
  VirtualCamera* next = VirtualCamera::Current();
  // Taken once, before the brain first writes to the camera; taken later, it could pick up the
  // zoom of some earlier shot.
  if (rt_.lensFov < 0) rt_.lensFov = cam ? cam->fieldOfView : 60;
  if (next != rt_.live.get()) {
    // Hand over from wherever the camera is now, so a switch mid-blend stays smooth.
    rt_.blending = rt_.hadLive && next && blendTime > 0 && !rt_.cutNext;
    // Any change of live shot uses up the cut request, even a change to none.
    rt_.cutNext = false;
    rt_.blendElapsed = 0;
    rt_.fromPosition = t.position();
    rt_.fromRotation = t.rotation();
    rt_.fromFov = cam ? cam->fieldOfView : 60;
    rt_.live = next;
    if (next) rt_.hadLive = true;
  }
  VirtualCamera* v = rt_.live.get();
  // With no shot the camera stays where it was left. hadLive remains set, so the next shot can
  // blend from there.
  if (!v) return;
  glm::vec3 pos = v->statePosition();
  glm::quat rot = v->stateRotation();
  float fov = v->stateFieldOfView() > 0 ? v->stateFieldOfView() : rt_.lensFov;
  if (rt_.blending) {
    rt_.blendElapsed += dt;
    const float s = Smooth(std::clamp(rt_.blendElapsed / blendTime, 0.0f, 1.0f));
    pos = glm::mix(rt_.fromPosition, pos, s);
    rot = Slerp(rt_.fromRotation, rot, s);
    // A zooming shot zooms for where the blend has the lens, not where the shot stands.
    if (v->frameSize > 0) {
      const float at = v->FieldOfViewFrom(pos);
      fov = at > 0 ? at : rt_.lensFov;
    }
    // Between two shots of the same target the mixed place need not face it: face it.
    if (const Transform* l = v->lookAt.get()) {
      const glm::vec3 dir = l->position() + v->lookAtOffset - pos;
      // The turn runs ahead of the move: at s 0.1 it is 40% done, and from s 0.25 on the camera
      // fully faces the target. It starts from nothing, so the first frames do not jerk.
      if (glm::length(dir) > 1e-3f)
        rot = Slerp(rot, detail::CameraLookRotation(dir, {0, 1, 0}), std::min(1.0f, 4 * s));
    }
    fov = rt_.fromFov + (fov - rt_.fromFov) * s;
    // By now s is 1, so place and lens already equal the shot's own.
    if (rt_.blendElapsed >= blendTime) rt_.blending = false;
  }
  t.SetPositionAndRotation(pos, rot);
  if (cam) cam->fieldOfView = fov;
}

void CameraBrain::Reflect(TypeBuilder<CameraBrain>& t) {
  t.Field("blendTime", &CameraBrain::blendTime).Field("ignoreTimeScale", &CameraBrain::ignoreTimeScale);
}

void RegisterCameraTypes() {
  RegisterOnce([] {
    detail::InstallCameraSystem();
    Register<Camera>("Camera");
    Register<VirtualCamera>("VirtualCamera");
    Register<CameraBrain>("CameraBrain");
  });
}

}  // namespace tl
