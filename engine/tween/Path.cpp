/*
 * Builds a path as a list of cubic segments and measures it so that it can be evaluated by
 * distance travelled. Build or BuildFrom turns the points into power-form segments, then Finish
 * samples these and fills the tables of cumulative length, inverse interval length and waypoint
 * distance. A lookup goes through Wrap, Locate and SegmentAt, which turn a distance into a segment
 * and its parameter u. The tables match the segments only after Finish, so it must run last in a
 * build. LookRotation separately turns a direction into an orientation.
 */
#include "engine/tween/Path.h"

#include <algorithm>
#include <cmath>

namespace tl {

void Path::AddCubic(const glm::vec3& p0, const glm::vec3& c0, const glm::vec3& c1, const glm::vec3& p1) {
  // Bernstein form to power form, so evaluation is three multiply-adds per axis.
  segments_.push_back({p0, 3.0f * (c0 - p0), 3.0f * (p0 - 2.0f * c0 + c1), p1 - p0 + 3.0f * (c0 - c1)});
}

void Path::AddCatmullRom(const glm::vec3& p0, const glm::vec3& p1, const glm::vec3& p2, const glm::vec3& p3) {
  // The segment runs from p1 to p2; p0 and p3 only shape it. Its slope is (p2 - p0) / 2 at the
  // start and (p3 - p1) / 2 at the end, so neighbouring segments join smoothly.
  segments_.push_back({p1, 0.5f * (p2 - p0), 0.5f * (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3),
                       0.5f * (-p0 + 3.0f * p1 - 3.0f * p2 + p3)});
}

void Path::AddLine(const glm::vec3& p0, const glm::vec3& p1) { segments_.push_back({p0, p1 - p0, {}, {}}); }

void Path::Build(std::span<const glm::vec3> points, PathType type, bool closeLoop, int resolution) {
  segments_.clear();
  closed_ = closeLoop && points.size() >= 2;
  const size_t n = points.size();
  // A segment of no length makes lookups return the point itself instead of the origin.
  if (n == 1) AddLine(points[0], points[0]);
  if (n >= 2) {
    switch (type) {
      case PathType::Linear:
        for (size_t i = 0; i + 1 < n; ++i) AddLine(points[i], points[i + 1]);
        if (closed_) AddLine(points[n - 1], points[0]);
        break;
      case PathType::CatmullRom: {
        // Open ends get mirrored phantom points, so the curve leaves and arrives straight.
        auto at = [&](long i) -> glm::vec3 {
          const long m = long(n);
          // The remainder of a negative index is negative in C++, hence the second one: with 4
          // points, -1 becomes 3.
          if (closed_) return points[size_t(((i % m) + m) % m)];
          if (i < 0) return 2.0f * points[0] - points[1];
          if (i >= m) return 2.0f * points[n - 1] - points[n - 2];
          return points[size_t(i)];
        };
        const long segs = long(closed_ ? n : n - 1);
        for (long i = 0; i < segs; ++i) AddCatmullRom(at(i - 1), at(i), at(i + 1), at(i + 2));
        break;
      }
      case PathType::CubicBezier: {
        size_t i = 0;
        glm::vec3 firstHandle = points[0], lastHandle = points[0];
        while (i + 1 < n) {
          // Counts the points after the current anchor. Seven points give anchors 0, 3 and 6; with
          // six, the second segment runs from 3 to 5 and uses point 4 for both handles.
          const size_t left = n - 1 - i;
          glm::vec3 c0, c1;
          size_t next;
          if (left >= 3) {
            c0 = points[i + 1], c1 = points[i + 2], next = i + 3;
          } else if (left == 2) {  // one handle left over: use it for both ends
            c0 = c1 = points[i + 1], next = i + 2;
          } else {
            c0 = points[i] + (points[i + 1] - points[i]) / 3.0f;
            c1 = points[i] + (points[i + 1] - points[i]) * (2.0f / 3.0f);
            next = i + 1;
          }
          if (i == 0) firstHandle = c0;
          lastHandle = c1;
          AddCubic(points[i], c0, c1, points[next]);
          i = next;
        }
        if (closed_) {  // mirror the neighbouring handles so the join stays smooth
          const glm::vec3& last = points[n - 1];
          AddCubic(last, 2.0f * last - lastHandle, 2.0f * points[0] - firstHandle, points[0]);
        }
        break;
      }
    }
  }
  Finish(resolution);
}

void Path::BuildFrom(const glm::vec3& start, std::span<const glm::vec3> points, PathType type, bool closeLoop,
                     int resolution) {
  if (type != PathType::CubicBezier || points.empty()) {
    scratch_.clear();
    scratch_.push_back(start);
    scratch_.insert(scratch_.end(), points.begin(), points.end());
    Build(scratch_, type, closeLoop, resolution);
    return;
  }
  // Bézier points come in anchor-handle-handle groups: the lead-in is a straight segment
  // before the first anchor, and the path closes back to the start.
  scratch_.clear();
  // The start and two handles at thirds of the way put points[0] at index 3, where Build expects
  // an anchor.
  scratch_.push_back(start);
  scratch_.push_back(start + (points[0] - start) / 3.0f);
  scratch_.push_back(start + (points[0] - start) * (2.0f / 3.0f));
  scratch_.insert(scratch_.end(), points.begin(), points.end());
  Build(scratch_, type, closeLoop, resolution);
}

void Path::Finish(int resolution) {
  resolution_ = std::max(1, resolution);
  invResolution_ = 1.0f / float(resolution_);
  const size_t samples = segments_.size() * size_t(resolution_) + 1;
  cum_.assign(samples, 0.0f);
  glm::vec3 prev = segments_.empty() ? glm::vec3(0) : segments_[0].a;
  for (size_t j = 1; j < samples; ++j) {
    // Sample j closes interval j - 1. At resolution 10, sample 10 is u = 1 of segment 0 and sample
    // 11 is u = 0.1 of segment 1.
    const Segment& sg = segments_[(j - 1) / size_t(resolution_)];
    const float u = float((j - 1) % size_t(resolution_) + 1) / float(resolution_);
    const glm::vec3 p = sg.a + u * (sg.b + u * (sg.c + u * sg.d));
    cum_[j] = cum_[j - 1] + glm::length(p - prev);
    prev = p;
  }
  length_ = cum_.back();
  invSpan_.assign(samples - 1 > 0 ? samples - 1 : 1, 0.0f);
  for (size_t j = 0; j + 1 < samples; ++j) {
    const float span = cum_[j + 1] - cum_[j];
    // A zero here makes SegmentAt stay at the start of an empty interval instead of dividing by
    // zero.
    invSpan_[j] = span > 0 ? 1.0f / span : 0.0f;
  }
  waypointArc_.clear();
  if (!segments_.empty())
    for (size_t i = 0; i <= segments_.size(); ++i) waypointArc_.push_back(cum_[i * size_t(resolution_)]);
}

float Path::Wrap(float s) const {
  if (closed_ && length_ > 0) {
    // A distance equal to the length stays at the end instead of wrapping to 0. With length 10, 23
    // becomes 3 and -3 becomes 7.
    if (s >= 0 && s <= length_) return s;
    s = std::fmod(s, length_);
    return s < 0 ? s + length_ : s;
  }
  return std::clamp(s, 0.0f, length_);
}

int Path::Locate(float s, int& hint) const {
  // Index of the last sample interval. It needs at least one segment, which PositionAt and
  // TangentAt check first.
  const int last = int(cum_.size()) - 2;
  if (hint >= 0 && hint <= last) {
    // Tries the hinted interval and its neighbours before the binary search, since successive
    // lookups tend to lie close together. The half-open test passes over intervals of no length.
    if (cum_[size_t(hint)] <= s && s < cum_[size_t(hint) + 1]) return hint;
    if (hint < last && cum_[size_t(hint) + 1] <= s && s < cum_[size_t(hint) + 2]) return ++hint;
    if (hint > 0 && cum_[size_t(hint) - 1] <= s && s < cum_[size_t(hint)]) return --hint;  // running back
  }
  const int j = int(std::upper_bound(cum_.begin(), cum_.end(), s) - cum_.begin()) - 1;
  return hint = std::clamp(j, 0, last);
}

const Path::Segment& Path::SegmentAt(float s, int& hint, float& u) const {
  s = Wrap(s);
  const int j = Locate(s, hint);
  // Interpolates u linearly between samples. At resolution 10, interval 23 with f = 0.5 gives
  // segment 2 and u = 0.35.
  const float f = std::clamp((s - cum_[size_t(j)]) * invSpan_[size_t(j)], 0.0f, 1.0f);
  const int seg = j / resolution_;
  u = (float(j - seg * resolution_) + f) * invResolution_;
  return segments_[size_t(seg)];
}

glm::vec3 Path::PositionAt(float s, int& hint) const {
  if (segments_.empty()) return glm::vec3(0);
  float u;
  const Segment& sg = SegmentAt(s, hint, u);
  return sg.a + u * (sg.b + u * (sg.c + u * sg.d));
}

glm::vec3 Path::TangentAt(float s, int& hint) const {
  if (segments_.empty()) return glm::vec3(0);
  float u;
  const Segment& sg = SegmentAt(s, hint, u);
  // The derivative of the cubic. It can vanish on a path that has length, for instance where a
  // handle lies on its anchor, and the result is then zero.
  const glm::vec3 d = sg.b + u * (2.0f * sg.c + 3.0f * u * sg.d);
  const float len = glm::length(d);
  return len > 1e-12f ? d / len : glm::vec3(0);
}

glm::quat LookRotation(const glm::vec3& dir, const glm::vec3& up) {
  const float len2 = glm::dot(dir, dir);
  // Written as a negated test so that NaN also gives the identity.
  if (!(len2 > 1e-18f)) return glm::quat(1, 0, 0, 0);
  if (up == glm::vec3(0, 1, 0)) {
    // Yaw about Y times pitch about X, each the half-way quaternion between +Z and its
    // target direction (unnormalised), normalised once at the end: three square roots.
    const float h = std::sqrt(dir.x * dir.x + dir.z * dir.z);
    const float len = std::sqrt(len2);
    float A = h + dir.z, B = dir.x;  // yaw: (A, 0, B, 0)
    // Yaw is undefined when both terms vanish. If dir points along -Z, a half turn is used; if it
    // points straight up or down, no yaw, and pitch does the rest.
    if (A * A + B * B <= 1e-12f * len2) A = h > 1e-6f * len ? 0.0f : 1.0f, B = h > 1e-6f * len ? 1.0f : 0.0f;
    const float C = len + h, D = -dir.y;  // pitch: (C, D, 0, 0)
    const float inv = 1.0f / std::sqrt((A * A + B * B) * (C * C + D * D));
    return glm::quat(A * C * inv, A * D * inv, B * C * inv, -B * D * inv);
  }
  const glm::vec3 f = dir / std::sqrt(len2);
  // A direction almost parallel to up would leave the cross product without a usable length, so Z
  // stands in for up.
  glm::vec3 u = std::abs(glm::dot(f, glm::normalize(up))) > 0.9999f ? glm::vec3(0, 0, 1) : up;
  const glm::vec3 right = glm::normalize(glm::cross(u, f));
  return glm::quat_cast(glm::mat3(right, glm::cross(f, right), f));
}

}  // namespace tl
