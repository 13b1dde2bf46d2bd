#pragma once
// Tweens: a value of a target animated over game time with an ease, loops and a
// per-tween playback rate. Every tween advances at frame step 7 by the scaled frame
// time × its rate, then runs its callbacks. A Tween is a handle: it stays safe to use
// after the tween has ended (it then reads as ended and ignores every call).
// A tween whose target is destroyed ends silently, without touching it or calling back.
//
//   Tween::Move(body.transform(), finishPos, 0.5f).OnComplete([=] { ... });
//   Tween::FollowPath(carrier, points, 5, opts).SetSpeedBased().SetEase(Ease::Linear);
//   Tween::KillAll();   // stops everything, no completion callbacks
#include <glm/glm.hpp>

#include <cstdint>
#include <functional>
#include <span>
#include <type_traits>
#include <vector>

#include "engine/objects/Component.h"
#include "engine/objects/FreshOnCopy.h"
#include "engine/objects/Ref.h"
#include "engine/objects/Transform.h"
#include "engine/scenes/Reflect.h"
#include "engine/tween/Path.h"

namespace tl {

/// Easing of a tween's progress. Unset uses the tween's custom curve, or the default.
enum class Ease {
  Unset,
  Linear,
  InSine,
  OutSine,
  InOutSine,
  InQuad,
  OutQuad,
  InOutQuad,
  InCubic,
  OutCubic,
  InOutCubic,
  InQuart,
  OutQuart,
  InOutQuart,
  InQuint,
  OutQuint,
  InOutQuint,
  InExpo,
  OutExpo,
  InOutExpo,
  InCirc,
  OutCirc,
  InOutCirc,
  InElastic,
  OutElastic,
  InOutElastic,
  InBack,
  OutBack,
  InOutBack,
  InBounce,
  OutBounce,
  InOutBounce,
};
/// The ease of a tween that sets none.
constexpr Ease kDefaultEase = Ease::OutQuad;
/// Eased progress for progress t in 0…1 (0 → 0, 1 → 1; some eases overshoot between).
float EaseValue(Ease e, float t);

/// A custom easing curve: keys of (time, value) with in/out slopes, Hermite between keys.
struct EaseCurve {
  struct Key {
    float time = 0, value = 0, inTangent = 0, outTangent = 0;
  };
  std::vector<Key> keys;  // sorted by time
  bool empty() const { return keys.empty(); }
  /// The curve's value at t (the end values outside the keys).
  float Evaluate(float t) const;
};

/// What happens at the end of each loop.
enum class TweenLoop {
  Restart,      // jump back to the start
  Yoyo,         // play backwards, then forwards again, …
  Incremental,  // continue from the end value by the same change (positions, scale, floats)
};

class Tween {
 public:
  Tween() = default;

  // ---- making tweens: each plays at once (after its delay) and takes its start value then ----

  /// World position to `to` over seconds.
  static Tween Move(Transform& target, const glm::vec3& to, float seconds, bool snapping = false);
  /// Local position to `to` over seconds.
  static Tween MoveLocal(Transform& target, const glm::vec3& to, float seconds, bool snapping = false);
  /// Local rotation to Euler angles (degrees) over seconds, the short way round; relative: a turn
  /// through those angles from the start (0, 360, 0 is one whole turn).
  static Tween RotateLocal(Transform& target, const glm::vec3& eulerTo, float seconds);
  /// Uniform local scale to `to` over seconds.
  static Tween Scale(Transform& target, float to, float seconds);
  /// Shakes the local position around where it starts and returns there. strength in position
  /// units, vibrato in shakes per second, randomness in degrees (0…180), snapping to whole units.
  static Tween ShakePosition(Transform& target, float seconds, float strength = 1, int vibrato = 10,
                             float randomness = 90, bool snapping = false, bool fadeOut = true);
  /// Any float through a getter and a setter; `owner` (optional) ends the tween when destroyed.
  static Tween Float(std::function<float()> get, std::function<void(float)> set, float to, float seconds,
                     const Object* owner = nullptr);
  /// An image's fill amount (any Object with fillAmount() and SetFillAmount(float)) over seconds.
  template <typename T>
  static Tween Fill(T& image, float to, float seconds);
  /// Moves (and turns) the target along a curve through points over seconds (a speed in path
  /// units per second after SetSpeedBased). The path starts where the target stands at
  /// initialisation: if that is not points[0] its position is put in front as point 0.
  /// Waypoint indices count the points travelled from 0 (Bézier handles are not waypoints;
  /// a closed path ends on an extra waypoint, back at the start).
  static Tween FollowPath(Transform& target, std::span<const glm::vec3> points, float seconds,
                          const PathOptions& options = {});

  /// Ends every tween; with complete, each jumps to its end and runs OnComplete first.
  static void KillAll(bool complete = false);
  /// Tweens alive (playing, paused or waiting for their delay).
  static int ActiveCount();
  /// Advances every tween by seconds of game time; the engine calls this at frame step 7.
  static void UpdateAll(float seconds);

  // ---- settings; chain them right after making the tween ----

  Tween& SetEase(Ease ease);
  /// A custom curve (used while the ease is Unset; this sets it Unset).
  Tween& SetEase(const EaseCurve& curve);
  /// Seconds of game time (× rate) before the tween starts.
  Tween& SetDelay(float seconds);
  /// Plays `loops` times (−1: for ever).
  Tween& SetLoops(int loops, TweenLoop type = TweenLoop::Restart);
  /// The end value is an offset from the start value.
  Tween& SetRelative(bool relative = true);
  /// The seconds argument is a speed: units (degrees for rotations) per second.
  Tween& SetSpeedBased(bool speedBased = true);
  /// Whether the tween ends on completing (default true); a kept tween stays at its end and can run back.
  Tween& SetAutoKill(bool autoKill);
  /// Playback rate multiplying elapsed time, read every update: 0 freezes, negative runs back.
  Tween& SetRate(float rate);
  Tween& OnComplete(std::function<void()> fn);
  /// After every update that moved the tween.
  Tween& OnUpdate(std::function<void()> fn);
  /// At the end of each loop (in either direction).
  Tween& OnStepComplete(std::function<void()> fn);
  /// Path tweens: each waypoint reached or passed, with its index, in the order they are passed.
  Tween& OnWaypointChange(std::function<void(int)> fn);

  // ---- state; an ended tween reads false / 0 ----

  /// Alive (not killed, not ended).
  bool active() const;
  explicit operator bool() const { return active(); }
  bool IsPlaying() const;
  /// Reached its end and was kept (SetAutoKill(false)).
  bool IsComplete() const;
  bool IsInitialized() const;
  float rate() const;
  /// Seconds of one loop, or of all loops (infinity for endless loops). Initialises the tween.
  float Duration(bool includeLoops = false) const;
  /// Seconds played, in all loops or in the current one.
  float Elapsed(bool includeLoops = true) const;
  /// Share played, 0…1, of all loops (of the current loop for endless ones or without includeLoops).
  float ElapsedPercentage(bool includeLoops = true) const;
  int CompletedLoops() const;
  /// Length of a path tween's curve, path units (0 for other tweens). Initialises the tween.
  float PathLength() const;

  // ---- control ----

  /// Ends the tween; with complete it first jumps to its end and runs OnComplete.
  void Kill(bool complete = false);
  /// Jumps to the end and runs OnComplete (endless loops: the end of the current loop).
  void Complete();
  void Pause();
  void Play();
  /// Plays with a positive rate.
  void PlayForward();
  /// Back to the start value, the delay again, and plays.
  void Restart();
  /// Back to the start value, paused.
  void Rewind();
  /// Takes the start value and builds the path now instead of at the first update.
  void ForceInit();
  /// Sets the position in time (seconds, loops included), without waypoint or step callbacks;
  /// reaching the end completes the tween. Keeps it playing or paused.
  void Goto(float seconds);
  /// Path tweens: jumps to a waypoint in the current loop (no callbacks), playing or paused as it was.
  void GotoWaypoint(int index);

  bool operator==(const Tween&) const = default;

 private:
  explicit Tween(Handle h) : h_(h) {}
  Handle h_;
};

template <typename T>
Tween Tween::Fill(T& image, float to, float seconds) {
  static_assert(std::is_base_of_v<Object, T>, "the image must be an engine object");
  Ref<T> ref(&image);
  return Float([ref] { return ref.get() ? ref.get()->fillAmount() : 0.0f; },
               [ref](float v) {
                 if (T* p = ref.get()) p->SetFillAmount(v);
               },
               to, seconds, &image);
}

/// What a TweenAnimation animates on its own object.
enum class TweenKind { Move, LocalMove, LocalRotate, Scale, ShakePosition };

/// A tween described by scene data, played on request (event lists call its operations).
/// The tween is made at Start (or at the first operation) and kept after it completes,
/// so PlayForward on a finished animation leaves it at its end and Restart replays it.
class TweenAnimation : public Component {
 public:
  TweenKind kind = TweenKind::Move;
  glm::vec3 endValue{0.0f};  // position, Euler degrees, or scale in x; shake strength in x
  float duration = 1;        // seconds
  Ease ease = kDefaultEase;
  float delay = 0;  // seconds
  int loops = 1;    // −1: for ever
  TweenLoop loopType = TweenLoop::Restart;
  bool autoPlay = true;
  bool relative = false;
  EventList onComplete;

  void Play();
  void PlayForward();
  void Pause();
  void Restart();
  void Rewind();
  void Complete();
  void Kill();
  /// The running tween (ended before Start and after Kill).
  Tween tween() const { return rt_.tween; }

  void Start() override;
  void OnDestroy() override;
  static void Reflect(TypeBuilder<TweenAnimation>& t);

 private:
  Tween Make();
  struct Runtime {
    Tween tween;
    bool made = false;
  };
  FreshOnCopy<Runtime> rt_;  // a copy makes its own tween
};

/// Registers every component and field type of the tween module (idempotent).
void RegisterTweenTypes();

/// Curves in scene data: [[time, value], …] or [[time, value, inTangent, outTangent], …];
/// missing slopes follow the straight line to the neighbouring keys.
template <>
struct FieldTraits<EaseCurve> {
  static void Load(EaseCurve& v, const json& j, LoadContext& ctx);
  static json Save(const EaseCurve& v);
};

}  // namespace tl

TL_ENUM_NAMES(tl::Ease, "Unset", "Linear", "InSine", "OutSine", "InOutSine", "InQuad", "OutQuad", "InOutQuad",
              "InCubic", "OutCubic", "InOutCubic", "InQuart", "OutQuart", "InOutQuart", "InQuint", "OutQuint",
              "InOutQuint", "InExpo", "OutExpo", "InOutExpo", "InCirc", "OutCirc", "InOutCirc", "InElastic",
              "OutElastic", "InOutElastic", "InBack", "OutBack", "InOutBack", "InBounce", "OutBounce",
              "InOutBounce");
TL_ENUM_NAMES(tl::TweenLoop, "Restart", "Yoyo", "Incremental");
TL_ENUM_NAMES(tl::TweenKind, "Move", "LocalMove", "LocalRotate", "Scale", "ShakePosition");
TL_ENUM_NAMES(tl::PathType, "Linear", "CatmullRom", "CubicBezier");
TL_ENUM_NAMES(tl::PathMode, "None", "Full3D", "TopDown", "SideView");
TL_ENUM_NAMES(tl::AxisLock, "None", "X", "Y", "XY", "Z", "XZ", "YZ", "XYZ");
