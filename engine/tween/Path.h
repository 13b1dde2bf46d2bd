#pragma once
// Curves through points, sampled and measured by arc length, for path tweens.
// A path is built once (at a tween's initialisation) and evaluated every update
// without allocating.
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cstdint>
#include <span>
#include <vector>

namespace tl {

/// How the points are joined.
enum class PathType {
  Linear,       // straight segments
  CatmullRom,   // a smooth curve through every point
  CubicBezier,  // anchor, handle, handle, anchor, …: the curve passes through the anchors only
};

/// How a path tween turns its target along the path.
enum class PathMode {
  None,      // leaves the rotation alone
  Full3D,    // +Z faces the way ahead, +Y as close to world up as it can be
  TopDown,   // turns about Y only (the way ahead flattened onto the XZ plane)
  SideView,  // turns about Z only, +X along the way ahead in the XY plane
};

/// Axes a path tween leaves alone; bits x = 1, y = 2, z = 4.
enum class AxisLock : uint8_t { None = 0, X = 1, Y = 2, XY = 3, Z = 4, XZ = 5, YZ = 6, XYZ = 7 };
inline bool Locks(AxisLock l, int axis) { return (uint8_t(l) >> axis) & 1u; }

/// Settings of a path tween (see Tween::FollowPath).
struct PathOptions {
  PathType type = PathType::CatmullRom;
  PathMode mode = PathMode::Full3D;
  bool local = false;       // move the local position (and rotation) instead of the world one
  bool closeLoop = false;   // join the last point back to the first
  float lookAhead = 0.01f;  // fraction of the path ahead the target faces (at least 0.0001)
  AxisLock lockPosition = AxisLock::None;
  AxisLock lockRotation = AxisLock::None;
  int resolution = 10;  // samples per segment
};

/// A sampled curve. Positions are looked up by arc length along the samples.
class Path {
 public:
  /// Rebuilds from points (at least one); reuses the storage it already has.
  void Build(std::span<const glm::vec3> points, PathType type, bool closeLoop, int resolution = 10);
  /// Prepends a straight lead-in segment from `start` (used by tweens that start off the path).
  void BuildFrom(const glm::vec3& start, std::span<const glm::vec3> points, PathType type, bool closeLoop,
                 int resolution = 10);

  /// Length of the sampled curve, path units.
  float length() const { return length_; }
  /// Points the curve passes through, in order; a closed path ends on an extra one (its start).
  int waypointCount() const { return int(waypointArc_.size()); }
  /// Arc length at which the curve passes waypoint i.
  float waypointArc(int i) const { return waypointArc_[size_t(i)]; }
  bool closed() const { return closed_; }

  /// Position at arc length s (clamped to 0…length; wrapped when closed). `hint` speeds up
  /// nearby lookups: pass the same int for a sequence of calls.
  glm::vec3 PositionAt(float s, int& hint) const;
  glm::vec3 PositionAt(float s) const {
    int h = 0;
    return PositionAt(s, h);
  }
  /// Unit direction of travel at arc length s (zero for a path of no length).
  glm::vec3 TangentAt(float s, int& hint) const;

 private:
  struct Segment {
    glm::vec3 a, b, c, d;  // a + b u + c u² + d u³, u in 0…1
  };
  void AddCubic(const glm::vec3& p0, const glm::vec3& c0, const glm::vec3& c1, const glm::vec3& p1);
  void AddCatmullRom(const glm::vec3& p0, const glm::vec3& p1, const glm::vec3& p2, const glm::vec3& p3);
  void AddLine(const glm::vec3& p0, const glm::vec3& p1);
  void Finish(int resolution);
  int Locate(float s, int& hint) const;
  const Segment& SegmentAt(float s, int& hint, float& u) const;
  float Wrap(float s) const;

  std::vector<Segment> segments_;
  std::vector<float> cum_;      // arc length at each sample, segments × resolution + 1
  std::vector<float> invSpan_;  // 1 / length of each sample interval (0 for none)
  std::vector<float> waypointArc_;
  std::vector<glm::vec3> scratch_;  // BuildFrom's joined point list
  int resolution_ = 10;
  float invResolution_ = 0.1f;
  float length_ = 0;
  bool closed_ = false;
};

/// Rotation whose +Z faces `dir` with +Y as close to `up` as it can be (identity for a zero dir).
glm::quat LookRotation(const glm::vec3& dir, const glm::vec3& up = {0, 1, 0});

}  // namespace tl
