/*
 * Turns a track's JSON description into a checked, sampled path and answers questions about it by
 * distance along that path. Parse takes the plain settings, SamplePath lays the centre line as a
 * row of samples, and then features and scenery are read and checked, the features against those
 * samples. A broken rule ends in a TrackError naming the file and the place in it. The queries
 * afterwards only read the samples and features; their distance s is flat, so climbs do not
 * lengthen it. The asset loader at the end adds the checks that need the scenery templates.
 */
#include "game/race/Track.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <set>

#include "engine/json/JsonRead.h"
#include "engine/objects/GameObject.h"
#include "engine/scenes/Assets.h"
#include "engine/scenes/SceneLoader.h"

namespace tl {

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kGravity = 9.81f;
constexpr float kLanding = 10;    // path units over which a landing zone climbs back to the path
constexpr float kMinRadius = 15;  // tightest curve the cars can follow at speed, world units
constexpr float kMinRampRise = 0.3f;

using json = nlohmann::json;

// Heading 0 points along +z and 90 along +x, so a growing heading turns right. The vector is
// level, which is what makes path distance a flat one.
glm::vec3 Forward(float headingDeg) {
  const float h = headingDeg * kPi / 180;
  return {std::sin(h), 0, std::cos(h)};
}

// Smoothstep for t from 0 to 1: 0 at 0, 0.5 at 0.5, 1 at 1. Its slope is zero at both ends, so
// segments with different rises join without a kink, and 1.5 in the middle.
float Smooth(float t) { return t * t * (3 - 2 * t); }

// Beyond any distance, height or speed a track means; keeps every sum and product of them finite.
constexpr float kMostValue = 1e6f;
constexpr float kMostCoordinate = 1e5f;  // world units from the origin, where a float still has centimetres
// Well above what the shipped tracks hold (at most 21 segments, 69 features, 3 scenery rows and
// 556 scenery objects), and few enough for a race to build and run at its frame rate.
constexpr size_t kMostSegments = 1000;
constexpr size_t kMostFeatures = 2000;
constexpr size_t kMostSceneryRows = 64;
constexpr size_t kMostSceneryObjects = 20000;

// Typed access to the JSON with one message form, "file: where: what". A key that is present must
// have the right type and range, or the load fails.
class Reader {
 public:
  explicit Reader(std::string file) : file_(std::move(file)) {}
  // Never returns, so callers carry on after it without an else or a return.
  [[noreturn]] void Fail(const std::string& where, const std::string& what) const {
    throw TrackError(file_ + ": " + where + ": " + what);
  }
  // A number within [lo, hi]: the field's range, and always finite and within a float.
  float Number(const json& obj, const char* key, float fallback, const std::string& where,
               float lo = -kMostValue, float hi = kMostValue) const {
    auto it = obj.find(key);
    // The fallback is returned without a range check, so each caller has to pass one that is
    // valid.
    if (it == obj.end()) return fallback;
    return Within(*it, where, fmt::format("\"{}\"", key), lo, hi);
  }
  float Within(const json& v, const std::string& where, const std::string& what, float lo, float hi) const {
    // The test is a negated "in range", so a NaN fails it too. It compares as double, before the
    // narrowing to float, so 1e300 is refused instead of becoming infinity.
    if (!v.is_number() || !(v.get<double>() >= lo && v.get<double>() <= hi))
      Fail(where, fmt::format("{} must be a number from {:g} to {:g}", what, lo, hi));
    return v.get<float>();
  }
  // A value written with a decimal point, such as 3.0, is held as a float and refused even though
  // it is whole.
  int Integer(const json& obj, const char* key, int fallback, const std::string& where, int lo,
              int hi) const {
    auto it = obj.find(key);
    if (it == obj.end()) return fallback;
    // An unsigned value past the signed range would wrap when read as signed.
    bool fits = it->is_number_integer() &&
                !(it->is_number_unsigned() && it->get<std::uint64_t>() > std::uint64_t(INT64_MAX));
    if (fits) fits = it->get<std::int64_t>() >= lo && it->get<std::int64_t>() <= hi;
    if (!fits) Fail(where, fmt::format("\"{}\" must be a whole number from {} to {}", key, lo, hi));
    return int(it->get<std::int64_t>());
  }
  bool Bool(const json& obj, const char* key, bool fallback, const std::string& where) const {
    auto it = obj.find(key);
    if (it == obj.end()) return fallback;
    if (!it->is_boolean()) Fail(where, fmt::format("\"{}\" must be true or false", key));
    return it->get<bool>();
  }
  // Stops a misspelt key from silently leaving a default in force. It also proves that the value
  // is an object, so callers without a test of their own run it before looking up keys.
  void Keys(const json& obj, const std::set<std::string>& known, const std::string& where) const {
    if (!obj.is_object()) Fail(where, "expected an object");
    for (auto& [k, v] : obj.items())
      if (!known.count(k)) {
        std::string all;
        for (auto& n : known) all += (all.empty() ? "" : ", ") + n;
        Fail(where, fmt::format("unknown key \"{}\" (expected {})", k, all));
      }
  }

 private:
  std::string file_;
};

// Types that cover a stretch and therefore need a length above 0; the set below holds those placed
// at a spot. A new type must join one of the two or ReadFeature refuses it, and the list in that
// message is written out by hand.
const std::set<std::string> kSpanTypes = {"ramp", "gap", "flight", "tunnel", "rails"};
const std::set<std::string> kPropTypes = {"cone", "crate", "rock", "barrier", "nos", "ad"};

// Walks the segments from the start pose, carrying position, flat distance and heading from one to
// the next, and appends a sample per step. Headings run on past 360 instead of wrapping, which
// lets At blend two neighbours linearly.
void SamplePath(Track& t, const json& path, const json& desc, const Reader& r) {
  if (!path.is_array() || path.empty()) r.Fail("path", "expected a non-empty array of segments");
  if (path.size() > kMostSegments)
    r.Fail("path", fmt::format("{} segments, more than the {} a track may hold", path.size(), kMostSegments));
  glm::vec3 p(0.0f);
  if (auto it = desc.find("start"); it != desc.end()) {
    if (!it->is_array() || it->size() != 3) r.Fail("start", "expected [x, y, z]");
    for (int k = 0; k < 3; ++k)
      p[k] = r.Within((*it)[size_t(k)], "start", fmt::format("[x, y, z][{}]", k), -kMostCoordinate,
                      kMostCoordinate);
  }
  float heading = r.Number(desc, "heading", 0, "heading", -360, 360);
  float s = 0;
  t.samples.push_back({p, 0, heading});
  for (size_t i = 0; i < path.size(); ++i) {
    const json& seg = path[i];
    const std::string where = fmt::format("path segment {}", i + 1);
    r.Keys(seg, {"straight", "curve", "radius", "rise"}, where);
    const bool straight = seg.contains("straight"), curve = seg.contains("curve");
    // Equal means both keys or neither; exactly one has to be there.
    if (straight == curve) r.Fail(where, "expected one of \"straight\" (length) or \"curve\" (degrees)");
    float length, turn = 0;
    if (straight) {
      length = r.Number(seg, "straight", 0, where);
      if (!(length > 0)) r.Fail(where, "a straight needs a length above 0");
      if (seg.contains("radius")) r.Fail(where, "a straight has no radius");
    } else {
      turn = r.Number(seg, "curve", 0, where);
      const float radius = r.Number(seg, "radius", 60, where);
      if (turn == 0 || std::abs(turn) > 360) r.Fail(where, "a curve turns by 1 to 360 degrees (+ right)");
      if (radius < kMinRadius)
        r.Fail(where, fmt::format("radius {:g} is tighter than {:g}", radius, kMinRadius));
      // Arc length from radius and angle: 90 degrees at radius 60 is 60 × 90 × π / 180, about 94.2
      // path units.
      length = radius * std::abs(turn) * kPi / 180;
    }
    // Samples, scenery and the race all grow with the length: a few bytes may not ask for millions.
    if (!(s + length <= Track::kMaxLength))
      r.Fail(where, fmt::format("the path would be longer than {:g} path units", Track::kMaxLength));
    const float rise = r.Number(seg, "rise", 0, where);
    // Rounding up keeps a step no longer than kSampleStep, and the minimum of one keeps the
    // divisions by steps valid. The length is then split evenly, so the last sample falls on the
    // segment's end.
    const int steps = std::max(1, int(std::ceil(length / Track::kSampleStep)));
    const float ds = length / float(steps);
    const float y0 = p.y;
    for (int k = 1; k <= steps; ++k) {
      // Turn by half a step, move, turn the other half: arcs stay on their circle.
      heading += turn / float(steps) * 0.5f;
      p += Forward(heading) * ds;
      heading += turn / float(steps) * 0.5f;
      // Height is worked out from the segment's start rather than summed step by step, so rounding
      // does not build up and the segment ends at y0 + rise.
      p.y = y0 + rise * Smooth(float(k) / float(steps));
      s += ds;
      const TrackSample& prev = t.samples.back();
      // The pitch of this one step, with ds as its level run. The eased rise is 1.5 times steeper
      // in the middle than on average: 6 up over 60 averages 5.7° but peaks near 8.5°, and the
      // peak is what the limit applies to.
      const float pitch = std::atan2(std::abs(p.y - prev.position.y), ds) * 180 / kPi;
      if (pitch > Track::kMaxPitch + 0.05f)
        r.Fail(where, fmt::format("the path climbs at {:.1f}° near {:.0f}, steeper than {:g}° (lengthen the "
                                  "segment or lower its rise)",
                                  pitch, s, Track::kMaxPitch));
      t.samples.push_back({p, s, heading});
    }
  }
}

// Checks one entry by itself: its shape, its type and which keys go with that type. Rules that
// depend on the path or on other features wait for CheckFeatures.
TrackFeature ReadFeature(const json& f, size_t index, const Reader& r) {
  TrackFeature out;
  out.index = int(index) + 1;
  std::string where = fmt::format("feature {}", out.index);
  if (!f.is_object() || !f.contains("type") || !f["type"].is_string())
    r.Fail(where, "expected {\"type\": ..., \"at\": ...}");
  out.type = f["type"].get<std::string>();
  if (!kSpanTypes.count(out.type) && !kPropTypes.count(out.type))
    r.Fail(where, "unknown type \"" + out.type +
                      "\" (expected cone, crate, rock, barrier, nos, ad, ramp, gap, flight, tunnel, rails)");
  r.Keys(f, {"type", "at", "x", "length", "speed", "balloon", "gap"}, where);
  if (!f.contains("at")) r.Fail(where, "needs \"at\" (path units from the start)");
  out.at = r.Number(f, "at", 0, where);
  where = fmt::format("feature {} ({} at {:g})", out.index, out.type, out.at);
  out.x = r.Number(f, "x", 0, where);
  // A barrier without a length is 2.5 long. A span type without one gets 0 here and is refused
  // below.
  const float defaultLength = out.type == "barrier" ? 2.5f : 0;
  out.length = r.Number(f, "length", defaultLength, where);
  out.speed = r.Number(f, "speed", 0, where);
  out.balloon = r.Bool(f, "balloon", false, where);
  // A flight has no road under it unless the file says "gap": false. For the other types the
  // default is false and giving the key is an error.
  out.gap = r.Bool(f, "gap", out.type == "flight", where);
  if (kSpanTypes.count(out.type) && !(out.length > 0)) r.Fail(where, "needs a \"length\" above 0");
  if (f.contains("speed") && out.type != "gap") r.Fail(where, "only a gap has a \"speed\"");
  if ((f.contains("balloon") || f.contains("gap")) && out.type != "flight")
    r.Fail(where, "only a flight has \"balloon\" and \"gap\"");
  return out;
}

// Applies the rules that need the sampled path or the neighbouring features. It also completes the
// features: a ramp gets its height, and a gap without a speed gets the track's jumpSpeed.
// RoadDropAt divides by that speed, so it relies on this having run.
void CheckFeatures(Track& t, const Reader& r) {
  const float end = t.finishAt();
  struct Span {
    float a, b;
    const TrackFeature* f;
  };
  // Each span points into t.features, so that vector must not grow or be reordered while the spans
  // are in use.
  std::vector<Span> noRoad;
  for (TrackFeature& f : t.features) {
    const std::string where = fmt::format("feature {} ({} at {:g})", f.index, f.type, f.at);
    if (f.at < 0 || f.at + f.length > end)
      r.Fail(where, fmt::format("lies outside the race (0 … {:.0f}, the finish line)", end));
    if (std::abs(f.x) > t.roadHalfWidth() - 0.4f)
      r.Fail(where, fmt::format("x {:g} is off the road (|x| ≤ {:.1f})", f.x, t.roadHalfWidth() - 0.4f));
    if (f.type == "ramp") {
      // A teleported car carries no momentum: only a path that climbs lifts it.
      float rise = 0, lowest = t.At(f.at).position.y;
      for (float s = f.at; s <= f.at + f.length; s += Track::kSampleStep) {
        const float y = t.At(s).position.y;
        if (y < lowest - 0.01f) r.Fail(where, "the path dips over the ramp; it must rise all along it");
        // Despite its name this holds the greatest height so far, which is the lowest the next
        // sample may have. Level stretches pass, and the 0.01 above absorbs rounding.
        lowest = std::max(lowest, y);
      }
      // The loop's steps may stop short of the ramp's end, so the total climb is read at the two
      // exact ends.
      rise = t.At(f.at + f.length).position.y - t.At(f.at).position.y;
      if (rise < kMinRampRise)
        r.Fail(where,
               fmt::format("the path rises {:.2f} over the ramp, less than {:g}; give the segment under "
                           "it a \"rise\"",
                           rise, kMinRampRise));
      f.height = rise;
    } else if (f.type == "gap") {
      // Zero stands for "not given", since ReadFeature uses it as the fallback.
      if (f.speed == 0) f.speed = t.jumpSpeed;
      // Catches a negative speed, and also a jumpSpeed that is not above 0 and was just taken
      // over.
      if (!(f.speed > 0)) r.Fail(where, "the slowest speed over a gap must be above 0");
      const float limit = Track::kGapSpeedFactor * f.speed;
      if (f.length > limit + 1e-3f)
        r.Fail(where,
               fmt::format("a gap of {:g} is longer than {:g} × {:g} (the slowest speed over it) = {:.1f}; "
                           "shorten it or make it a flight set-piece",
                           f.length, Track::kGapSpeedFactor, f.speed, limit));
    }
    if (f.at < 20 && (f.type == "gap" || f.type == "flight"))
      r.Fail(where, "the first 20 path units are the start grid and keep their road");
    // A flight that keeps its road is left out. InGap, NoRoadSpans and reset::DrivableFrom use the
    // same test for a stretch without road, so a change here belongs in all of them.
    if (f.type == "gap" || (f.type == "flight" && f.gap)) noRoad.push_back({f.at, f.at + f.length, &f});
  }
  // Once sorted by start, each span needs comparing only with the one before it. With a gap from
  // 100 to 112, the next may start at 122 at the earliest, so the landing zone of RoadDropAt is
  // never cut by another gap.
  std::sort(noRoad.begin(), noRoad.end(), [](const Span& a, const Span& b) { return a.a < b.a; });
  for (size_t i = 1; i < noRoad.size(); ++i)
    if (noRoad[i].a < noRoad[i - 1].b + kLanding)
      r.Fail(fmt::format("feature {} ({} at {:g})", noRoad[i].f->index, noRoad[i].f->type, noRoad[i].f->at),
             fmt::format("starts within {:g} of the end of feature {}; the cars need road to land on",
                         kLanding, noRoad[i - 1].f->index));
  // An "ad" is the one prop type allowed over a gap.
  for (const TrackFeature& f : t.features)
    if (kPropTypes.count(f.type) && f.type != "ad" && t.InGap(f.at))
      r.Fail(fmt::format("feature {} ({} at {:g})", f.index, f.type, f.at),
             "stands over a gap, with no road");
}

// Reads the rows of repeated scenery and checks what can be told without their templates. How many
// objects the rows add up to is checked later, by the asset loader.
void ReadScenery(Track& t, const json& list, const Reader& r) {
  if (!list.is_array()) r.Fail("scenery", "expected an array");
  if (list.size() > kMostSceneryRows)
    r.Fail("scenery",
           fmt::format("{} rows, more than the {} a track may hold", list.size(), kMostSceneryRows));
  for (size_t i = 0; i < list.size(); ++i) {
    const json& e = list[i];
    const std::string where = fmt::format("scenery {}", i + 1);
    r.Keys(e, {"template", "every", "offset", "from", "to", "jitter", "scale", "side", "y", "ground"}, where);
    TrackScenery sc;
    if (!e.contains("template") || !e["template"].is_string())
      r.Fail(where, "needs a \"template\" content path");
    sc.templatePath = e["template"].get<std::string>();
    sc.every = r.Number(e, "every", sc.every, where);
    sc.offset = r.Number(e, "offset", sc.offset, where);
    sc.from = r.Number(e, "from", sc.from, where, 0, Track::kMaxLength);
    // The struct's own end value is both the fallback and the upper bound; it is read before the
    // assignment replaces it. An end before "from" is accepted, and SceneryCount then gives 0.
    sc.to = r.Number(e, "to", sc.to, where, 0, sc.to);
    sc.jitter = r.Number(e, "jitter", 0, where, 0, kMostValue);
    sc.side = r.Integer(e, "side", 0, where, -1, 1);
    sc.y = r.Number(e, "y", 0, where);
    sc.ground = r.Bool(e, "ground", false, where);
    if (auto it = e.find("scale"); it != e.end()) {
      if (it->is_number()) {
        // A single number means one fixed size, so both ends of the range take it.
        sc.scaleMin = sc.scaleMax = r.Within(*it, where, "\"scale\"", -kMostValue, kMostValue);
      } else if (it->is_array() && it->size() == 2 && (*it)[0].is_number() && (*it)[1].is_number()) {
        sc.scaleMin = r.Within((*it)[0], where, "\"scale\" [min, max]", -kMostValue, kMostValue);
        sc.scaleMax = r.Within((*it)[1], where, "\"scale\" [min, max]", -kMostValue, kMostValue);
      } else {
        r.Fail(where, "\"scale\" is a number or [min, max]");
      }
    }
    // SceneryCount divides by this spacing, so the minimum rules out zero and negative values and
    // also bounds the count.
    if (!(sc.every >= 4)) r.Fail(where, "\"every\" must be at least 4 path units");
    if (sc.side < -1 || sc.side > 1) r.Fail(where, "\"side\" is -1 (left), 0 (both) or 1 (right)");
    // Jitter can bring an object nearer to the road by its full value, so the nearest reach must
    // clear the edge by 0.5. Offset 9 with jitter 2 reaches in to 7, which suits a half width of
    // up to 6.5.
    if (std::abs(sc.offset) - sc.jitter < t.roadHalfWidth() + 0.5f)
      r.Fail(where, fmt::format("offset {:g} (± jitter {:g}) reaches onto the road (half width {:.1f})",
                                sc.offset, sc.jitter, t.roadHalfWidth()));
    t.scenery.push_back(sc);
  }
}

}  // namespace

// The path's position and heading at s, blended between the two samples around it. Beyond either
// end the end sample itself comes back, with its own s and not the one asked for; a track without
// samples gives a default one.
TrackSample Track::At(float s) const {
  if (samples.empty()) return {};
  if (s <= 0) return samples.front();
  if (s >= length()) return samples.back();
  // The early returns leave s strictly inside the path, so the search finds a sample that has
  // another before it, and it - 1 is valid.
  auto it = std::lower_bound(samples.begin(), samples.end(), s,
                             [](const TrackSample& a, float v) { return a.s < v; });
  const TrackSample& b = *it;
  const TrackSample& a = *(it - 1);
  // The share of the way from a to b: between samples at 10 and 12, s = 10.5 gives 0.25, and
  // headings of 80 and 84 then give 81. The minimum keeps two samples at the same distance from
  // dividing by zero.
  const float u = (s - a.s) / std::max(1e-6f, b.s - a.s);
  return {glm::mix(a.position, b.position, u), s, a.heading + (b.heading - a.heading) * u};
}

// Forward turned a quarter to the right, and level whatever the slope: heading 0 gives +x, heading
// 90 gives −z.
glm::vec3 Track::RightAt(float s) const {
  const float h = At(s).heading * kPi / 180;
  return {std::cos(h), 0, -std::sin(h)};
}

// Positive x lies to the right of the direction of travel. The height is the path's own; the
// lowering from RoadDropAt is not included.
glm::vec3 Track::PointAt(float s, float x) const { return At(s).position + RightAt(s) * x; }

// Finds the flat distance of the path point nearest to p; fewer than two samples give 0. It scans
// every sample, so the cost grows with the track. Height counts in the comparison, which helps
// tell apart roads that cross above one another.
float Track::DistanceAlong(const glm::vec3& p) const {
  if (samples.size() < 2) return 0;
  size_t best = 0;
  float bestD2 = INFINITY;
  for (size_t i = 0; i < samples.size(); ++i) {
    const glm::vec3 d = samples[i].position - p;
    if (const float d2 = glm::dot(d, d); d2 < bestD2) {
      bestD2 = d2;
      best = i;
    }
  }
  // Onto the nearer of the two stretches beside the nearest sample.
  float s = samples[best].s, nearest = INFINITY;
  // At the first sample both entries name the same stretch, which is harmless; at the last sample
  // the second entry has no end point and is skipped.
  for (size_t a : {best == 0 ? best : best - 1, best}) {
    if (a + 1 >= samples.size()) continue;
    const TrackSample &from = samples[a], &to = samples[a + 1];
    const glm::vec3 d = to.position - from.position;
    const float len2 = glm::dot(d, d);
    // The clamp keeps the projected point on its stretch, and the length test avoids dividing by
    // zero when two samples coincide.
    const float u = len2 > 0 ? std::clamp(glm::dot(p - from.position, d) / len2, 0.0f, 1.0f) : 0.0f;
    const glm::vec3 off = from.position + d * u - p;
    if (const float d2 = glm::dot(off, off); d2 < nearest) {
      nearest = d2;
      s = from.s + (to.s - from.s) * u;
    }
  }
  return s;
}

// Both ends are exclusive: for a gap at 100 with length 12, 106 is in it, while 100 and 112 still
// count as road.
bool Track::InGap(float s) const {
  for (const TrackFeature& f : features)
    if ((f.type == "gap" || (f.type == "flight" && f.gap)) && s > f.at && s < f.at + f.length) return true;
  return false;
}

// Start and end of each stretch without road, in path order. On a parsed track they cannot
// overlap, because CheckFeatures demands landing road between them.
std::vector<std::pair<float, float>> Track::NoRoadSpans() const {
  std::vector<std::pair<float, float>> spans;
  for (const TrackFeature& f : features)
    if (f.type == "gap" || (f.type == "flight" && f.gap)) spans.emplace_back(f.at, f.at + f.length);
  std::sort(spans.begin(), spans.end());
  return spans;
}

// How far the road lies below the path at s: most at the end of a gap, shrinking evenly to 0 over
// kLanding, and 0 elsewhere. Flights cause no drop.
float Track::RoadDropAt(float s) const {
  float drop = 0;
  for (const TrackFeature& f : features) {
    if (f.type != "gap") continue;
    const float end = f.at + f.length;
    if (s < end || s > end + kLanding) continue;
    // The body falls freely over the gap while its carrier keeps to the path: land it on road that
    // lies that far lower and climbs back.
    const float t = f.length / f.speed;
    // A gap of 20 at speed 40 takes 0.5 s, so the fall is 0.5 × 9.81 × 0.25 + 0.05, about 1.28.
    // Halfway through the landing zone, 5 units on, about 0.64 of it is left.
    const float fall = 0.5f * kGravity * t * t + 0.05f;
    drop = std::max(drop, fall * (1 - (s - end) / kLanding));
  }
  return drop;
}

// Counts places, not objects: one at "from", then one per "every" up to the end, doubled when side
// is 0 for both sides. From 0 to 100 with every 30 gives 3 + 1 = 4 places, or 8 on both sides.
size_t Track::SceneryCount(const TrackScenery& sc) const {
  const float to = std::min(sc.to, length());
  // Also covers a row that starts beyond the path's end; a negative quotient must not reach the
  // unsigned conversion below.
  if (!(to >= sc.from)) return 0;
  return (size_t((to - sc.from) / sc.every) + 1) * (sc.side == 0 ? 2 : 1);
}

// Measured through space from sample to sample, so it exceeds the flat distance wherever the path
// climbs or falls.
float Track::PathLength() const {
  float sum = 0;
  for (size_t i = 1; i < samples.size(); ++i)
    sum += glm::distance(samples[i - 1].position, samples[i].position);
  return sum;
}

// Builds a whole Track or throws; no half-read track is returned. Settings that are absent keep
// the defaults of Track, and the file argument serves for messages and t.file only, since nothing
// is opened here.
Track Track::Parse(const json& desc, const std::string& file) {
  Reader r(file);
  r.Keys(desc,
         {"name", "width", "jumpSpeed", "start", "heading", "path", "features", "scenery", "runOut", "runUp",
          "groundY", "seed"},
         "track");
  Track t;
  t.file = file;
  if (auto it = desc.find("name"); it != desc.end() && it->is_string()) t.name = it->get<std::string>();
  t.width = r.Number(desc, "width", t.width, "width");
  if (!(t.width >= 1 && t.width <= 8)) r.Fail("width", "expected the sideways limit, 1 … 8");
  t.jumpSpeed = r.Number(desc, "jumpSpeed", t.jumpSpeed, "jumpSpeed");
  t.runOut = r.Number(desc, "runOut", t.runOut, "runOut");
  if (t.runOut < 40) r.Fail("runOut", "the finish spots need at least 40 path units after the line");
  t.runUp = r.Number(desc, "runUp", t.runUp, "runUp");
  if (!(t.runUp >= 0 && t.runUp <= 200))
    r.Fail("runUp", "expected path units of road behind the start, 0 … 200");
  t.groundY = r.Number(desc, "groundY", t.groundY, "groundY", -kMostCoordinate, kMostCoordinate);
  t.seed =
      r.Integer(desc, "seed", 1, "seed", std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
  if (!desc.contains("path")) r.Fail("track", "needs a \"path\"");
  // Has to come before the features, whose checks read heights and the finish distance from the
  // samples.
  SamplePath(t, desc["path"], desc, r);
  if (t.length() < t.runOut + 100)
    r.Fail("path", fmt::format("{:.0f} path units is too short for a race and its run-out", t.length()));
  if (auto it = desc.find("features"); it != desc.end()) {
    if (!it->is_array()) r.Fail("features", "expected an array");
    if (it->size() > kMostFeatures)
      r.Fail("features",
             fmt::format("{} features, more than the {} a track may hold", it->size(), kMostFeatures));
    for (size_t i = 0; i < it->size(); ++i) t.features.push_back(ReadFeature((*it)[i], i, r));
  }
  // Runs once all features are in, because it compares neighbours as well as single entries.
  CheckFeatures(t, r);
  if (auto it = desc.find("scenery"); it != desc.end()) ReadScenery(t, *it, r);
  return t;
}

// Opens file but names it displayName in its errors, so messages can show a shorter path than the
// one on disk.
Track Track::Load(const std::string& file, const std::string& displayName) {
  json doc;
  FreeJsonOnExit freeDoc(doc);
  if (auto problem = ReadJsonFile(file, doc)) {
    // "cannot open <file>: <why>": the display name stands for the file.
    const std::string opening = "cannot open " + file;
    // Searching backwards from position 0 is a "starts with" test. The opening with the real path
    // is cut off and the reason after it is kept.
    if (problem->what.rfind(opening, 0) == 0)
      throw TrackError(displayName + ": cannot open the file" + problem->what.substr(opening.size()));
    throw TrackError(displayName + (problem->path.empty() ? "" : " at " + problem->path) + ": " +
                     problem->what);
  }
  return Parse(doc, displayName);
}

// Teaches the asset system to load a Track: parse the file, then load each row's template and add
// up the objects the rows would place.
void RegisterTrackAssets() {
  Assets::RegisterLoader<Track>([](const std::filesystem::path& f) {
    std::error_code ec;
    std::string shown = std::filesystem::relative(f, Assets::Root(), ec).generic_string();
    // Falls back to the full path when none relative to the asset root can be formed, so messages
    // still name a file.
    if (ec || shown.empty()) shown = f.string();
    auto track = std::make_shared<Track>(Track::Load(f.string(), shown));
    // Scenery templates load with the scene, so a bad one fails the load instead of the race; so
    // does scenery that would build more objects than a race can hold.
    size_t objects = 0;
    for (size_t i = 0; i < track->scenery.size(); ++i) {
      const GameObject* tpl;
      try {
        tpl = Assets::LoadTemplate(track->scenery[i].templatePath);
      } catch (const std::exception& e) {
        // Thrown again with the track and the row, so the message says who asked for the template.
        throw TrackError(fmt::format("{}: scenery {}: {}", shown, i + 1, e.what()));
      }
      // Places times the objects in one template: 200 places of a 12-object template add 2400. The
      // sum runs across rows and is tested after each, so the error names the row that tips it
      // over.
      objects += track->SceneryCount(track->scenery[i]) * SceneLoader::ObjectCount(*tpl);
      if (objects > kMostSceneryObjects)
        throw TrackError(
            fmt::format("{}: scenery {}: the scenery would be more than the {} objects a track may "
                        "place (raise \"every\" or shorten \"from\" … \"to\")",
                        shown, i + 1, kMostSceneryObjects));
    }
    return track;
  });
}

}  // namespace tl
