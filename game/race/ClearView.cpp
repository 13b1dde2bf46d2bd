/*
 * Fades scenery and opponent cars that stand between this object's position and the player's car,
 * and brings them back once the line is free. After the cameras are placed, Run refreshes its
 * lists through Gather, tests boxes against that line and moves each opacity by one step. Scenery
 * is found through a grid of ground cells, while cars are measured again when they come near the
 * line. The lists, the grid and the frame stamps that tie these passes together live in rt_.
 */
#include "game/race/ClearView.h"

#include <algorithm>
#include <cmath>

#include "engine/frame/Engine.h"
#include "engine/objects/GameObject.h"
#include "engine/render/Render.h"
#include "engine/scenes/Reflect.h"
#include "engine/time/Time.h"
#include "engine/ui/TextLabel3D.h"
#include "game/race/GameManager1.h"
#include "game/race/RaceOpponent.h"

namespace tl {

namespace sight {

bool Blocks(const glm::vec3& eye, const glm::vec3& target, const glm::vec3& lo, const glm::vec3& hi,
            float radius, float clearance) {
  const glm::vec3 d = target - eye;
  const float len = glm::length(d);
  // With the eye this close nothing counts as in the way; this also keeps a zero length out of the
  // division below.
  if (len <= clearance) return false;
  // The segment against the box grown by the radius, slab by slab.
  const glm::vec3 a = lo - glm::vec3(radius), b = hi + glm::vec3(radius);
  // enter and leave are fractions of the line. With a length of 10 and a clearance of 2, leave
  // starts at 0.8, so a box met only in the last 2 units before the target does not block.
  float enter = 0, leave = 1 - clearance / len;
  for (int k = 0; k < 3; ++k) {
    // A line parallel to this slab would divide by almost zero; it either lies between the two
    // planes all the way or misses the box.
    if (std::abs(d[k]) < 1e-6f) {
      if (eye[k] < a[k] || eye[k] > b[k]) return false;
      continue;
    }
    float t0 = (a[k] - eye[k]) / d[k], t1 = (b[k] - eye[k]) / d[k];
    if (t0 > t1) std::swap(t0, t1);
    enter = std::max(enter, t0);
    leave = std::min(leave, t1);
    if (enter > leave) return false;
  }
  return true;
}

}  // namespace sight

namespace {

// Runs after the camera brain (order 0) has placed the cameras.
constexpr int kAfterTheBrain = 10;
// World units of a ground cell of the scenery index.
constexpr float kCell = 16;
// World units from a car's middle to beyond its corners: farther from the line it is not in the way.
constexpr float kCarReach = 2.5f;

// The cast to uint32_t keeps a negative z from spreading its sign bits over the half that holds x.
int64_t CellKey(int x, int z) { return (int64_t(x) << 32) ^ int64_t(uint32_t(z)); }
// floor rather than truncation, so -1 falls in cell -1 and does not share cell 0 with +1.
int CellOf(float v) { return int(std::floor(v / kCell)); }

// Distance from p to the segment ab.
float ToSegment(const glm::vec3& p, const glm::vec3& a, const glm::vec3& b) {
  const glm::vec3 d = b - a;
  const float len2 = glm::dot(d, d);
  const float t = len2 > 0 ? std::clamp(glm::dot(p - a, d) / len2, 0.0f, 1.0f) : 0.0f;
  return glm::length(a + d * t - p);
}

// Widens lo..hi by the world box of a transformed local box. Absolute matrix columns give the new
// half sizes: (2, 1, 1) turned 90 degrees about y becomes (1, 1, 2).
void Grow(glm::vec3& lo, glm::vec3& hi, const glm::mat4& m, const glm::vec3& bl, const glm::vec3& bh) {
  const glm::vec3 c = glm::vec3(m * glm::vec4((bl + bh) * 0.5f, 1));
  const glm::mat3 a(m);
  const glm::vec3 e = (bh - bl) * 0.5f;
  const glm::vec3 h = glm::abs(a[0]) * e.x + glm::abs(a[1]) * e.y + glm::abs(a[2]) * e.z;
  lo = glm::min(lo, c - h);
  hi = glm::max(hi, c + h);
}

}  // namespace

void ClearView::Awake() {
  Ref<ClearView> self(this);
  rt_.system = Engine::AddSystem(
      Stage::AfterLateUpdate, "clear view",
      [self] {
        if (self && self->isActiveAndEnabled()) self->Run();
      },
      kAfterTheBrain);
}

void ClearView::OnDestroy() {
  if (rt_.system) Engine::RemoveSystem(rt_.system);
  rt_.system = 0;
  // A step of 1 covers the whole opacity range, so everything returns to full opacity at once.
  for (auto* list : {&rt_.scenery, &rt_.cars})
    for (Occluder& o : *list) Fade(o, false, 1);
}

// renderers and local must stay the same length and order, because Measure pairs them by index.
ClearView::Occluder ClearView::Make(GameObject& root) {
  Occluder o;
  o.root = &root;
  for (MeshRenderer* r : root.GetComponentsInChildren<MeshRenderer>(true)) {
    if (!r->mesh) continue;
    const Bounds b = r->mesh->bounds();
    o.renderers.emplace_back(r);
    o.local.emplace_back(b.min, b.max);
  }
  for (TextLabel3D* l : root.GetComponentsInChildren<TextLabel3D>(true)) o.labels.emplace_back(l);
  Measure(o);
  return o;
}

void ClearView::Measure(Occluder& o) {
  // The inverted start lets the first Grow set both corners; if no renderer is active, lo stays
  // above hi, which Gather checks.
  o.lo = glm::vec3(INFINITY);
  o.hi = glm::vec3(-INFINITY);
  for (size_t i = 0; i < o.renderers.size(); ++i)
    if (MeshRenderer* r = o.renderers[i].get(); r && r->isActiveAndEnabled())
      Grow(o.lo, o.hi, r->transform().localToWorldMatrix(), o.local[i].first, o.local[i].second);
}

void ClearView::Gather() {
  const GameManager1& gm = *GameManager1::inst;
  // The shown track's scenery stands still: measured once.
  GameObject* track = nullptr;
  // A negative m_levelActive becomes a huge size_t and fails this test, leaving no track.
  if (gm.Levels && size_t(gm.m_levelActive) < gm.Levels->transform().childCount())
    track = &gm.Levels->transform().GetChild(size_t(gm.m_levelActive)).gameObject();
  if (track != rt_.track.get()) {
    // Opacity must be restored before the list is cleared. cells and faded hold indices into
    // scenery, so they are emptied with it.
    for (Occluder& o : rt_.scenery) Fade(o, false, 1);
    rt_.scenery.clear();
    rt_.track = track;
    rt_.cells.clear();
    rt_.faded.clear();
    if (const Transform* holder = track ? track->transform().Find("Scenery") : nullptr)
      for (size_t i = 0; i < holder->childCount(); ++i)
        rt_.scenery.push_back(Make(holder->GetChild(i).gameObject()));
    for (uint32_t i = 0; i < rt_.scenery.size(); ++i) {
      const Occluder& o = rt_.scenery[i];
      if (!(o.lo.x <= o.hi.x)) continue;  // draws nothing
      for (int x = CellOf(o.lo.x); x <= CellOf(o.hi.x); ++x)
        for (int z = CellOf(o.lo.z); z <= CellOf(o.hi.z); ++z) rt_.cells[CellKey(x, z)].push_back(i);
    }
  }
  // Opponents join the race one by one.
  if (gm.CarsAI.size() != rt_.carsSeen) {
    for (Occluder& o : rt_.cars) Fade(o, false, 1);
    rt_.cars.clear();
    for (const Ref<RaceOpponent>& car : gm.CarsAI)
      if (car) rt_.cars.push_back(Make(car->gameObject()));
    // Stores the full count, null entries included, so a null entry does not force a rebuild every
    // frame.
    rt_.carsSeen = gm.CarsAI.size();
  }
}

void ClearView::Fade(Occluder& o, bool inTheWay, float step) const {
  const float want = inTheWay ? fadedOpacity : 1.0f;
  if (o.opacity == want) return;
  // The clamp lands exactly on the wanted value, which the equality test above relies on. From 1
  // towards 0.4 in steps of 0.25: 0.75, 0.5, 0.4.
  o.opacity = o.opacity < want ? std::min(want, o.opacity + step) : std::max(want, o.opacity - step);
  for (const Ref<MeshRenderer>& r : o.renderers)
    if (r) r->fade = o.opacity;
  for (const Ref<TextLabel3D>& l : o.labels)
    if (l) l->fade = o.opacity;
}

void ClearView::Run() {
  GameManager1* gm = GameManager1::inst.get();
  if (!gm || !gm->Player || gm->Player->transform().childCount() == 0) return;
  Gather();
  const Transform& car = gm->Player->transform().GetChild(0);
  // While the car is not drawn (the rewind of a reset) there is nothing to keep in sight.
  const bool shown = car.childCount() > 0 && car.GetChild(0).gameObject().activeInHierarchy();
  const glm::vec3 eye = transform().position();
  const glm::vec3 target = car.position() + car.up() * 0.5f;
  // Unscaled time keeps the fade's pace when the time scale is lowered. fadeSeconds is the time
  // for a full change of 1, so a smaller change ends sooner.
  const float step = fadeSeconds > 0 ? Time::unscaledDeltaTime() / fadeSeconds : 1.0f;
  // A new number makes all earlier looked and blocked stamps stale without resetting them.
  ++rt_.frame;
  if (shown) LookAtScenery(eye, target, step);
  // What was in the way and no longer is comes back.
  std::erase_if(rt_.faded, [&](uint32_t i) {
    Occluder& o = rt_.scenery[i];
    if (o.blocked != rt_.frame) Fade(o, false, step);
    return o.opacity >= 1;
  });
  for (Occluder& o : rt_.cars) {
    // Only a car near the line of sight is measured.
    const bool near = shown && o.root && o.root->activeInHierarchy() &&
                      ToSegment(o.root->transform().position(), eye, target) < sightRadius + kCarReach;
    if (near) Measure(o);
    Fade(o, near && sight::Blocks(eye, target, o.lo, o.hi, sightRadius, clearance), step);
  }
}

void ClearView::LookAtScenery(const glm::vec3& eye, const glm::vec3& target, float step) {
  const glm::vec3 lo = glm::min(eye, target) - glm::vec3(sightRadius),
                  hi = glm::max(eye, target) + glm::vec3(sightRadius);
  for (int x = CellOf(lo.x); x <= CellOf(hi.x); ++x)
    for (int z = CellOf(lo.z); z <= CellOf(hi.z); ++z) {
      const auto cell = rt_.cells.find(CellKey(x, z));
      if (cell == rt_.cells.end()) continue;
      for (uint32_t i : cell->second) {
        Occluder& o = rt_.scenery[i];
        if (o.looked == rt_.frame) continue;  // in more than one cell
        o.looked = rt_.frame;
        if (!sight::Blocks(eye, target, o.lo, o.hi, sightRadius, clearance)) continue;
        o.blocked = rt_.frame;
        // Tested before Fade lowers the opacity: a piece below 1 is already listed, so no index is
        // added twice.
        if (o.opacity >= 1) rt_.faded.push_back(i);
        Fade(o, true, step);
      }
    }
}

// Objects that are not tracked as a scenery or car root count as fully opaque.
float ClearView::OpacityOf(const GameObject& obj) const {
  for (auto* list : {&rt_.scenery, &rt_.cars})
    for (const Occluder& o : *list)
      if (o.root.get() == &obj) return o.opacity;
  return 1;
}

void ClearView::Reflect(TypeBuilder<ClearView>& t) {
  t.Field("fadedOpacity", &ClearView::fadedOpacity)
      .Field("fadeSeconds", &ClearView::fadeSeconds)
      .Field("sightRadius", &ClearView::sightRadius)
      .Field("clearance", &ClearView::clearance);
}

}  // namespace tl
