#include "game/race/TrackBuilder.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "engine/camera/VirtualCamera.h"
#include "engine/log/Log.h"
#include "engine/objects/GameObject.h"
#include "engine/physics/Physics.h"
#include "engine/render/Render.h"
#include "engine/scenes/Reflect.h"
#include "game/effects/EffectsTypes.h"
#include "game/effects/Tunnel.h"
#include "game/race/CameraTrigger.h"
#include "game/race/GameManager1.h"
#include "game/race/PlayerMove.h"
#include "game/race/Track.h"
#include "game/vehicles/PathManager.h"

namespace tl {

namespace {

constexpr int kFinishSpots = 6;
// World units around the flying car that a set-piece camera keeps in its frame, zooming in as
// the car is farther off, so the car stays the subject of the shot and not a dot among others.
constexpr float kSetPieceFrame = 12;

// Turns about the vertical axis only, so what is placed with it stays upright where the road
// climbs.
glm::quat Yaw(float headingDeg) { return Euler(glm::vec3(0, headingDeg, 0)); }

// Builds an object hidden, so its components wake once their fields are set.
GameObject& NewPart(const std::string& name, Transform& parent, const std::string& tag = "") {
  // The caller has to call SetActive(true) when the part is complete; without it the part stays
  // hidden, as the set-piece cameras do on purpose.
  GameObject* o = GameObject::Create(name, &parent);
  o->SetActive(false);
  o->tag = tag;
  return *o;
}

// A null material leaves the renderer's own material list untouched. The mesh is held by shared
// pointer, so several parts may draw the same one.
MeshRenderer& Draw(GameObject& o, std::shared_ptr<Mesh> mesh, const std::shared_ptr<Material>& mat) {
  auto* r = o.AddComponent<MeshRenderer>();
  r->mesh = std::move(mesh);
  if (mat) r->sharedMaterials = {mat};
  r->castShadows = false;
  return *r;
}

// Turns an unset reference into an exception that names the object and the field, so the build
// stops there instead of dereferencing nothing.
template <typename T>
T& Need(const Ref<T>& ref, const char* what, const GameObject& on) {
  if (!ref) throw MissingReference(fmt::format("missing reference: {} has no {}", on.path(), what));
  return *ref;
}

// The road's collider: the drawn strip without the rows that lie on a straight, flat stretch
// between their neighbours, so a car on a straight meets two long triangles rather than two per
// sample (contacts and ray casts cost per triangle). Rows off by up to kFlat are dropped, so the
// surface moves by at most that; the drawn strip keeps every row.
TriangleMesh CollisionStrip(const Mesh& strip) {
  constexpr float kFlat = 1e-3f;  // m
  constexpr float kLongest = 40;  // m: longest stretch one pair of triangles spans
  // Relies on the strip storing its vertices in pairs: row r has its left edge at index 2r and its
  // right edge at 2r + 1.
  const size_t rows = strip.positions.size() / 2;
  auto left = [&](size_t r) { return strip.positions[2 * r]; };
  auto right = [&](size_t r) { return strip.positions[2 * r + 1]; };
  // How far p is from the segment ab; a point beyond its ends is not on it.
  auto off = [](const glm::vec3& p, const glm::vec3& a, const glm::vec3& b) {
    const glm::vec3 d = b - a;
    // t is how far along ab the foot of p falls, as a fraction. With a = (0,0,0), b = (0,0,10) and
    // p = (0.002,0,4), t is 40/100 = 0.4 and the distance 0.002, which is over kFlat, so that row
    // is kept. When a and b coincide, t is 0 and the distance is taken from a.
    const float len2 = glm::dot(d, d);
    const float t = len2 > 0 ? glm::dot(p - a, d) / len2 : 0;
    // Infinity exceeds kFlat, so a row that doubles back beyond the ends counts as off the line
    // and stays in the collider.
    if (t < 0 || t > 1) return INFINITY;
    return glm::length(a + d * t - p);
  };
  // Whether rows a..b make one flat quad with every row between on its sides.
  auto spans = [&](size_t a, size_t b) {
    if (glm::distance(left(a), left(b)) > kLongest || glm::distance(right(a), right(b)) > kLongest)
      return false;
    // Three corners fix the plane; the fourth, right(b), must lie within kFlat of it, or the two
    // triangles would fold along their diagonal on a twisted road. A zero normal means the corners
    // have no area, so the stretch is refused.
    const glm::vec3 n = glm::cross(right(a) - left(a), left(b) - left(a));
    const float len = glm::length(n);
    if (len <= 0 || std::abs(glm::dot(right(b) - left(a), n / len)) > kFlat) return false;
    for (size_t m = a + 1; m < b; ++m)
      if (off(left(m), left(a), left(b)) > kFlat || off(right(m), right(a), right(b)) > kFlat) return false;
    return true;
  };
  // Greedy thinning: a row is kept when the quad from the last kept row cannot reach the next one.
  // On a flat straight with rows at 0, 2, … 100, those at 0, 40, 80 and 100 remain, so 6 triangles
  // replace 100. The order of the tests matters: r == 0 comes before kept.back() can be read on an
  // empty list, and the last-row test keeps r + 1 in range.
  std::vector<size_t> kept;
  // The ends, and every row the stretch from the last kept one cannot reach past.
  for (size_t r = 0; r < rows; ++r)
    if (r == 0 || r + 1 == rows || !spans(kept.back(), r + 1)) kept.push_back(r);
  TriangleMesh tm;
  for (size_t r : kept) {
    tm.vertices.push_back(left(r));
    tm.vertices.push_back(right(r));
  }
  for (int i = 0; i + 1 < int(kept.size()); ++i) {
    // For the first pair of rows the vertices are 0 to 3 and the triangles (0,2,3) and (0,3,1).
    // Changing the order would turn the surface over.
    const int l0 = 2 * i, r0 = l0 + 1, l1 = l0 + 2, r1 = l0 + 3;  // the drawn strip's triangles
    tm.indices.insert(tm.indices.end(), {l0, l1, r1, l0, r1, r0});
  }
  return tm;
}

// A side wall of a ramp or tunnel piece between two polylines, as a mesh.
std::shared_ptr<Mesh> Wall(const std::vector<glm::vec3>& top, const std::vector<glm::vec3>& bottom) {
  // Both lines must have the same number of points, with bottom[i] belonging under top[i]; only
  // the size of top is checked. Fewer than two points give no triangles.
  auto m = std::make_shared<Mesh>();
  for (size_t i = 0; i < top.size(); ++i) {
    m->positions.push_back(top[i]);
    m->positions.push_back(bottom[i]);
    // One texture repeat covers four points. Ramp points are one path unit apart, so that is four
    // path units there.
    m->uvs.push_back({float(i) / 4, 1});
    m->uvs.push_back({float(i) / 4, 0});
  }
  for (uint32_t i = 0; i + 1 < top.size(); ++i) {
    const uint32_t a = 2 * i, b = a + 1, c = a + 2, d = a + 3;
    // Both faces, so the wall shows from either side.
    m->indices.insert(m->indices.end(), {a, c, b, b, c, d, a, b, c, b, d, c});
  }
  m->RecalculateNormals();
  return m;
}

// Bands across a tunnel's arch every few path units, each with an outer and an inner face.
std::shared_ptr<Mesh> TunnelRibs(const Track& t, float at, float length, float radius, float heightScale) {
  constexpr float kEvery = 5, kWidth = 0.5f;
  constexpr int kAround = 12;
  auto m = std::make_shared<Mesh>();
  for (float s = at + kEvery * 0.5f; s < at + length; s += kEvery) {
    for (bool outer : {true, false}) {
      const uint32_t base = uint32_t(m->positions.size());
      for (float side : {-0.5f, 0.5f}) {
        const float along = s + side * kWidth;
        const glm::vec3 p = t.PointAt(along), right = t.RightAt(along);
        for (int k = 0; k <= kAround; ++k) {
          const float a = 3.14159265f * float(k) / kAround;
          m->positions.push_back(p + right * (std::cos(a) * radius) +
                                 glm::vec3(0, std::sin(a) * radius * heightScale, 0));
          m->uvs.push_back({side + 0.5f, float(k) / kAround});
        }
      }
      for (uint32_t k = 0; k < kAround; ++k) {
        const uint32_t a = base + k, b = a + 1, c = a + kAround + 1, d = c + 1;
        if (outer)
          m->indices.insert(m->indices.end(), {a, c, b, b, c, d});
        else
          m->indices.insert(m->indices.end(), {a, b, c, b, d, c});
      }
    }
  }
  m->RecalculateNormals();
  return m;
}

// Mixes the bits so that neighbouring seeds give unrelated results. Each step can be undone
// (shifted xors and odd multipliers), so two different seeds never give the same value.
uint32_t Hash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352d;
  x ^= x >> 15;
  x *= 0x846ca68b;
  x ^= x >> 16;
  return x;
}
// Keeps 24 bits because a float holds that many exactly; the largest result is 1 − 2^-24, so
// rounding cannot bring it up to 1.
float Unit(uint32_t seed) { return float(Hash(seed) & 0xffffff) / float(0x1000000); }  // 0 <= r < 1

}  // namespace

void TrackBuilder::Awake() { Build(); }

void TrackBuilder::Start() {
  // The balloon belongs to the player's car body, which the roster made after the track was built.
  if (balloonCalls_.empty() || !GameManager1::inst || !GameManager1::inst->Player) return;
  Transform& carrier = GameManager1::inst->Player->transform();
  // The body is expected as the player's first child, and childCount is tested first so that
  // GetChild(0) has something to return.
  PlayerMove* car =
      carrier.childCount() ? carrier.GetChild(0).gameObject().GetComponent<PlayerMove>() : nullptr;
  if (!car) {
    Log::Error("{}: the player's car body has no PlayerMove; balloon set-pieces stay inactive",
               gameObject().path());
    return;
  }
  // The name must match an operation registered for PlayerMove, since the result is dereferenced
  // at once.
  const OpInfo& op = *Registry::Of<PlayerMove>().FindOp("SetFlyingBloon");
  // The flag is true for the trigger at the start of the span and false for the one past its end.
  // A trigger that no longer exists is skipped.
  for (auto& [trigger, on] : balloonCalls_)
    if (trigger) trigger->onTriggerEnter.AddCall(*car, op, on);
}

void TrackBuilder::Build() {
  if (built_) return;
  // Set before the work starts, so a call that arrives while the parts are being made returns at
  // once.
  built_ = true;
  if (!track) throw MissingReference(fmt::format("missing reference: {} has no track", gameObject().path()));
  BuildPath();
  BuildRoad();
  BuildFeatures();
  BuildScenery();
  BuildFinish();
}

void TrackBuilder::BuildPath() {
  PathManager& pm = Need(path, "path", gameObject());
  // Old entries go first, so the path holds this track's waypoints and nothing before them.
  pm.waypoints.clear();
  Transform& holder = pm.transform();
  const Track& t = *track;
  const float len = t.length();
  // Rounding up keeps the spacing at or below waypointStep, which must be above zero, and still
  // puts a point exactly on the end. A length of 101 with a step of 4 gives 27 points about 3.88
  // apart. At least two points are made, even for a track of no length.
  const int n = std::max(2, int(std::ceil(len / waypointStep)) + 1);
  pm.waypoints.reserve(size_t(n));
  for (int i = 0; i < n; ++i) {
    // The min stops rounding from carrying the last point past the end.
    const float s = std::min(len, float(i) * len / float(n - 1));
    GameObject* w = GameObject::Create("W" + std::to_string(i), &holder);
    w->transform().SetPosition(t.PointAt(s));
    pm.waypoints.emplace_back(&w->transform());
  }
}

void TrackBuilder::BuildRoad() {
  const Track& t = *track;
  Transform& root = transform();
  const float len = t.length();
  int runs = 0;
  auto lay = [&](float from, float to) {
    // Exact ends at the gaps' edges, samples in between.
    std::vector<glm::vec3> run;
    auto point = [&](float s) { return t.PointAt(s) - glm::vec3(0, t.RoadDropAt(s), 0); };
    run.push_back(point(from));
    // Samples within 0.1 of either end are left out, since they would make sliver quads next to
    // the exact end points. A run ending at 100.05 goes from the sample at 98 straight to 100.05
    // and skips the one at 100.
    for (const TrackSample& p : t.samples)
      if (p.s > from + 0.1f && p.s < to - 0.1f)
        run.push_back(p.position - glm::vec3(0, t.RoadDropAt(p.s), 0));
    run.push_back(point(to));
    GameObject& road = NewPart(runs == 0 ? "Road" : fmt::format("Road ({})", runs + 1), root, "Road");
    auto mesh = std::make_shared<Mesh>(Mesh::Strip(run, 2 * t.roadHalfWidth(), StripOptions{{0, 1, 0}, 8}));
    Draw(road, mesh, roadMaterial);
    // The collider is thinned from the very mesh that is drawn, so the two surfaces agree to
    // within the tolerance of CollisionStrip.
    road.AddComponent<MeshCollider>()->SetMesh(CollisionStrip(*mesh));
    road.SetActive(true);
    ++runs;
  };
  // Road fills what lies between the spans, so they must come in driving order without
  // overlapping. A length of 300 with spans 100–110 and 200–215 gives runs 0–100, 110–200 and
  // 215–300.
  float from = 0;
  for (auto [a, b] : t.NoRoadSpans()) {
    lay(from, a);
    from = b;
  }
  lay(from, len);

  // The run-up: road straight back from the start, so the race camera behind the grid looks
  // down on road. Only drawn: nothing drives there, and a collider would change the start.
  if (t.runUp > 0 && len > 1) {
    // Points from one unit into the track back to its start; the length test above keeps those two
    // points apart, because PointAt clamps to the end. Dropping y keeps the run-up level even if
    // the track begins on a slope.
    glm::vec3 back = t.PointAt(0) - t.PointAt(1);
    back.y = 0;
    if (glm::length(back) > 1e-4f) {
      const glm::vec3 start = t.PointAt(0) - glm::vec3(0, t.RoadDropAt(0), 0);
      GameObject& runUp = NewPart("RunUp", root);
      Draw(runUp,
           std::make_shared<Mesh>(Mesh::Strip({start + glm::normalize(back) * t.runUp, start},
                                              2 * t.roadHalfWidth(), StripOptions{{0, 1, 0}, 8})),
           roadMaterial);
      runUp.SetActive(true);
    }
  }

  // Supports under the road, down to the ground.
  if (pillarEvery > 0) {
    // One unit cube serves the supports of every track; each part gets its size from its scale.
    static const auto unit = std::make_shared<Mesh>(Mesh::Box(glm::vec3(1)));
    int k = 0;
    // Begins one interval in and stops before the end, so neither end of the track gets a support.
    for (float s = pillarEvery; s < len; s += pillarEvery) {
      if (t.InGap(s)) continue;
      const glm::vec3 p = t.PointAt(s);
      // The top sits 0.2 below the path and the foot on groundY. For a path at 4 over ground at
      // −6, h is 9.8 and the centre is at −1.1. Where h is under 1 no support is made.
      const float h = p.y - 0.2f - t.groundY;
      if (h < 1) continue;
      GameObject& pillar = NewPart(fmt::format("Support{}", ++k), root);
      pillar.SetLayer(9);
      Draw(pillar, unit, pillarMaterial);
      pillar.transform().SetPositionAndRotation({p.x, t.groundY + h / 2, p.z}, Yaw(t.At(s).heading));
      pillar.transform().SetLocalScale({2 * t.roadHalfWidth() * 0.6f, h, 1.2f});
      pillar.SetActive(true);
    }
  }
}

void TrackBuilder::BuildFeatures() {
  const Track& t = *track;
  Transform& root = transform();
  int setPieces = 0, counter = 0;
  for (const TrackFeature& f : t.features) {
    ++counter;
    const TrackSample at = t.At(f.at);
    const glm::quat rot = Yaw(at.heading);
    auto place = [&](const Ref<GameObject>& tpl, const char* what, float scaleX) {
      GameObject* o = Instantiate(Need(tpl, what, gameObject()), &root);
      o->name = fmt::format("{}{}", what, counter);
      o->transform().SetPositionAndRotation(t.PointAt(f.at, f.x) - glm::vec3(0, t.RoadDropAt(f.at), 0), rot);
      if (scaleX != 1) {
        glm::vec3 sc = o->transform().localScale();
        o->transform().SetLocalScale({sc.x * scaleX, sc.y, sc.z});
      }
      return o;
    };
    if (f.type == "cone") {
      place(cone, "Cone", 1);
    } else if (f.type == "crate") {
      place(crate, "Crate", 1);
    } else if (f.type == "rock") {
      place(rock, "Rock", 1);
    } else if (f.type == "barrier") {
      place(barrier, "Barrier", f.length);
    } else if (f.type == "nos") {
      place(nos, "Nos", 1);
    } else if (f.type == "ad") {
      GameObject* o = place(ad, "AdPoint", 1);
      o->transform().SetPosition(t.PointAt(f.at));
      glm::vec3 sc = o->transform().localScale();
      o->transform().SetLocalScale({sc.x * 2 * t.roadHalfWidth(), sc.y, sc.z});
    } else if (f.type == "ramp") {
      // The road carries the car; the ramp is its body under the climbing road and a marked top.
      std::vector<glm::vec3> top, leftTop, leftBottom, rightTop, rightBottom;
      const float h = t.roadHalfWidth();
      const float baseY = at.position.y - 0.4f;
      for (float s = f.at; s <= f.at + f.length + 1e-3f; s += Track::kSampleStep * 0.5f) {
        const glm::vec3 p = t.PointAt(s), r = t.RightAt(s);
        top.push_back(p + glm::vec3(0, 0.02f, 0));
        leftTop.push_back(p - r * h);
        rightTop.push_back(p + r * h);
        leftBottom.push_back(glm::vec3(p.x, baseY, p.z) - r * h);
        rightBottom.push_back(glm::vec3(p.x, baseY, p.z) + r * h);
      }
      GameObject& ramp = NewPart(fmt::format("Ramp{}", counter), root);
      Draw(ramp, std::make_shared<Mesh>(Mesh::Strip(top, 2 * h - 0.4f, StripOptions{{0, 1, 0}, 2})),
           rampMaterial);
      GameObject& left = NewPart("Left", ramp.transform());
      Draw(left, Wall(leftTop, leftBottom), rampMaterial);
      GameObject& right = NewPart("Right", ramp.transform());
      Draw(right, Wall(rightTop, rightBottom), rampMaterial);
      left.SetActive(true);
      right.SetActive(true);
      ramp.SetActive(true);
    } else if (f.type == "flight") {
      BuildSetPiece(f, ++setPieces);
    } else if (f.type == "tunnel") {
      // An arch over the road; its texture scrolls along the path so the walls rush past.
      const float r = t.roadHalfWidth() + 0.8f;
      constexpr int kAround = 12;
      auto mesh = std::make_shared<Mesh>();
      std::vector<float> ss;
      for (float s = f.at; s < f.at + f.length; s += Track::kSampleStep) ss.push_back(s);
      ss.push_back(f.at + f.length);
      for (size_t i = 0; i < ss.size(); ++i) {
        const glm::vec3 p = t.PointAt(ss[i]), right = t.RightAt(ss[i]);
        for (int k = 0; k <= kAround; ++k) {
          const float a = 3.14159265f * float(k) / kAround;
          mesh->positions.push_back(p + right * (std::cos(a) * r) + glm::vec3(0, std::sin(a) * r * 0.9f, 0));
          mesh->uvs.push_back({(ss[i] - f.at) / 8, float(k) / kAround});
        }
      }
      for (uint32_t i = 0; i + 1 < ss.size(); ++i)
        for (uint32_t k = 0; k < kAround; ++k) {
          const uint32_t a = i * (kAround + 1) + k, b = a + 1, c = a + kAround + 1, d = c + 1;
          mesh->indices.insert(mesh->indices.end(), {a, b, c, b, d, c});  // faces the inside
        }
      mesh->RecalculateNormals();
      GameObject& tunnel = NewPart(fmt::format("Tunnel{}", counter), root);
      Draw(tunnel, mesh, tunnelMaterial);
      tunnel.AddComponent<Tunnel>();
      tunnel.SetActive(true);
      // The arch faces its inside, so from the chase camera above the car it shows nothing:
      // bands across it, seen from both sides, mark where it runs and let the car show between.
      GameObject& ribs = NewPart(fmt::format("TunnelRibs{}", counter), root);
      Draw(ribs, TunnelRibs(t, f.at, f.length, r + 0.12f, 0.9f),
           tunnelRibMaterial ? tunnelRibMaterial
           : railMaterial    ? railMaterial
                             : tunnelMaterial);
      ribs.SetActive(true);
    } else if (f.type == "rails") {
      for (int side : {-1, 1}) {
        std::vector<glm::vec3> line;
        for (float s = f.at; s <= f.at + f.length; s += Track::kSampleStep)
          if (!t.InGap(s))
            line.push_back(t.PointAt(s, side * (t.roadHalfWidth() - 0.15f)) + glm::vec3(0, 0.6f, 0));
        if (line.size() < 2) continue;
        GameObject& rail = NewPart(fmt::format("Rail{}{}", counter, side < 0 ? "L" : "R"), root);
        rail.SetLayer(9);
        Draw(rail, std::make_shared<Mesh>(Mesh::Strip(line, 0.25f, StripOptions{{0, 1, 0}, 4})),
             railMaterial);
        rail.SetActive(true);
      }
    }
  }
}

void TrackBuilder::BuildSetPiece(const TrackFeature& f, int n) {
  const Track& t = *track;
  Transform& root = transform();
  const float w = 2 * t.roadHalfWidth() + 2;
  const OpInfo& effect = *Registry::Of<CameraTrigger>().FindOp(f.balloon ? "SetGravity" : "CameraEffect");
  const OpInfo& reset = *Registry::Of<CameraTrigger>().FindOp("ResetTrigger");

  auto volume = [&](const std::string& name, const char* tag, float s) -> CameraTrigger& {
    GameObject& v = NewPart(name, root, tag);
    v.SetLayer(2);  // ignored by the ground rays
    v.transform().SetPositionAndRotation(t.PointAt(s), Yaw(t.At(s).heading));
    auto* box = v.AddComponent<BoxCollider>();
    box->isTrigger = true;
    box->center = {0, 2, 0};
    box->size = {w, 5, 1.5f};
    return *v.AddComponent<CameraTrigger>();
  };
  CameraTrigger& start = volume(fmt::format("SetPiece{}Start", n), "CameraTrigger", f.at);
  // Gravity comes back over road: past the span, where the landing road begins.
  CameraTrigger& end = volume(fmt::format("SetPiece{}End", n), "ResetCameraTrigger", f.at + f.length + 2);

  // Cameras beside and above the span, hidden until the shot; the last is the wide one.
  const float mid = f.at + f.length * 0.5f;
  const glm::vec3 places[] = {t.PointAt(mid, -(t.roadHalfWidth() + 14)) + glm::vec3(0, 5, 0),
                              t.PointAt(f.at + f.length + 12, t.roadHalfWidth() + 6) + glm::vec3(0, 3, 0),
                              t.PointAt(mid, t.roadHalfWidth() + 30) + glm::vec3(0, 18, 0)};
  for (int k = 0; k < 3; ++k) {
    GameObject& cam = NewPart(fmt::format("SetPiece{}Cam{}", n, k + 1), root);
    cam.transform().SetPosition(places[k]);
    auto* shot = cam.AddComponent<VirtualCamera>();
    shot->follow = Ref<Transform>();
    shot->frameSize = kSetPieceFrame;
    start.vCams.emplace_back(&cam);
    end.vCams.emplace_back(&cam);
  }
  if (f.balloon) {
    start.onTriggerEnter.AddCall(start, effect, false);  // SetGravity(false)
    balloonCalls_.emplace_back(&start, true);
    balloonCalls_.emplace_back(&end, false);
  } else {
    start.onTriggerEnter.AddCall(start, effect);  // CameraEffect
  }
  end.onTriggerEnter.AddCall(end, reset);
  start.gameObject().SetActive(true);
  end.gameObject().SetActive(true);
}

void TrackBuilder::BuildScenery() {
  const Track& t = *track;
  Transform& root = transform();
  GameObject& holder = *GameObject::Create("Scenery", &root);
  // Hidden while it fills, so the instances become active together at the end.
  holder.SetActive(false);
  // Every random value derives from the track's seed, so a track looks the same on each build. The
  // counter runs on through all entries, so adding or removing instances early in the list changes
  // the look of those after them.
  uint32_t seed = uint32_t(t.seed) * 7919u;
  for (size_t i = 0; i < t.scenery.size(); ++i) {
    const TrackScenery& sc = t.scenery[i];
    GameObject* tpl = Assets::LoadTemplate(sc.templatePath);
    // The default "to" of 1e9 comes down to the track's length here. "every" must be above zero,
    // or the loop below would not advance.
    const float to = std::min(sc.to, t.length());
    for (float s = sc.from; s <= to; s += sc.every)
      for (int side : {-1, 1}) {
        if (sc.side != 0 && side != sc.side) continue;
        ++seed;
        // 2 × Unit − 1 lies between −1 and 1: offset 10, jitter 2 and a draw of 0.75 give 11.
        const float off = sc.offset + sc.jitter * (2 * Unit(seed) - 1);
        // Moves the instance by up to 0.3 of the spacing either way, so neighbours in a row stay
        // at least 0.4 of it apart, except where PointAt clamps at the track's ends. With a
        // spacing of 30, a draw of 0.25 moves it back 4.5.
        const float along = s + sc.every * 0.3f * (2 * Unit(seed + 101) - 1);
        glm::vec3 p = t.PointAt(along, side * off);
        p.y = sc.ground ? t.groundY + sc.y : p.y + sc.y;
        GameObject* o = Instantiate(*tpl, &holder.transform());
        o->transform().SetPositionAndRotation(p, Yaw(360 * Unit(seed + 202)));
        // Equal limits give a fixed scale. The result multiplies the template's own scale instead
        // of replacing it.
        const float scale = sc.scaleMin + (sc.scaleMax - sc.scaleMin) * Unit(seed + 303);
        if (scale != 1) o->transform().SetLocalScale(o->transform().localScale() * scale);
      }
  }
  holder.SetActive(true);
}

void TrackBuilder::BuildFinish() {
  const Track& t = *track;
  Transform& root = transform();
  const float lineAt = t.finishAt();
  const TrackSample at = t.At(lineAt);

  GameObject& line = NewPart("EndLine", root, "EndLine");
  // Lifted a little so the painted line does not flicker against the road.
  line.transform().SetPositionAndRotation(at.position + glm::vec3(0, 0.03f, 0), Yaw(at.heading));
  auto* box = line.AddComponent<BoxCollider>();
  box->isTrigger = true;
  box->center = {0, 1.5f, 0};
  box->size = {2 * t.roadHalfWidth(), 3, 1};
  Draw(line, std::make_shared<Mesh>(Mesh::Box({2 * t.roadHalfWidth(), 0.04f, 1.2f})), lineMaterial);
  line.SetActive(true);

  // Finish spots on the run-out, two by two; the particles last.
  GameObject& spots = NewPart("EndPoints", root, "EndPoints");
  // Placed before its children, because they are given world positions and moving the parent
  // afterwards would carry them along.
  spots.transform().SetPositionAndRotation(t.PointAt(lineAt + 8), Yaw(t.At(lineAt + 8).heading));
  for (int k = 0; k < kFinishSpots; ++k) {
    // Integer division puts two spots in each row, at 30, 22 and 14 past the line: for a line at
    // 255 the rows are at 285, 277 and 269, even k on the left. A run-out shorter than 30 would
    // clamp the farthest row to the track's end.
    const float s = lineAt + 30 - 8 * float(k / 2);
    GameObject* spot = GameObject::Create(fmt::format("Spot{}", k + 1), &spots.transform());
    spot->transform().SetPositionAndRotation(t.PointAt(s, k % 2 == 0 ? -2.0f : 2.0f), Yaw(t.At(s).heading));
  }
  // Created after the spots so that it stays the last child. It needs no hiding of its own, since
  // its parent is inactive until the fields below are set.
  GameObject& fx = *GameObject::Create("FinishParticles", &spots.transform());
  fx.transform().SetPosition(t.PointAt(lineAt) + glm::vec3(0, 2, 0));
  auto* p = fx.AddComponent<ParticleEffect>();
  p->looping = true;
  p->duration = 2;
  p->startLifetime = 1.5f;
  p->startSpeed = 6;
  p->startSize = 0.4f;
  p->emissionRate = 40;
  p->maxParticles = 200;
  p->gravityModifier = 0.5f;
  p->shapeAngle = 30;
  p->simulationSpace = ParticleSettings::Space::World;
  p->randomSeed = 11;
  p->startColor = {1, 0.85f, 0.2f, 1};
  spots.SetActive(true);
}

void TrackBuilder::Reflect(TypeBuilder<TrackBuilder>& t) {
  t.Field("track", &TrackBuilder::track)
      .Field("path", &TrackBuilder::path)
      .Field("roadMaterial", &TrackBuilder::roadMaterial)
      .Field("rampMaterial", &TrackBuilder::rampMaterial)
      .Field("railMaterial", &TrackBuilder::railMaterial)
      .Field("tunnelMaterial", &TrackBuilder::tunnelMaterial)
      .Field("lineMaterial", &TrackBuilder::lineMaterial)
      .Field("tunnelRibMaterial", &TrackBuilder::tunnelRibMaterial)
      .Field("pillarMaterial", &TrackBuilder::pillarMaterial)
      .Field("pillarEvery", &TrackBuilder::pillarEvery)
      .Field("cone", &TrackBuilder::cone)
      .Field("crate", &TrackBuilder::crate)
      .Field("rock", &TrackBuilder::rock)
      .Field("barrier", &TrackBuilder::barrier)
      .Field("nos", &TrackBuilder::nos)
      .Field("ad", &TrackBuilder::ad)
      .Field("waypointStep", &TrackBuilder::waypointStep);
}

void RegisterTrackTypes() {
  RegisterOnce([] {
    RegisterTrackAssets();
    RegisterEffectsTypes();
    Register<TrackBuilder>("TrackBuilder");
  });
}

}  // namespace tl
