/*
 * Animates transforms and floats from one pool of reusable slots. A making call fills a slot and
 * returns a handle of slot number and generation; Init reads the start value later, normally on
 * the first update after the delay. Each update then runs Tick, Advance and Apply, followed by the
 * callbacks. Since callbacks may create, kill or move tweens, End merely marks a tween as over and
 * Sweep recycles its slot once g.depth is back to 0. The pool has no lock, so its users must share
 * one thread.
 */
#include "engine/tween/Tween.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "engine/frame/Engine.h"
#include "engine/log/Log.h"
#include "engine/time/Random.h"
#include "engine/time/Time.h"

namespace tl {
namespace {

enum class Kind : uint8_t { Move, MoveLocal, RotateLocal, Scale, Shake, Float, Path };

constexpr float kBeforeStart = -1.0f;  // waypoint tracker: nothing passed yet
constexpr double kInf = std::numeric_limits<double>::infinity();

// Everything a reused slot starts afresh with: a new field here needs no reset by hand.
struct Settings {
  // started means Init has fixed the start value and duration; applied means a value has been
  // written since the start or the last Rewind, which is how Advance knows that the first update
  // must write even if no time passed.
  bool live = false, playing = false, started = false, applied = false, complete = false;
  bool autoKill = true, speedBased = false, relative = false, snapping = false, fadeOut = true;
  Kind kind = Kind::Move;
  Handle owner;  // the target, whose destruction ends the tween; index 0 for none
  glm::vec3 end{0.0f}, from{0.0f}, to{0.0f};
  glm::quat qFrom{1, 0, 0, 0}, qTo{1, 0, 0, 0};
  std::function<float()> get;
  std::function<void(float)> set;
  float seconds = 0;    // as given: a duration, or a speed when speed-based
  double duration = 0;  // one loop, seconds
  double invDuration = 0;
  double elapsed = 0;  // all loops, seconds
  // delay keeps the value as set so that Rewind can refill delayLeft, the part that counts down.
  float delay = 0, delayLeft = 0, rate = 1;
  // A negative loops means endless; loop is the zero-based index of the current one.
  int loops = 1, loop = 0;
  TweenLoop loopType = TweenLoop::Restart;
  Ease ease = kDefaultEase;
  // shake
  float strength = 1, randomness = 90;
  int vibrato = 10;
  // path
  PathOptions popt;
  float lastS = kBeforeStart;
  float arc = 0;  // arc length written by the last Apply
  int hintPos = 0, hintLook = 0;
  std::function<void()> onComplete, onUpdate, onStep;
  std::function<void(int)> onWaypoint;
};

struct State : Settings {
  uint32_t gen = 1;  // counts on across reuse, so old handles stay dead
  // Buffers keep their memory across reuse; they are emptied (or rebuilt, the path) by each new tween.
  EaseCurve curve;
  std::vector<glm::vec3> shake;
  std::vector<glm::vec3> points;
  tl::Path path;

  void Reuse() {
    // Only the Settings part is replaced, so gen and the buffers' memory survive. The old
    // callbacks are destroyed here, which can run foreign destructors.
    static_cast<Settings&>(*this) = Settings();
    curve.keys.clear();
    shake.clear();
    points.clear();
  }
  bool endless() const { return loops < 0; }
  double total() const { return endless() ? kInf : duration * loops; }
  // The target of every kind but Float (whose owner may be any object).
  Transform* transform() const {
    return kind == Kind::Float ? nullptr : static_cast<Transform*>(detail::Resolve(owner));
  }
};

struct Pool {
  // Each State has its own allocation, so a State& held across a callback stays valid when the
  // callback creates tweens and this vector grows.
  std::vector<std::unique_ptr<State>> slots;
  std::vector<uint32_t> order;  // live slots in creation order (ended ones until the sweep)
  std::vector<uint32_t> free;
  std::vector<uint32_t> dying;  // Sweep's scratch list
  int depth = 0;                // > 0 while tween code or callbacks run: slots are freed only at depth 0
};
Pool g;

State* Find(Handle h) {
  // Handles store the slot number plus one, which leaves 0 free to mean no tween.
  if (h.index == 0 || h.index > g.slots.size()) return nullptr;
  State* s = g.slots[h.index - 1].get();
  return s->live && s->gen == h.gen ? s : nullptr;
}

// Bumping gen makes existing handles stale at once. The callbacks are left in place because one of
// them may be the function now running; Sweep drops them later.
void End(State& s) {
  s.live = false;
  s.playing = false;
  ++s.gen;
}

struct Depth {
  Depth() { ++g.depth; }
  ~Depth() { --g.depth; }
};

// Frees ended slots. Dropping a callback may run destructors that make or kill tweens, so
// the slots are reset only after the list is compacted, and nested sweeps wait.
void Sweep() {
  if (g.depth > 0) return;
  // Raises the depth so that a Kill made from a destructor below finds it above 0 and leaves the
  // dying list alone while it is being walked.
  Depth depth;
  size_t w = 0;
  for (size_t r = 0; r < g.order.size(); ++r) {
    const uint32_t i = g.order[r];
    (g.slots[i]->live ? g.order[w++] : g.dying.emplace_back()) = i;
  }
  // Must come before the resets: a destructor run by Reuse may create a tween, which appends to
  // this list and would be cut off by a later resize.
  g.order.resize(w);
  for (uint32_t i : g.dying) {
    // The slot joins the free list only after its reset, so a tween created during the reset
    // cannot be given a half-cleared slot.
    g.slots[i]->Reuse();
    g.free.push_back(i);
  }
  g.dying.clear();
}

template <typename F, typename... A>
void Call(const F& fn, A... args) {
  if (!fn) return;
  // A throwing callback is logged and the tween carries on, so one failure does not stop the other
  // tweens of the same update.
  try {
    fn(args...);
  } catch (const std::exception& e) {
    Log::Error("Tween callback failed: {}", e.what());
  }
}

bool OwnerAlive(const State& s) { return s.owner.index == 0 || detail::Resolve(s.owner) != nullptr; }

// After a callback: still this tween, and its target still there (a callback may destroy it).
bool StillOn(State& s, uint32_t gen) {
  if (!s.live || s.gen != gen) return false;
  if (OwnerAlive(s)) return true;
  End(s);
  return false;
}

float Eased(const State& s, float f) {
  // A custom curve counts only while ease is Unset, which SetEase(curve) sets; an Unset ease
  // without keys goes to EaseValue.
  if (s.ease == Ease::Unset && !s.curve.empty()) return s.curve.Evaluate(f);
  return EaseValue(s.ease, f);
}

// Raw progress 0…1 inside loop k at elapsed e (before easing, yoyo already mirrored).
float Progress(const State& s, int k, double e) {
  float f =
      s.duration > 0 ? std::clamp(float((e - double(k) * s.duration) * s.invDuration), 0.0f, 1.0f) : 1.0f;
  // With a duration of 2, elapsed 2.5 lies a quarter into loop 1; that loop is odd, so a yoyo
  // tween gets 0.75 instead of 0.25.
  if (s.loopType == TweenLoop::Yoyo && (k & 1)) f = 1 - f;
  return f;
}

float PathArc(const State& s, int k, double e) {
  // Clamped because an ease may overshoot 0…1, and a closed path would wrap such a value round to
  // its other end.
  return std::clamp(Eased(s, Progress(s, k, e)), 0.0f, 1.0f) * s.path.length();
}

// The loop that elapsed time e falls in after moving forward (a boundary reached opens the next
// loop) or backward (a boundary reached ends the previous one).
int LoopAt(const State& s, double e, bool forward) {
  if (s.duration <= 0) return 0;
  const double start = double(s.loop) * s.duration;
  if (e > start && e < start + s.duration) return s.loop;  // still in the current loop
  const double q = e * s.invDuration;
  // With a duration of 2, reaching 4 forward gives floor(2) = 2, the loop about to open, while
  // reaching 4 backward gives ceil(2) - 1 = 1, the loop about to be re-entered from its end.
  long long k = forward ? (long long)std::floor(q) : (long long)std::ceil(q) - 1;
  // The last loop has no successor, so the final boundary stays in it: with 2 loops, elapsed 4
  // gives 1 and not 2.
  if (!s.endless()) k = std::min<long long>(k, s.loops - 1);
  // Stops one short of the largest int so that callers can compute loop + 1 without overflow.
  return int(std::clamp<long long>(k, 0, std::numeric_limits<int>::max() - 1));
}

void BuildShake(State& s) {
  // Vibrato is swings per second: 10 over 0.5 s makes 5 intervals and 6 samples. The first and
  // last samples stay zero, so the shake starts and ends at rest; at least 2 intervals are needed
  // to have one sample in between.
  const int n = std::max(2, int(float(s.vibrato) * s.seconds));
  s.shake.assign(size_t(n) + 1, glm::vec3(0.0f));
  glm::vec3 dir(0.0f);
  for (int i = 1; i < n; ++i) {
    const float mag = s.strength * (s.fadeOut ? 1.0f - float(i) / float(n) : 1.0f);
    glm::vec3 rnd(Random::Range(-1.0f, 1.0f), Random::Range(-1.0f, 1.0f), Random::Range(-1.0f, 1.0f));
    // Guards the normalize below against a vector of almost no length.
    if (glm::length(rnd) < 1e-4f) rnd = glm::vec3(1, 0, 0);
    if (i == 1) {
      dir = glm::normalize(rnd);
    } else {
      // Swing back through the rest point, off the straight line by up to `randomness` degrees.
      const glm::vec3 back = -dir;
      glm::vec3 axis = glm::cross(back, rnd);
      // The random vector was nearly parallel to the swing, so their cross product gives no usable
      // axis; another direction supplies one.
      if (glm::length(axis) < 1e-4f) axis = glm::cross(back, glm::vec3(0, 1, 0.5f));
      const float ang = glm::radians(Random::Range(-s.randomness, s.randomness));
      dir = glm::normalize(glm::angleAxis(ang, glm::normalize(axis)) * back);
    }
    s.shake[size_t(i)] = dir * mag;
  }
}

// Takes the start value; false when the target is gone (the tween has then ended).
bool Init(State& s) {
  if (!OwnerAlive(s)) {
    End(s);
    return false;
  }
  Transform* t = s.transform();
  double measure = 0;  // distance a speed-based tween covers
  switch (s.kind) {
    case Kind::Move:
    case Kind::MoveLocal:
      s.from = s.kind == Kind::Move ? t->position() : t->localPosition();
      s.to = s.relative ? s.from + s.end : s.end;
      measure = glm::length(s.to - s.from);
      break;
    case Kind::RotateLocal: {
      s.qFrom = t->localRotation();
      // Multiplying on the right turns about the object's own axes as they stand at the start.
      s.qTo = s.relative ? s.qFrom * Euler(s.end) : Euler(s.end);
      if (s.relative) {
        // A relative turn goes through its angles (a whole turn is no rotation between the ends).
        measure = std::max({std::abs(s.end.x), std::abs(s.end.y), std::abs(s.end.z)});
      } else {
        // The sign of the dot product is dropped because q and -q are the same rotation, and the
        // clamp keeps rounding from pushing acos out of its domain. A dot of 0.7071 gives 2 × 45 =
        // 90 degrees.
        const float d = std::clamp(std::abs(glm::dot(s.qFrom, s.qTo)), 0.0f, 1.0f);
        measure = glm::degrees(2.0 * std::acos(double(d)));
      }
      break;
    }
    case Kind::Scale:
      s.from = t->localScale();
      s.to = s.relative ? s.from + glm::vec3(s.end.x) : glm::vec3(s.end.x);
      measure = glm::length(s.to - s.from);
      break;
    case Kind::Shake:
      s.from = t->localPosition();
      BuildShake(s);
      break;
    case Kind::Float: {
      // The getter is user code and may kill this tween; the raised depth keeps the slot from
      // being recycled until the live check below.
      Depth d;
      float v = 0;
      try {
        v = s.get ? s.get() : 0.0f;
      } catch (const std::exception& e) {
        Log::Error("Tween getter failed: {}", e.what());
      }
      if (!s.live) return false;
      s.from.x = v;
      s.to.x = s.relative ? v + s.end.x : s.end.x;
      measure = std::abs(s.to.x - s.from.x);
      break;
    }
    case Kind::Path: {
      const glm::vec3 at = s.popt.local ? t->localPosition() : t->position();
      // A target already within 0.001 of the first point starts on the curve as given; from
      // farther away a lead-in is added so that it does not jump. With no points, the path is just
      // the target's own position.
      if (s.points.empty() || glm::length(at - s.points[0]) <= 1e-3f)
        s.path.Build(
            s.points.empty() ? std::span<const glm::vec3>(&at, 1) : std::span<const glm::vec3>(s.points),
            s.popt.type, s.popt.closeLoop, s.popt.resolution);
      else
        s.path.BuildFrom(at, s.points, s.popt.type, s.popt.closeLoop, s.popt.resolution);
      measure = s.path.length();
      break;
    }
  }
  // Here seconds holds units per second: a distance of 10 at speed 5 lasts 2 s. A shake covers no
  // measured distance, so its seconds stay a duration.
  if (s.speedBased && s.kind != Kind::Shake) {
    if (s.seconds > 0) {
      s.duration = measure / double(s.seconds);
    } else {
      Log::Error("A speed-based tween needs a positive speed (got {}); it ends at once", s.seconds);
      s.duration = 0;
    }
  } else {
    s.duration = std::max(0.0, double(s.seconds));
  }
  // This also turns an endless tween into a finite one with a total of 0, which lets it complete
  // on its first update.
  if (s.duration <= 0) s.loops = 1;  // nothing to repeat
  s.invDuration = s.duration > 0 ? 1.0 / s.duration : 0.0;
  s.started = true;
  s.elapsed = 0;
  s.loop = 0;
  s.lastS = kBeforeStart;
  return true;
}

void ApplyPath(State& s, Transform& t) {
  const float L = s.path.length();
  // The arc is kept in s.arc so that Advance can fire waypoints up to exactly the position written
  // here.
  const float arc = s.arc = PathArc(s, s.loop, s.elapsed);
  const glm::vec3 onPath = s.path.PositionAt(arc, s.hintPos);
  glm::vec3 p = onPath;
  const PathOptions& o = s.popt;
  if (o.lockPosition != AxisLock::None) {
    const glm::vec3 cur = o.local ? t.localPosition() : t.position();
    for (int a = 0; a < 3; ++a)
      if (Locks(o.lockPosition, a)) p[a] = cur[a];
  }
  if (o.mode == PathMode::None || L <= 0) {
    o.local ? t.SetLocalPosition(p) : t.SetPosition(p);
    return;
  }
  // Face the point a look-ahead share of the path further along the way of travel; near the
  // end, the direction over the last look-ahead stretch.
  const bool forward = !(s.loopType == TweenLoop::Yoyo && (s.loop & 1));
  // On a path 50 long, the default share of 0.01 looks 0.5 ahead.
  const float la = std::max(o.lookAhead, 0.0001f) * L;
  glm::vec3 dir;
  if (s.path.closed()) {
    dir = s.path.PositionAt(forward ? arc + la : arc - la, s.hintLook) - onPath;
  } else {
    const float raw = forward ? arc + la : arc - la;
    if (raw >= 0 && raw <= L) {
      dir = s.path.PositionAt(raw, s.hintLook) - onPath;
    } else {
      // At arc 49.8 of 50 with a look-ahead of 0.5 the point would be 50.3; the direction is then
      // taken from 49.5 to 50, so it does not shrink to nothing as the target arrives.
      const float ahead = std::clamp(raw, 0.0f, L);
      // A copy of the hint, so that this second lookup does not move the one used for the
      // position.
      int h = s.hintPos;
      dir = s.path.PositionAt(ahead, s.hintLook) - s.path.PositionAt(forward ? ahead - la : ahead + la, h);
    }
  }
  glm::quat q;
  bool turn = true;
  switch (o.mode) {
    case PathMode::TopDown:
      dir.y = 0;
      [[fallthrough]];
    case PathMode::Full3D:
      // With almost no direction to face, the rotation is left as it was instead of snapping to a
      // default.
      turn = glm::dot(dir, dir) > 1e-12f;
      if (turn) q = LookRotation(dir);
      break;
    case PathMode::SideView:
      turn = dir.x * dir.x + dir.y * dir.y > 1e-12f;
      if (turn) q = glm::angleAxis(std::atan2(dir.y, dir.x), glm::vec3(0, 0, 1));
      break;
    case PathMode::None:
      turn = false;
      break;
  }
  if (turn && o.lockRotation != AxisLock::None) {
    // Locks are per angle, so the rotation is taken apart into Euler angles, mixed with the
    // current ones and put together again.
    glm::vec3 e = EulerAngles(q);
    const glm::vec3 cur = EulerAngles(o.local ? t.localRotation() : t.rotation());
    for (int a = 0; a < 3; ++a)
      if (Locks(o.lockRotation, a)) e[a] = cur[a];
    q = Euler(e);
  }
  if (o.local) {
    t.SetLocalPosition(p);
    if (turn) t.SetLocalRotation(q);
  } else if (turn) {
    t.SetPositionAndRotation(p, q);
  } else {
    t.SetPosition(p);
  }
}

// Writes the value at the current elapsed time to the target.
void Apply(State& s) {
  Transform* t = s.transform();
  if (s.kind != Kind::Float && !t) return;
  const float f = Eased(s, Progress(s, s.loop, s.elapsed));
  // Each incremental loop starts where the last one ended: from 0 to 10, halfway through loop 2,
  // the value is 10 × (0.5 + 2) = 25.
  const float inc = s.loopType == TweenLoop::Incremental ? float(s.loop) : 0.0f;
  auto snap = [&](glm::vec3 v) { return s.snapping ? glm::round(v) : v; };
  switch (s.kind) {
    case Kind::Move:
      t->SetPosition(snap(s.from + (s.to - s.from) * (f + inc)));
      break;
    case Kind::MoveLocal:
      t->SetLocalPosition(snap(s.from + (s.to - s.from) * (f + inc)));
      break;
    case Kind::RotateLocal:
      // Scaling the angles lets a turn of 360 go all the way round; a slerp would see equal ends
      // and stand still.
      if (s.relative)
        t->SetLocalRotation(s.qFrom * Euler(s.end * (f + inc)));
      else
        t->SetLocalRotation(glm::slerp(s.qFrom, s.qTo, f));
      break;
    case Kind::Scale:
      t->SetLocalScale(s.from + (s.to - s.from) * (f + inc));
      break;
    case Kind::Shake: {
      const float x = std::clamp(f, 0.0f, 1.0f) * float(s.shake.size() - 1);
      // With 6 samples and f = 0.5, x is 2.5, halfway between samples 2 and 3. At f = 1 the index
      // is held at 4 so that i + 1 stays inside the array.
      const size_t i = std::min(size_t(x), s.shake.size() - 2);
      const glm::vec3 off = glm::mix(s.shake[i], s.shake[i + 1], x - float(i));
      t->SetLocalPosition(snap(s.from + off));
      break;
    }
    case Kind::Float: {
      // The setter is user code, and Rewind and Goto reach this point outside an update, so the
      // slot has to be protected here too.
      Depth d;
      Call(s.set, s.from.x + (s.to.x - s.from.x) * (f + inc));
      break;
    }
    case Kind::Path:
      ApplyPath(s, *t);
      break;
  }
}

// Fires the waypoints between the tracker and arc (in the order of travel); false once the tween ended.
bool FireTo(State& s, uint32_t gen, float arc) {
  const float from = s.lastS;
  // The tracker moves even when nobody listens, so a listener added midway does not receive the
  // waypoints already passed.
  s.lastS = arc;
  if (!s.onWaypoint || arc == from) return s.live && s.gen == gen;
  const int n = s.path.waypointCount();
  // A binary search, which relies on the waypoint arcs being in ascending order.
  auto count = [&](float x, bool inclusive) {  // waypoints at arc < x (or <= x)
    int lo = 0, hi = n;
    while (lo < hi) {
      const int mid = (lo + hi) / 2;
      const float w = s.path.waypointArc(mid);
      if (inclusive ? w <= x : w < x)
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo;
  };
  // The waypoint at the old position is left out and the one at the new position included. With
  // waypoints at 0, 4 and 10, going from 3 to 10 fires 1 and 2, and going back from 10 to 4 fires
  // 1 alone.
  if (arc > from) {
    const int last = count(arc, true);
    for (int k = count(from, true); k < last; ++k) {
      Call(s.onWaypoint, k);
      if (!StillOn(s, gen)) return false;
      s.lastS = arc;
    }
  } else {
    const int first = count(arc, false);
    for (int k = count(from, false) - 1; k >= first; --k) {
      Call(s.onWaypoint, k);
      if (!StillOn(s, gen)) return false;
      s.lastS = arc;
    }
  }
  return true;
}

bool Step(State& s, uint32_t gen) {
  Call(s.onStep);
  return StillOn(s, gen);
}

// Moves elapsed time by d seconds: writes the value, then runs waypoint, step, update and
// completion callbacks in the order they happen.
void Advance(State& s, double d) {
  // Remembered because a callback may end this tween, after which the generation differs and the
  // remaining work must be dropped.
  const uint32_t gen = s.gen;
  if (!OwnerAlive(s)) {
    End(s);
    return;
  }
  const double total = s.total();
  const double e0 = s.elapsed;
  const double e1 = std::clamp(e0 + d, 0.0, total);
  // A finished tween that is not auto-killed stops here, since the clamp holds it at its total and
  // its callbacks do not run again.
  if (e1 == e0 && s.applied) return;
  const bool forward = e1 >= e0;
  const int k0 = s.loop;
  const int k1 = e1 == e0 ? k0 : LoopAt(s, e1, forward);
  // The new time and loop are stored before Apply, which reads both from s, and so callbacks that
  // query the tween see the new state.
  s.elapsed = e1;
  s.loop = k1;
  s.applied = true;
  s.complete = false;
  Apply(s);
  if (!StillOn(s, gen)) return;

  const bool path = s.kind == Kind::Path;
  const bool restart = s.loopType != TweenLoop::Yoyo;
  const float L = path ? s.path.length() : 0.0f;
  if (path || s.onStep) {
    // Loops crossed on the way; far too many in one update (a tiny duration) are skipped.
    int from = k0;
    // Only the last loop crossed is then reported.
    if (std::abs(k1 - k0) > 1000) from = forward ? k1 - 1 : k1 + 1;
    // With a duration of 1, a step from 0.5 to 2.25 finishes loops 0 and 1: each fires its
    // remaining waypoints and one step callback, and the FireTo after the loops covers the part of
    // loop 2 already travelled.
    if (forward) {
      for (int k = from; k < k1; ++k) {
        if (path && !FireTo(s, gen, PathArc(s, k, double(k + 1) * s.duration))) return;
        if (!Step(s, gen)) return;
        // The next loop begins again at the path's start, so the tracker goes back to let waypoint
        // 0 fire. A yoyo loop carries on from where it turned and keeps its tracker.
        if (restart) s.lastS = kBeforeStart;
      }
    } else {
      for (int k = from; k > k1; --k) {
        if (path && !FireTo(s, gen, PathArc(s, k, double(k) * s.duration))) return;
        if (!Step(s, gen)) return;
        // One past the end, so that going backward the last waypoint counts as not yet passed in
        // the loop being entered.
        if (restart) s.lastS = L + 1;
      }
    }
    if (path && !FireTo(s, gen, s.arc)) return;
  }
  const bool ended = !s.endless() && e1 >= total;
  // The final loop opens no further one, so the loops above do not count it. With 3 loops played
  // through, they report two steps and this line the third.
  if (ended && s.onStep && !Step(s, gen)) return;
  Call(s.onUpdate);
  if (!StillOn(s, gen)) return;
  if (ended) {
    s.complete = true;
    Call(s.onComplete);
    // The flag is read after the callback, so OnComplete can still call SetAutoKill(false) to keep
    // the tween.
    if (s.live && s.gen == gen && s.autoKill) End(s);
  }
}

// One frame of one tween.
void Tick(State& s, float dt) {
  // The rate scales the delay as well; a rate of 0 or below leaves the delay waiting.
  double d = double(dt) * double(s.rate);
  if (s.delayLeft > 0) {
    if (d <= 0) return;
    s.delayLeft -= float(d);
    if (s.delayLeft > 0) return;
    // The time left over is not lost: a delay of 0.1 met by a step of 0.25 moves the tween by
    // 0.15.
    d = -double(s.delayLeft);
    s.delayLeft = 0;
  }
  if (!s.started && !Init(s)) return;
  Advance(s, d);
}

void Update(float dt) {
  if (dt > 0) {
    Depth depth;
    // The count is taken once, so tweens created by callbacks get their first step in the next
    // update. The list can only grow meanwhile, because sweeps wait for the depth to drop.
    const size_t n = g.order.size();
    for (size_t i = 0; i < n; ++i) {
      State& s = *g.slots[g.order[i]];
      if (s.live && s.playing) Tick(s, dt);
    }
  }
  // Outside the scope of depth, which would otherwise make the sweep return without doing
  // anything.
  Sweep();
}

void ClearAll() {
  for (uint32_t i : g.order)
    if (g.slots[i]->live) End(*g.slots[i]);
  // No completion callbacks run on this route.
  Sweep();
}

void Install() {
  // The first tween created registers the update and the reset hook; later ones must not add them
  // again.
  static bool installed = false;
  if (installed) return;
  installed = true;
  Engine::AddSystem(Stage::Tweens, "tweens", [] { Update(Time::deltaTime()); });
  Engine::OnReset(ClearAll);
}

State& Create(Kind kind, const Object* owner, Handle& h) {
  Install();
  uint32_t i;
  if (!g.free.empty()) {
    i = g.free.back();
    g.free.pop_back();
  } else {
    i = uint32_t(g.slots.size());
    g.slots.push_back(std::make_unique<State>());
  }
  State& s = *g.slots[i];
  s.live = s.playing = true;
  s.kind = kind;
  // Without an owner, a float tween does not depend on any object's lifetime.
  if (owner) s.owner = owner->handle();
  g.order.push_back(i);
  h = Handle{i + 1, s.gen};
  return s;
}

// Jumps to the end (of the current loop when endless) and runs OnComplete.
void CompleteNow(State& s) {
  const uint32_t gen = s.gen;
  if (!s.started && !Init(s)) return;
  Depth depth;
  s.delayLeft = 0;
  if (s.endless()) {
    // loop is left alone, so Progress clamps to the end of the current loop: with a duration of 2
    // in loop 3, elapsed becomes 8 and the raw progress 1.
    s.elapsed = double(s.loop + 1) * s.duration;
  } else {
    s.elapsed = s.total();
    // The last loop decides the final value: a yoyo tween with 2 loops ends in loop 1, back at its
    // start value.
    s.loop = s.loops - 1;
  }
  Apply(s);
  if (!s.live || s.gen != gen) return;
  // Moves the tracker along without firing, so the waypoints jumped over stay silent.
  if (s.kind == Kind::Path) s.lastS = PathArc(s, s.loop, s.elapsed);
  s.applied = true;
  s.complete = true;
  Call(s.onComplete);
  if (s.live && s.gen == gen && s.autoKill) End(s);
}

}  // namespace

// ---- making ----

Tween Tween::Move(Transform& target, const glm::vec3& to, float seconds, bool snapping) {
  Handle h;
  State& s = Create(Kind::Move, &target, h);
  // This merely records the request. Init reads it later, so settings chained onto the returned
  // tween, such as SetRelative, still take effect.
  s.end = to, s.seconds = seconds, s.snapping = snapping;
  return Tween(h);
}

Tween Tween::MoveLocal(Transform& target, const glm::vec3& to, float seconds, bool snapping) {
  Handle h;
  State& s = Create(Kind::MoveLocal, &target, h);
  s.end = to, s.seconds = seconds, s.snapping = snapping;
  return Tween(h);
}

Tween Tween::RotateLocal(Transform& target, const glm::vec3& eulerTo, float seconds) {
  Handle h;
  State& s = Create(Kind::RotateLocal, &target, h);
  s.end = eulerTo, s.seconds = seconds;
  return Tween(h);
}

Tween Tween::Scale(Transform& target, float to, float seconds) {
  Handle h;
  State& s = Create(Kind::Scale, &target, h);
  s.end = glm::vec3(to), s.seconds = seconds;
  return Tween(h);
}

Tween Tween::ShakePosition(Transform& target, float seconds, float strength, int vibrato, float randomness,
                           bool snapping, bool fadeOut) {
  Handle h;
  State& s = Create(Kind::Shake, &target, h);
  s.seconds = seconds, s.strength = strength, s.vibrato = std::max(1, vibrato);
  s.randomness = std::clamp(randomness, 0.0f, 180.0f), s.snapping = snapping, s.fadeOut = fadeOut;
  return Tween(h);
}

Tween Tween::Float(std::function<float()> get, std::function<void(float)> set, float to, float seconds,
                   const Object* owner) {
  Handle h;
  State& s = Create(Kind::Float, owner, h);
  s.get = std::move(get), s.set = std::move(set), s.end = glm::vec3(to), s.seconds = seconds;
  return Tween(h);
}

Tween Tween::FollowPath(Transform& target, std::span<const glm::vec3> points, float seconds,
                        const PathOptions& options) {
  Handle h;
  State& s = Create(Kind::Path, &target, h);
  // Copied, so the caller's points may go away before the tween starts.
  s.points.assign(points.begin(), points.end());
  s.popt = options;
  s.popt.lookAhead = std::max(options.lookAhead, 0.0001f);
  s.popt.resolution = std::max(1, options.resolution);
  s.seconds = seconds;
  return Tween(h);
}

void Tween::KillAll(bool complete) {
  // Tweens that completion callbacks create lie beyond this count and survive.
  const size_t n = g.order.size();
  for (size_t i = 0; i < n; ++i) {
    State& s = *g.slots[g.order[i]];
    if (!s.live) continue;
    if (complete) CompleteNow(s);
    if (s.live) End(s);
  }
  Sweep();
}

void Tween::UpdateAll(float seconds) { Update(seconds); }

int Tween::ActiveCount() {
  int n = 0;
  // Ended tweens stay in the list until a sweep, hence the test.
  for (uint32_t i : g.order) n += g.slots[i]->live ? 1 : 0;
  return n;
}

// ---- settings ----

Tween& Tween::SetEase(Ease ease) {
  if (State* s = Find(h_)) s->ease = ease;
  return *this;
}
Tween& Tween::SetEase(const EaseCurve& curve) {
  if (State* s = Find(h_)) s->curve = curve, s->ease = Ease::Unset;
  return *this;
}
Tween& Tween::SetDelay(float seconds) {
  // Sets the countdown too, so calling this on a running tween holds it for the new delay.
  if (State* s = Find(h_)) s->delay = s->delayLeft = std::max(0.0f, seconds);
  return *this;
}
Tween& Tween::SetLoops(int loops, TweenLoop type) {
  if (State* s = Find(h_)) {
    // 0 counts as one loop, and any negative number as endless.
    s->loops = loops < 0 ? -1 : std::max(1, loops);
    if (s->started && s->duration <= 0) s->loops = 1;
    s->loopType = type;
  }
  return *this;
}
Tween& Tween::SetRelative(bool relative) {
  if (State* s = Find(h_)) s->relative = relative;
  return *this;
}
Tween& Tween::SetSpeedBased(bool speedBased) {
  // Read by Init alone, so changing it after the start has no effect.
  if (State* s = Find(h_)) s->speedBased = speedBased;
  return *this;
}
Tween& Tween::SetAutoKill(bool autoKill) {
  if (State* s = Find(h_)) s->autoKill = autoKill;
  return *this;
}
Tween& Tween::SetRate(float rate) {
  // A NaN would spread into the elapsed time and stay there. Negative rates are kept and play the
  // tween backward.
  if (State* s = Find(h_)) s->rate = std::isfinite(rate) ? rate : 0.0f;
  return *this;
}
Tween& Tween::OnComplete(std::function<void()> fn) {
  if (State* s = Find(h_)) s->onComplete = std::move(fn);
  return *this;
}
Tween& Tween::OnUpdate(std::function<void()> fn) {
  if (State* s = Find(h_)) s->onUpdate = std::move(fn);
  return *this;
}
Tween& Tween::OnStepComplete(std::function<void()> fn) {
  if (State* s = Find(h_)) s->onStep = std::move(fn);
  return *this;
}
Tween& Tween::OnWaypointChange(std::function<void(int)> fn) {
  if (State* s = Find(h_)) s->onWaypoint = std::move(fn);
  return *this;
}

// ---- state ----

bool Tween::active() const { return Find(h_) != nullptr; }
bool Tween::IsPlaying() const {
  const State* s = Find(h_);
  return s && s->playing;
}
bool Tween::IsComplete() const {
  const State* s = Find(h_);
  return s && s->complete;
}
bool Tween::IsInitialized() const {
  const State* s = Find(h_);
  return s && s->started;
}
float Tween::rate() const {
  const State* s = Find(h_);
  return s ? s->rate : 0.0f;
}
float Tween::Duration(bool includeLoops) const {
  State* s = Find(h_);
  // Asking early starts the tween's setup, which fixes its start value now and not after the
  // delay.
  if (!s || (!s->started && !Init(*s))) return 0;
  return float(includeLoops ? s->total() : s->duration);
}
float Tween::Elapsed(bool includeLoops) const {
  const State* s = Find(h_);
  if (!s || !s->started) return 0;
  // With a duration of 2, elapsed 3.5 in loop 1 gives 1.5.
  return float(includeLoops ? s->elapsed : std::min(s->duration, s->elapsed - double(s->loop) * s->duration));
}
float Tween::ElapsedPercentage(bool includeLoops) const {
  const State* s = Find(h_);
  if (!s || !s->started) return 0;
  // A tween of no duration has no fraction to compute: it is at 0 until its value is written, then
  // at 1.
  if (s->duration <= 0) return s->applied ? 1.0f : 0.0f;
  if (includeLoops && !s->endless()) return float(s->elapsed / s->total());
  return float(std::clamp((s->elapsed - double(s->loop) * s->duration) / s->duration, 0.0, 1.0));
}
int Tween::CompletedLoops() const {
  const State* s = Find(h_);
  if (!s || !s->started) return 0;
  return s->complete ? s->loops : s->loop;
}
float Tween::PathLength() const {
  State* s = Find(h_);
  if (!s || s->kind != Kind::Path || (!s->started && !Init(*s))) return 0;
  return s->path.length();
}

// ---- control ----

void Tween::Kill(bool complete) {
  State* s = Find(h_);
  if (!s) return;
  if (complete) CompleteNow(*s);
  // Looked up again because completing may already have ended the tween.
  if ((s = Find(h_))) End(*s);
  Sweep();
}
void Tween::Complete() {
  if (State* s = Find(h_)) CompleteNow(*s);
}
void Tween::Pause() {
  if (State* s = Find(h_)) s->playing = false;
}
void Tween::Play() {
  if (State* s = Find(h_)) s->playing = true;
}
void Tween::PlayForward() {
  if (State* s = Find(h_)) {
    s->rate = std::abs(s->rate);
    s->playing = true;
  }
}
void Tween::Restart() {
  // The order matters, since Rewind pauses the tween.
  Rewind();
  Play();
}
void Tween::Rewind() {
  State* s = Find(h_);
  if (!s) return;
  s->playing = false;
  s->delayLeft = s->delay;
  // Before Init there is no start value to write back.
  if (!s->started) return;
  s->elapsed = 0;
  s->loop = 0;
  s->complete = false;
  Apply(*s);
  // Writing the value may have run a setter that killed this tween.
  if (!(s = Find(h_))) return;
  s->applied = false;  // the next update starts it again, waypoint 0 included
  s->lastS = kBeforeStart;
}
void Tween::ForceInit() {
  if (State* s = Find(h_); s && !s->started) Init(*s);
}
void Tween::Goto(float seconds) {
  State* s = Find(h_);
  if (!s || (!s->started && !Init(*s))) return;
  s->delayLeft = 0;
  // Reaching the end goes through CompleteNow, so OnComplete runs and auto-kill applies as in
  // normal play.
  if (!s->endless() && double(seconds) >= s->total()) {
    CompleteNow(*s);
    return;
  }
  s->elapsed = std::clamp(double(seconds), 0.0, s->total());
  s->loop = LoopAt(*s, s->elapsed, true);
  s->complete = false;
  Apply(*s);
  if (!(s = Find(h_))) return;
  s->applied = true;
  // Waypoints between the old and new place are not fired, and playing on continues from here.
  if (s->kind == Kind::Path) s->lastS = PathArc(*s, s->loop, s->elapsed);
}
void Tween::GotoWaypoint(int index) {
  State* s = Find(h_);
  if (!s || s->kind != Kind::Path || (!s->started && !Init(*s))) return;
  const int n = s->path.waypointCount();
  if (n == 0 || s->path.length() <= 0) return;
  const float target = s->path.waypointArc(std::clamp(index, 0, n - 1)) / s->path.length();
  // The eased progress is monotonic for the eases a path uses: find the time by bisection.
  float lo = 0, hi = 1;
  for (int i = 0; i < 40; ++i) {
    const float mid = (lo + hi) / 2;
    (std::clamp(Eased(*s, mid), 0.0f, 1.0f) < target ? lo : hi) = mid;
  }
  float f = target >= 1 ? 1.0f : target <= 0 ? 0.0f : hi;
  // Progress mirrors odd yoyo loops, so the result is mirrored beforehand to cancel that out.
  if (s->loopType == TweenLoop::Yoyo && (s->loop & 1)) f = 1 - f;
  // Stays in the current loop: in loop 1 with a duration of 2, a progress of 0.4 gives 2.8 s.
  const double e = (double(s->loop) + double(f)) * s->duration;
  if (!s->endless() && e >= s->total()) {
    CompleteNow(*s);
    return;
  }
  s->delayLeft = 0;
  s->elapsed = e;
  s->complete = false;
  Apply(*s);
  if (!(s = Find(h_))) return;
  s->applied = true;
  // Set to the waypoint's own arc, not the arc found by the search, so that rounding does not make
  // this waypoint fire on the next update.
  s->lastS = s->path.waypointArc(std::clamp(index, 0, n - 1));
}

}  // namespace tl
