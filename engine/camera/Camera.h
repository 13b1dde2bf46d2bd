#pragma once
// Cameras: the lens (field of view, clip planes, per-layer cull distances) and the
// conversions between screen, viewport and world that picking and UI need.
// A camera looks along its transform's +Z with +Y up; the screen has its origin at
// the bottom-left, in pixels of Screen::width × Screen::height.
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <array>
#include <vector>

#include "engine/objects/Component.h"

namespace tl {

template <typename T>
class TypeBuilder;

/// A half-line in world space; direction is unit length.
struct Ray {
  glm::vec3 origin{0.0f};
  glm::vec3 direction{0, 0, 1};
  /// The point `distance` world units along the ray.
  glm::vec3 GetPoint(float distance) const { return origin + direction * distance; }
};

class Camera : public Component {
 public:
  static constexpr int LayerCount = 32;

  float fieldOfView = 60;      // vertical, degrees
  float nearClipPlane = 0.3f;  // world units
  float farClipPlane = 1000;   // world units
  /// Per-layer drawing distance in world units; 0 means the far plane.
  std::array<float, LayerCount> cullDistances{};
  int cullingMask = -1;  // bit per layer that the camera draws
  glm::vec4 backgroundColor{0.19f, 0.3f, 0.47f, 1};
  float depth = 0;  // cameras draw in increasing depth

  /// The tagged "MainCamera" camera that is active and enabled, else the first
  /// active camera, else nullptr.
  static Camera* main();
  /// Every active and enabled camera, in the order they were enabled.
  static std::vector<Camera*> allCameras();
  /// The main camera's ray through a screen pixel, in the shape pointer picking takes
  /// (Physics::SetPointerRay(&Camera::MainPointerRay)); false when there is no main camera.
  static bool MainPointerRay(glm::vec2 screen, glm::vec3& origin, glm::vec3& direction);

  /// Width over height of the screen.
  float aspect() const;
  /// Drawing distance of a layer (0…31) in world units: its cull distance, or the far plane when that is 0 or
  /// farther.
  float cullDistance(int layer) const;
  /// Whether an object on `layer` at `distance` world units in front of the camera is not drawn.
  bool Culls(int layer, float distance) const;

  /// World to view space (view space looks down −Z, as OpenGL expects).
  glm::mat4 worldToCameraMatrix() const;
  /// Perspective projection for the screen's aspect.
  glm::mat4 projectionMatrix() const;

  /// Screen pixels (x, y, z kept) to viewport coordinates 0…1 (x, y, z kept).
  glm::vec3 ScreenToViewportPoint(const glm::vec3& screen) const;
  /// Viewport coordinates 0…1 to screen pixels (z kept).
  glm::vec3 ViewportToScreenPoint(const glm::vec3& viewport) const;
  /// The ray from the near plane through a screen pixel, for picking.
  Ray ScreenPointToRay(const glm::vec2& screen) const;
  Ray ViewportPointToRay(const glm::vec2& viewport) const;
  /// A world point to screen pixels; z is its distance in front of the camera (negative: behind).
  glm::vec3 WorldToScreenPoint(const glm::vec3& world) const;
  glm::vec3 WorldToViewportPoint(const glm::vec3& world) const;
  /// A screen pixel at z world units in front of the camera to a world point.
  glm::vec3 ScreenToWorldPoint(const glm::vec3& screen) const;

  void OnEnable() override;
  void OnDisable() override;

  static void Reflect(TypeBuilder<Camera>& t);
};

/// Registers Camera, VirtualCamera and CameraBrain with the scene loader (idempotent).
void RegisterCameraTypes();

}  // namespace tl
