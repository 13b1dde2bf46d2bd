#pragma once
// Position, rotation and scale of a GameObject, local to its parent. World values
// are derived and cached; setting a world value computes the local one.
// Y is up, +Z forward, +X right; angles in degrees.
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <string_view>
#include <vector>

#include "engine/objects/Ref.h"

namespace tl {

class GameObject;

/// Rotation by x° about X, y° about Y and z° about Z, applied z, then x, then y.
glm::quat Euler(float x, float y, float z);
inline glm::quat Euler(const glm::vec3& e) { return Euler(e.x, e.y, e.z); }
/// The Euler angles of a rotation in the same order, each in [0, 360).
glm::vec3 EulerAngles(const glm::quat& q);
/// Normalised linear blend of two rotations, t clamped to 0…1.
glm::quat Lerp(const glm::quat& a, const glm::quat& b, float t);
/// Spherical blend of two rotations, t clamped to 0…1.
glm::quat Slerp(const glm::quat& a, const glm::quat& b, float t);

class Transform : public Object {
 public:
  explicit Transform(GameObject* owner) : gameObject_(owner) {}
  Transform(const Transform&) = delete;
  ~Transform() override;

  GameObject& gameObject() const { return *gameObject_; }

  /// Local values, relative to the parent.
  const glm::vec3& localPosition() const { return localPosition_; }
  const glm::quat& localRotation() const { return localRotation_; }
  const glm::vec3& localScale() const { return localScale_; }
  void SetLocalPosition(const glm::vec3& p);
  void SetLocalRotation(const glm::quat& q);
  void SetLocalScale(const glm::vec3& s);
  glm::vec3 localEulerAngles() const { return EulerAngles(localRotation_); }
  void SetLocalEulerAngles(const glm::vec3& e) { SetLocalRotation(Euler(e)); }

  /// World values.
  glm::vec3 position() const;
  glm::quat rotation() const;
  glm::vec3 lossyScale() const;
  void SetPosition(const glm::vec3& p);
  void SetRotation(const glm::quat& q);
  void SetPositionAndRotation(const glm::vec3& p, const glm::quat& q);
  glm::vec3 eulerAngles() const { return EulerAngles(rotation()); }
  void SetEulerAngles(const glm::vec3& e) { SetRotation(Euler(e)); }

  /// World directions of the local axes.
  glm::vec3 forward() const { return rotation() * glm::vec3(0, 0, 1); }
  glm::vec3 right() const { return rotation() * glm::vec3(1, 0, 0); }
  glm::vec3 up() const { return rotation() * glm::vec3(0, 1, 0); }

  const glm::mat4& localToWorldMatrix() const;
  glm::mat4 worldToLocalMatrix() const { return glm::inverse(localToWorldMatrix()); }
  glm::vec3 TransformPoint(const glm::vec3& p) const;
  glm::vec3 InverseTransformPoint(const glm::vec3& p) const;
  glm::vec3 TransformDirection(const glm::vec3& d) const { return rotation() * d; }
  glm::vec3 InverseTransformDirection(const glm::vec3& d) const { return glm::inverse(rotation()) * d; }

  /// Moves by a world offset.
  void Translate(const glm::vec3& worldOffset) { SetPosition(position() + worldOffset); }
  /// Rotates by Euler angles about the local axes.
  void Rotate(const glm::vec3& euler) { SetLocalRotation(localRotation_ * Euler(euler)); }
  /// Turns the forward axis towards a world point.
  void LookAt(const glm::vec3& worldPoint, const glm::vec3& worldUp = {0, 1, 0});

  /// Hierarchy.
  Transform* parent() const { return parent_; }
  Transform& root();
  /// Re-parents; keeps the world pose when keepWorldPose, else keeps the local values.
  void SetParent(Transform* parent, bool keepWorldPose = true);
  size_t childCount() const { return children_.size(); }
  /// The child at index; throws std::out_of_range for a bad index.
  Transform& GetChild(size_t index) const { return *children_.at(index); }
  const std::vector<Transform*>& children() const { return children_; }
  /// A descendant by a path of names ("Wheels/FrontLeft"), or nullptr.
  Transform* Find(std::string_view path) const;
  int GetSiblingIndex() const;
  void SetSiblingIndex(int index);
  bool IsChildOf(const Transform& ancestor) const;

  /// A stamp that grows whenever this transform's world pose may have changed
  /// (its own values or an ancestor's). Physics uses it to resync bodies.
  uint64_t changeStamp() const {
    // The newest mark on the way up: a move stamps the moved transform alone.
    uint64_t s = stamp_;
    for (const Transform* t = parent_; t; t = t->parent_) s = t->stamp_ > s ? t->stamp_ : s;
    return s;
  }
  /// The newest stamp of any transform: unchanged means nothing moved since it was read.
  static uint64_t latestChangeStamp();

  /// A slot the physics world keeps for this transform (0: none). While it is set, every
  /// change of the world pose queues the transform once on movedTracked().
  uint32_t trackSlot() const { return trackSlot_; }
  void SetTrackSlot(uint32_t slot);
  /// Tracked transforms whose world pose changed since ClearMovedTracked().
  static const std::vector<Transform*>& movedTracked();
  /// Whether this transform is on movedTracked() now.
  bool queuedAsMoved() const { return queued_; }
  static void ClearMovedTracked();

 private:
  void MarkDirty();
  void MarkBelow();
  void CountTracked(int delta);
  void UpdateWorld() const;

  GameObject* gameObject_;
  Transform* parent_ = nullptr;
  std::vector<Transform*> children_;
  glm::vec3 localPosition_{0.0f};
  glm::quat localRotation_{1, 0, 0, 0};
  glm::vec3 localScale_{1.0f};
  uint64_t stamp_ = 0;
  uint32_t trackSlot_ = 0;
  uint32_t trackedBelow_ = 0;  // tracked transforms in this subtree, itself included
  bool queued_ = false;        // on movedTracked()

  mutable bool dirty_ = true;
  mutable glm::mat4 world_{1.0f};
  mutable glm::quat worldRotation_{1, 0, 0, 0};
};

}  // namespace tl
