/*
 * Tracks the enabled cameras, picks the main one and converts points between screen, viewport and
 * world. Screen input is divided by the screen size into 0…1, scaled by the tangent of half the
 * field of view and the aspect into camera space, then turned and moved by the transform; the
 * world-to-screen path runs the same steps backwards. Enabling a camera lists it and makes sure
 * the per-frame camera system is installed. The look rotation here also serves virtual cameras.
 */
#include "engine/camera/Camera.h"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>

#include "engine/frame/Engine.h"
#include "engine/input/Input.h"
#include "engine/objects/GameObject.h"
#include "engine/scenes/Reflect.h"

namespace tl {
namespace {

// Kept in the order of enabling, which decides main()'s fallback. Entries may have gone empty, so
// readers check each one.
std::vector<Ref<Camera>>& Enabled() {
  static std::vector<Ref<Camera>> list;
  return list;
}

// At least 1 pixel each way, so the divisions by it stay finite: a 0×0 window counts as 1×1 with
// aspect 1.
glm::vec2 ScreenSize() { return {float(std::max(Screen::width, 1)), float(std::max(Screen::height, 1))}; }

}  // namespace

namespace detail {
// +Z along forward, +Y as close to up as it can be.
glm::quat CameraLookRotation(const glm::vec3& forward, const glm::vec3& up) {
  const float len = glm::length(forward);
  // Written as a negated test so that a NaN length, like a zero one, gives the identity rotation.
  if (!(len > 1e-6f)) return {1, 0, 0, 0};
  const glm::vec3 z = forward / len;
  glm::vec3 x = glm::cross(up, z);
  // Forward parallel to up leaves no usable cross product, so world +Z takes the place of up.
  // Looking straight up gives x = (-1, 0, 0) and y = (0, 0, 1).
  if (glm::length(x) < 1e-6f) x = glm::cross(glm::vec3(0, 0, 1), z);  // looking straight up or down
  if (glm::length(x) < 1e-6f) x = glm::vec3(1, 0, 0);
  x = glm::normalize(x);
  const glm::vec3 y = glm::cross(z, x);
  return glm::normalize(glm::quat_cast(glm::mat3(x, y, z)));
}
}  // namespace detail

namespace detail {
void InstallCameraSystem();
}

void Camera::OnEnable() {
  detail::InstallCameraSystem();
  Enabled().emplace_back(this);
}
namespace detail {
void ClearCameraList() { Enabled().clear(); }
}  // namespace detail
void Camera::OnDisable() {
  // Clears out entries whose camera is gone as well as this one.
  std::erase_if(Enabled(), [this](const Ref<Camera>& r) { return !r || r.get() == this; });
}

// The pointers are raw, so use them at once rather than keeping them across frames.
std::vector<Camera*> Camera::allCameras() {
  std::vector<Camera*> out;
  for (auto& r : Enabled())
    if (Camera* c = r.get(); c && c->isActiveAndEnabled()) out.push_back(c);
  return out;
}

Camera* Camera::main() {
  auto all = allCameras();
  for (Camera* c : all)
    if (c->gameObject().CompareTag("MainCamera")) return c;
  return all.empty() ? nullptr : all.front();
}

bool Camera::MainPointerRay(glm::vec2 screen, glm::vec3& origin, glm::vec3& direction) {
  const Camera* c = main();
  // Without a main camera, origin and direction are left as the caller set them.
  if (!c) return false;
  const Ray r = c->ScreenPointToRay(screen);
  origin = r.origin;
  direction = r.direction;
  return true;
}

float Camera::aspect() const {
  const glm::vec2 s = ScreenSize();
  return s.x / s.y;
}

// With a far plane of 1000, a cull distance of 200 gives 200, while 1500 and 0 both give 1000. A
// layer outside 0…31 gets the far plane.
float Camera::cullDistance(int layer) const {
  if (layer < 0 || layer >= LayerCount) return farClipPlane;
  const float d = cullDistances[size_t(layer)];
  return d > 0 ? std::min(d, farClipPlane) : farClipPlane;
}

bool Camera::Culls(int layer, float distance) const {
  // A layer outside 0…31 has no mask bit and is judged by distance alone. The shift is unsigned
  // because layer 31 uses the top bit.
  if (layer >= 0 && layer < LayerCount && !(cullingMask & (1u << unsigned(layer)))) return true;
  return distance > cullDistance(layer) || distance < 0;
}

glm::mat4 Camera::worldToCameraMatrix() const {
  // Our camera space is +Z forward (left-handed); OpenGL view space looks down −Z.
  const Transform& t = transform();
  // Built from position and rotation only, so the transform's scale does not distort the view. The
  // z flip comes after the inverse: a point 5 units ahead ends at z = -5.
  glm::mat4 pose = glm::translate(glm::mat4(1.0f), t.position()) * glm::mat4_cast(t.rotation());
  return glm::scale(glm::mat4(1.0f), glm::vec3(1, 1, -1)) * glm::inverse(pose);
}

glm::mat4 Camera::projectionMatrix() const {
  return glm::perspective(glm::radians(fieldOfView), aspect(), nearClipPlane, farClipPlane);
}

glm::vec3 Camera::ScreenToViewportPoint(const glm::vec3& s) const {
  const glm::vec2 size = ScreenSize();
  return {s.x / size.x, s.y / size.y, s.z};
}

glm::vec3 Camera::ViewportToScreenPoint(const glm::vec3& v) const {
  const glm::vec2 size = ScreenSize();
  return {v.x * size.x, v.y * size.y, v.z};
}

Ray Camera::ViewportPointToRay(const glm::vec2& v) const {
  const float tanHalf = std::tan(glm::radians(fieldOfView) * 0.5f);
  // The point on the plane one unit ahead. The viewport centre gives (0, 0, 1); at 60 degrees the
  // top edge gives y ≈ 0.577. Since z is 1, multiplying by nearClipPlane below lands exactly on
  // the near plane.
  const glm::vec3 local((v.x * 2 - 1) * tanHalf * aspect(), (v.y * 2 - 1) * tanHalf, 1.0f);
  const Transform& t = transform();
  Ray r;
  r.direction = glm::normalize(t.rotation() * local);
  r.origin = t.position() + t.rotation() * (local * nearClipPlane);
  return r;
}

Ray Camera::ScreenPointToRay(const glm::vec2& s) const {
  return ViewportPointToRay(glm::vec2(ScreenToViewportPoint(glm::vec3(s, 0))));
}

glm::vec3 Camera::WorldToViewportPoint(const glm::vec3& w) const {
  const Transform& t = transform();
  const glm::vec3 local = glm::inverse(t.rotation()) * (w - t.position());
  const float tanHalf = std::tan(glm::radians(fieldOfView) * 0.5f);
  const float z = local.z;
  // Guards only the division against a depth near 0; the returned z is the real one. Behind the
  // camera the negative depth mirrors x and y, so check z before using them.
  const float dz = std::abs(z) > 1e-6f ? z : 1e-6f;
  return {0.5f + 0.5f * local.x / (dz * tanHalf * aspect()), 0.5f + 0.5f * local.y / (dz * tanHalf), z};
}

glm::vec3 Camera::WorldToScreenPoint(const glm::vec3& w) const {
  return ViewportToScreenPoint(WorldToViewportPoint(w));
}

glm::vec3 Camera::ScreenToWorldPoint(const glm::vec3& s) const {
  const glm::vec3 v = ScreenToViewportPoint(s);
  const float tanHalf = std::tan(glm::radians(fieldOfView) * 0.5f);
  // Here s.z is depth along the camera's forward axis, not length along the ray, so pixels with
  // equal z lie on one plane. A z of 0 gives the camera's own position.
  const glm::vec3 local((v.x * 2 - 1) * tanHalf * aspect() * s.z, (v.y * 2 - 1) * tanHalf * s.z, s.z);
  return transform().position() + transform().rotation() * local;
}

void Camera::Reflect(TypeBuilder<Camera>& t) {
  t.Field("fieldOfView", &Camera::fieldOfView)
      .Field("nearClipPlane", &Camera::nearClipPlane)
      .Field("farClipPlane", &Camera::farClipPlane)
      .Field("cullDistances", &Camera::cullDistances)
      .Field("cullingMask", &Camera::cullingMask)
      .Field("backgroundColor", &Camera::backgroundColor)
      .Field("depth", &Camera::depth);
}

}  // namespace tl
