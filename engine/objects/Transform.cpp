#include "engine/objects/Transform.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/objects/GameObject.h"

namespace tl {
namespace {
uint64_t g_stamp = 0;
std::vector<Transform*> g_moved;  // tracked transforms moved since the physics world last looked

float Wrap360(float deg) {
  float r = std::fmod(deg, 360.0f);
  if (r < 0) r += 360.0f;
  if (r >= 360.0f) r -= 360.0f;
  // Snap tiny values so that 359.99999 reads as 0.
  if (r > 359.9999f) r = 0.0f;
  return r;
}
}  // namespace

uint64_t Transform::latestChangeStamp() { return g_stamp; }

const std::vector<Transform*>& Transform::movedTracked() { return g_moved; }

void Transform::ClearMovedTracked() {
  for (Transform* t : g_moved) t->queued_ = false;
  g_moved.clear();  // keeps its capacity: no allocation in steady state
}

void Transform::SetTrackSlot(uint32_t slot) {
  if (bool(slot) != bool(trackSlot_)) CountTracked(slot ? 1 : -1);
  trackSlot_ = slot;
}

void Transform::CountTracked(int delta) {
  for (Transform* t = this; t; t = t->parent_) t->trackedBelow_ = uint32_t(int(t->trackedBelow_) + delta);
}

glm::quat Euler(float x, float y, float z) {
  // y, then x, then z. A zero angle's turn is the identity and most calls have two (a wheel
  // spins about x alone), so their products are left out: the same numbers but for the
  // sign of a zero.
  glm::quat q(1, 0, 0, 0);
  bool turned = false;
  auto turn = [&](float degrees, const glm::vec3& axis) {
    if (degrees == 0) return;
    const glm::quat t = glm::angleAxis(glm::radians(degrees), axis);
    q = turned ? q * t : t;
    turned = true;
  };
  turn(y, {0, 1, 0});
  turn(x, {1, 0, 0});
  turn(z, {0, 0, 1});
  return q;
}

glm::vec3 EulerAngles(const glm::quat& q) {
  const glm::mat3 m = glm::mat3_cast(glm::normalize(q));  // m[col][row]
  const float sx = std::clamp(-m[2][1], -1.0f, 1.0f);
  float x = std::asin(sx);
  float y, z;
  if (std::abs(sx) < 0.99999f) {
    y = std::atan2(m[2][0], m[2][2]);
    z = std::atan2(m[0][1], m[1][1]);
  } else {  // looking straight up or down: put all yaw into y
    y = std::atan2(-m[0][2], m[0][0]);
    z = 0.0f;
  }
  return {Wrap360(glm::degrees(x)), Wrap360(glm::degrees(y)), Wrap360(glm::degrees(z))};
}

glm::quat Lerp(const glm::quat& a, const glm::quat& b, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  glm::quat bb = glm::dot(a, b) < 0 ? -b : b;
  glm::quat r(a.w + (bb.w - a.w) * t, a.x + (bb.x - a.x) * t, a.y + (bb.y - a.y) * t, a.z + (bb.z - a.z) * t);
  return glm::normalize(r);
}

glm::quat Slerp(const glm::quat& a, const glm::quat& b, float t) {
  return glm::slerp(a, b, std::clamp(t, 0.0f, 1.0f));
}

Transform::~Transform() {
  if (queued_) std::erase(g_moved, this);
  if (parent_) {
    if (trackedBelow_) parent_->CountTracked(-int(trackedBelow_));
    std::erase(parent_->children_, this);
  }
  for (Transform* c : children_) c->parent_ = nullptr;
}

void Transform::MarkDirty() {
  stamp_ = ++g_stamp;  // descendants read it through changeStamp()
  MarkBelow();
}

void Transform::MarkBelow() {
  dirty_ = true;
  if (trackSlot_ && !queued_) {
    queued_ = true;
    g_moved.push_back(this);
  }
  // A dirty transform has only dirty descendants (cleaning one cleans its ancestors), so
  // only subtrees that hold a clean or a tracked transform need the walk.
  for (Transform* c : children_)
    if (!c->dirty_ || c->trackedBelow_) c->MarkBelow();
}

void Transform::UpdateWorld() const {
  if (!dirty_) return;
  // Translation * rotation * scale, written out: the numbers of the two matrix products
  // (up to the sign of a zero) for a fraction of their work.
  const glm::mat3 r = glm::mat3_cast(localRotation_);
  const glm::mat4 local(glm::vec4(r[0] * localScale_.x, 0), glm::vec4(r[1] * localScale_.y, 0),
                        glm::vec4(r[2] * localScale_.z, 0), glm::vec4(localPosition_, 1));
  if (parent_) {
    world_ = parent_->localToWorldMatrix() * local;
    worldRotation_ = glm::normalize(parent_->rotation() * localRotation_);
  } else {
    world_ = local;
    worldRotation_ = localRotation_;
  }
  dirty_ = false;
}

void Transform::SetLocalPosition(const glm::vec3& p) {
  localPosition_ = p;
  MarkDirty();
}
void Transform::SetLocalRotation(const glm::quat& q) {
  localRotation_ = glm::normalize(q);
  MarkDirty();
}
void Transform::SetLocalScale(const glm::vec3& s) {
  localScale_ = s;
  MarkDirty();
}

const glm::mat4& Transform::localToWorldMatrix() const {
  UpdateWorld();
  return world_;
}
glm::vec3 Transform::position() const { return glm::vec3(localToWorldMatrix()[3]); }
glm::quat Transform::rotation() const {
  UpdateWorld();
  return worldRotation_;
}
glm::vec3 Transform::lossyScale() const {
  const glm::mat4& m = localToWorldMatrix();
  return {glm::length(glm::vec3(m[0])), glm::length(glm::vec3(m[1])), glm::length(glm::vec3(m[2]))};
}

void Transform::SetPosition(const glm::vec3& p) {
  localPosition_ = parent_ ? glm::vec3(glm::inverse(parent_->localToWorldMatrix()) * glm::vec4(p, 1.0f)) : p;
  MarkDirty();
}
void Transform::SetRotation(const glm::quat& q) {
  localRotation_ = glm::normalize(parent_ ? glm::inverse(parent_->rotation()) * q : q);
  MarkDirty();
}
void Transform::SetPositionAndRotation(const glm::vec3& p, const glm::quat& q) {
  // Both from the parent's pose, which neither changes: one mark for the two.
  localPosition_ = parent_ ? glm::vec3(glm::inverse(parent_->localToWorldMatrix()) * glm::vec4(p, 1.0f)) : p;
  localRotation_ = glm::normalize(parent_ ? glm::inverse(parent_->rotation()) * q : q);
  MarkDirty();
}

glm::vec3 Transform::TransformPoint(const glm::vec3& p) const {
  return glm::vec3(localToWorldMatrix() * glm::vec4(p, 1.0f));
}
glm::vec3 Transform::InverseTransformPoint(const glm::vec3& p) const {
  return glm::vec3(glm::inverse(localToWorldMatrix()) * glm::vec4(p, 1.0f));
}

void Transform::LookAt(const glm::vec3& worldPoint, const glm::vec3& worldUp) {
  glm::vec3 dir = worldPoint - position();
  if (glm::length(dir) < 1e-6f) return;
  dir = glm::normalize(dir);
  glm::vec3 up = std::abs(glm::dot(dir, glm::normalize(worldUp))) > 0.9999f ? glm::vec3(0, 0, 1) : worldUp;
  glm::vec3 right = glm::normalize(glm::cross(up, dir));
  glm::vec3 realUp = glm::cross(dir, right);
  SetRotation(glm::quat_cast(glm::mat3(right, realUp, dir)));
}

Transform& Transform::root() {
  Transform* t = this;
  while (t->parent_) t = t->parent_;
  return *t;
}

void Transform::SetParent(Transform* parent, bool keepWorldPose) {
  if (parent == parent_) return;
  if (parent && (parent == this || parent->IsChildOf(*this))) return;  // would make a cycle
  glm::vec3 wp{};
  glm::quat wr{};
  glm::vec3 ws{};
  if (keepWorldPose) {
    wp = position();
    wr = rotation();
    ws = lossyScale();
  }
  // An object set loose stays in the scene its root belonged to, so it goes with that scene.
  const int scene = gameObject_->sceneId();
  if (parent_) {
    if (trackedBelow_) parent_->CountTracked(-int(trackedBelow_));
    std::erase(parent_->children_, this);
  }
  parent_ = parent;
  if (parent_) {
    parent_->children_.push_back(this);
    if (trackedBelow_) parent_->CountTracked(int(trackedBelow_));
  }
  if (!gameObject_->isTemplate()) {
    const int now = parent_ ? parent_->gameObject().sceneId() : scene;
    if (now >= 0) gameObject_->sceneId_ = now;
  }
  if (keepWorldPose) {
    glm::vec3 ps = parent_ ? parent_->lossyScale() : glm::vec3(1.0f);
    localScale_ = ws / glm::max(ps, glm::vec3(1e-6f));
    dirty_ = true;
    SetRotation(wr);
    SetPosition(wp);
  } else {
    MarkDirty();
  }
  gameObject_->OnParentChanged();
}

Transform* Transform::Find(std::string_view path) const {
  const Transform* t = this;
  while (!path.empty()) {
    size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    const Transform* next = nullptr;
    for (Transform* c : t->children_)
      if (c->gameObject().name == part) {
        next = c;
        break;
      }
    if (!next) return nullptr;
    t = next;
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
  }
  return const_cast<Transform*>(t);
}

int Transform::GetSiblingIndex() const {
  if (!parent_) return 0;
  auto& v = parent_->children_;
  return int(std::find(v.begin(), v.end(), this) - v.begin());
}

void Transform::SetSiblingIndex(int index) {
  if (!parent_) return;
  auto& v = parent_->children_;
  std::erase(v, this);
  index = std::clamp(index, 0, int(v.size()));
  v.insert(v.begin() + index, this);
}

bool Transform::IsChildOf(const Transform& ancestor) const {
  for (const Transform* t = this; t; t = t->parent_)
    if (t == &ancestor) return true;
  return false;
}

}  // namespace tl
