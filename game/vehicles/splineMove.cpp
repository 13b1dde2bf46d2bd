/*
 * Moves a carrier along a path with a tween and changes its pace through the tween's playback
 * rate. StartMove copies the waypoints, Initialize turns them into the positions in rt_.wpPos, and
 * CreateTween builds the tween from those. The tween's callbacks come back into OnWaypointChange,
 * OnWaypointReached and ReachedEnd, which track currentPoint, fire the waypoint events and rebuild
 * the tween for the next lap. After a change to waypoints, Initialize has to run before
 * CreateTween.
 */
#include "game/vehicles/splineMove.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "engine/objects/GameObject.h"
#include "engine/scenes/Reflect.h"
#include "engine/time/Random.h"
#include "engine/time/Time.h"

TL_ENUM_NAMES(tl::splineMove::LocalType, "none", "toPath", "toObject");
TL_ENUM_NAMES(tl::splineMove::TimeValue, "time", "speed");
TL_ENUM_NAMES(tl::splineMove::LoopType, "none", "loop", "pingPong", "random", "yoyo");
TL_ENUM_NAMES(tl::splineMove::RotationType, "none", "all");

namespace tl {

namespace {
constexpr glm::vec3 Up(float h) { return {0, h, 0}; }
}  // namespace

void splineMove::Start() {
  if (onStart) StartMove();
}

void splineMove::OnDestroy() {
  tween.Kill();
  tween = Tween();
}

// The speed at this moment becomes originSpeed, the base that later rates are measured against.
// Without a path it returns before touching anything, so a running tween carries on.
void splineMove::StartMove() {
  if (!pathContainer) return;
  waypoints = pathContainer->GetPathPoints(localType != LocalType::none);
  rt_.originSpeed = speed;
  rt_.originRot = transform().rotation();
  const int n = int(waypoints.size());
  if (n == 0) {
    // A path without waypoints has nowhere to go; stand still rather than build an empty tween.
    Stop();
    return;
  }
  startPoint = std::clamp(startPoint, 0, n - 1);
  int i = startPoint;
  // The start index is mirrored along with the list: with 5 waypoints, startPoint 1 becomes index
  // 3.
  if (reverse) {
    std::reverse(waypoints.begin(), waypoints.end());
    i = n - 1 - i;
  }
  Initialize(i);
  Stop();
  CreateTween();
}

// Only a drive to the path drops the waypoints before startAt. Otherwise the full list is kept and
// CreateTween jumps to startPoint itself. startAt must not exceed the number of waypoints.
void splineMove::Initialize(int startAt) {
  if (!moveToPath) startAt = 0;
  const size_t n = waypoints.size() - size_t(startAt);
  rt_.wpPos.resize(n);
  for (size_t k = 0; k < n; ++k) rt_.wpPos[k] = waypoints[k + size_t(startAt)] + Up(sizeToAdd);
  // In toObject mode the points are offsets from where the carrier stands at this moment.
  if (localType == LocalType::toObject) {
    const glm::vec3 origin = transform().position();
    for (glm::vec3& p : rt_.wpPos) p += origin;
  }
  // Grows the event list to one entry per waypoint; surplus entries are kept.
  const size_t count = size_t(std::max(0, pathContainer->GetWaypointCount()));
  while (events.size() < count) events.emplace_back();
}

// Converts a speed or a duration into a factor on the tween's base. With a base of 10, a speed of
// 25 gives 2.5, while a duration of 5 gives 2, since half the time means twice the pace.
float splineMove::PlaybackRate(float value) const {
  if (timeValue == TimeValue::speed) return value / rt_.originSpeed;
  // A duration of 0 would mean an infinite rate; hold the tween instead.
  return value != 0 ? rt_.originSpeed / value : 0.0f;
}

void splineMove::CreateTween() {
  tween.Kill();
  tween = Tween();
  if (rt_.wpPos.empty()) return;

  // A speed-mode base of 0 (or below) would make every rate speed ÷ 0. Any positive base
  // moves the carrier at the same speed, so build on 1 and let the rate carry the speed.
  if (timeValue == TimeValue::speed && !(rt_.originSpeed > 0)) rt_.originSpeed = 1;

  // The callbacks hold a Ref instead of the bare pointer, so a call that arrives after this
  // component is destroyed does nothing.
  const Ref<splineMove> self(this);
  std::function<void(int)> onWaypoint;
  std::function<void()> onComplete, onStep, onUpdate;
  std::vector<glm::vec3> points;
  if (moveToPath) {
    // The drive to the path starts where the carrier is, so index 1 is the path's start point.
    onWaypoint = [self](int i) {
      if (self) self->OnWaypointReached(i);
    };
    points.reserve(rt_.wpPos.size() + 1);
    // In toPath mode the tween works in local coordinates, so the carrier's own point must be
    // local too.
    points.push_back(localType == LocalType::toPath ? transform().localPosition() : transform().position());
    points.insert(points.end(), rt_.wpPos.begin(), rt_.wpPos.end());
  } else {
    // Yoyo repeats inside one tween, so the end of a pass is caught as a completed step.
    if (loopType == LoopType::yoyo)
      onStep = [self] {
        if (self) self->ReachedEnd();
      };
    // The shuffle must come before wpPos[0] is read, because it decides which waypoint is first.
    if (loopType == LoopType::random) RandomizeWaypoints();
    glm::vec3 first = rt_.wpPos[0];
    // toPath points are relative to the path object, while SetPosition takes a world position.
    if (localType == LocalType::toPath) first = pathContainer->transform().TransformPoint(first);
    transform().SetPosition(first);
    onWaypoint = [self](int i) {
      if (self) self->OnWaypointChange(i);
    };
    onComplete = [self] {
      if (self) self->ReachedEnd();
    };
    points = rt_.wpPos;
  }
  if (pathMode == PathMode::None && waypointRotation != RotationType::none) {
    if (!rotationTarget) rotationTarget = Ref<Transform>(transform());
    onUpdate = [self] {
      if (self) self->UpdateWaypointRotation();
    };
  }

  PathOptions options;
  options.type = pathType;
  options.mode = pathMode;
  options.local = localType == LocalType::toPath;
  options.closeLoop = closeLoop;
  options.lookAhead = std::max(lookAhead, 0.0001f);
  options.lockPosition = lockPosition;
  options.lockRotation = lockRotation;
  options.resolution = 10;
  tween = Tween::FollowPath(transform(), points, rt_.originSpeed, options);
  tween.SetSpeedBased(timeValue == TimeValue::speed);
  if (loopType == LoopType::yoyo) tween.SetLoops(-1, TweenLoop::Yoyo);
  if (easeType == Ease::Unset)
    tween.SetEase(animEaseType);
  else
    tween.SetEase(easeType);
  tween.OnWaypointChange(std::move(onWaypoint));
  if (onComplete) tween.OnComplete(std::move(onComplete));
  if (onStep) tween.OnStepComplete(std::move(onStep));
  if (onUpdate) tween.OnUpdate(std::move(onUpdate));

  // startPoint applies once. Clearing it lets the tweens that ReachedEnd builds begin at the first
  // point.
  if (!moveToPath && startPoint > 0) {
    GoToWaypoint(startPoint);
    startPoint = 0;
  }
  // Catches a base that was replaced above: a speed of 0 is built on 1 and gets rate 0, so the
  // carrier waits for ChangeSpeed.
  if (rt_.originSpeed != speed) tween.SetRate(PlaybackRate(speed));
}

// Adjusts the rate of the running tween instead of rebuilding it, so the carrier keeps its place
// on the path. Without a tween the value is only stored, and the next StartMove takes it as its
// base.
void splineMove::ChangeSpeed(float value) {
  const float rate = PlaybackRate(value);
  speed = value;
  if (tween) tween.SetRate(rate);
}

void splineMove::UpdateTravelledDistance() {
  // Adds up speed over time rather than measuring the path: 50 at a step of 0.02 s adds 1. A
  // negative speed lowers the total.
  distTravelled += speed * Time::fixedDeltaTime();
  carDistance = transform().GetChild(0).localPosition().z;
}

void splineMove::SetPath(PathManager* newPath) {
  Stop();
  pathContainer = Ref<PathManager>(newPath);
  StartMove();
}

// Puts the carrier on waypoint 0 whatever the direction and leaves it without a tween, so
// StartMove must follow to drive again. distTravelled is not cleared.
void splineMove::ResetToStart() {
  Stop();
  currentPoint = 0;
  if (pathContainer) transform().SetPosition(pathContainer->GetWaypoint(0).position() + Up(sizeToAdd));
}

// The wait handle is cleared with the routines, so that a later Pause or Resume does not try to
// stop one that has ended.
void splineMove::Stop() {
  StopAllRoutines();
  rt_.waitRoutine = {};
  tween.Kill();
  tween = Tween();
}

// Translates the tween's point index into a waypoint number, stores it in currentPoint and fires
// that waypoint's event. Points that are not waypoints are ignored.
void splineMove::OnWaypointChange(int index) {
  index = pathContainer->GetWaypointIndex(index);
  if (index == -1) return;
  const int n = int(waypoints.size());
  // A closed path ends on its start again.
  if (closeLoop && index >= n) index = 0;
  // A reversed list is numbered backwards: of 5 waypoints, index 1 is waypoint 3. Yoyo is left out
  // because ReachedEnd flips its flag without reordering the list.
  if (loopType != LoopType::yoyo && reverse) index = n - 1 - index;
  if (loopType == LoopType::random) index = rt_.rndArray.at(size_t(index));
  currentPoint = index;
  if (index < 0 || size_t(index) >= events.size()) return;
  // The last waypoint of a random tour, already stored in currentPoint, opens the next tour, so
  // its event is skipped here.
  if (loopType == LoopType::random && index == rt_.rndArray.back()) return;
  events[size_t(index)].Invoke();
}

// Index 0 is the spot where the drive to the path began. From index 1 on, the carrier has arrived,
// and moveToPath is cleared first so that Initialize and CreateTween build the regular tween over
// the whole path.
void splineMove::OnWaypointReached(int index) {
  if (index < 1) return;
  Stop();
  moveToPath = false;
  Initialize(0);
  CreateTween();
}

void splineMove::ReachedEnd() {
  switch (loopType) {
    case LoopType::none:
      break;
    case LoopType::loop:
      currentPoint = 0;
      CreateTween();
      break;
    case LoopType::pingPong:
      // CreateTween reads rt_.wpPos, not waypoints, so Initialize must run again after the list is
      // turned round.
      reverse = !reverse;
      std::reverse(waypoints.begin(), waypoints.end());
      Initialize(0);
      CreateTween();
      break;
    case LoopType::random:
      CreateTween();  // shuffles again
      break;
    case LoopType::yoyo:
      reverse = !reverse;  // the tween's own yoyo turns back
      break;
  }
}

// Shuffles the positions and applies every swap to rndArray as well, so rndArray[i] names the
// waypoint behind wpPos[i]. Initialize first restores the unshuffled order, which the numbering
// from 0 relies on.
void splineMove::RandomizeWaypoints() {
  Initialize(0);
  const int n = int(rt_.wpPos.size());
  rt_.rndArray.resize(size_t(n));
  for (int i = 0; i < n; ++i) rt_.rndArray[size_t(i)] = i;
  for (int m = n; m >= 2; --m) {
    const int k = Random::Range(0, m);
    std::swap(rt_.wpPos[size_t(m - 1)], rt_.wpPos[size_t(k)]);
    std::swap(rt_.rndArray[size_t(m - 1)], rt_.rndArray[size_t(k)]);
  }
  // The tour begins at the waypoint last passed.
  for (int j = 0; j < n; ++j)
    if (rt_.rndArray[size_t(j)] == currentPoint) {
      std::swap(rt_.wpPos[size_t(j)], rt_.wpPos[0]);
      std::swap(rt_.rndArray[size_t(j)], rt_.rndArray[0]);
      break;
    }
}

// index counts in path order and is mirrored for a reversed list. Without a tween the call does
// nothing.
void splineMove::GoToWaypoint(int index) {
  if (!tween) return;
  if (reverse) index = int(waypoints.size()) - 1 - index;
  tween.ForceInit();
  tween.GotoWaypoint(index);
}

// An earlier wait is cancelled first, otherwise it could end this pause too soon. With seconds at
// 0 or below, the carrier stays paused until Resume.
void splineMove::Pause(float seconds) {
  if (rt_.waitRoutine) StopRoutine(rt_.waitRoutine);
  rt_.waitRoutine = {};
  tween.Pause();
  if (seconds > 0) rt_.waitRoutine = StartRoutine(WaitThenResume(seconds));
}

Routine splineMove::WaitThenResume(float seconds) {
  co_await tl::Wait(seconds);
  rt_.waitRoutine = {};  // this routine is ending; Resume must not stop it from inside
  Resume();
}

void splineMove::Resume() {
  if (rt_.waitRoutine) StopRoutine(rt_.waitRoutine);
  rt_.waitRoutine = {};
  tween.Play();
}

void splineMove::Reverse() {
  reverse = !reverse;
  // Must be read before StartMove replaces the tween. With 30% of the path done, 70% is left; seen
  // from the other end the carrier stands at 70%, which is where Goto places the new tween.
  const float ahead = tween ? 1 - tween.ElapsedPercentage() : 0.0f;
  startPoint = int(waypoints.size()) - 1 - currentPoint;
  StartMove();
  if (!tween) return;
  tween.ForceInit();
  tween.Goto(ahead * tween.Duration());
}

void splineMove::UpdateWaypointRotation() {
  if (!rotationTarget || !pathContainer) return;
  const int count = pathContainer->GetWaypointCount();
  if (count == 0) return;
  const int cur = std::clamp(currentPoint, 0, count - 1);
  const glm::quat from = pathContainer->GetWaypoint(cur).rotation();
  const int next = reverse ? cur - 1 : cur + 1;
  // With no next waypoint or no playing tween there is nothing to blend toward, so the target
  // takes the current waypoint's rotation.
  if (!tween || !tween.IsPlaying() || tween.IsComplete() || next < 0 || next >= count) {
    rotationTarget->SetRotation(from);
    return;
  }
  // Blend by how much of the stretch between the two waypoints is behind the carrier.
  const glm::vec3 pos = transform().position();
  const float behind = glm::distance(pos, pathContainer->GetWaypoint(cur).position() + Up(sizeToAdd));
  const float ahead = glm::distance(pos, pathContainer->GetWaypoint(next).position() + Up(sizeToAdd));
  // At 3 units past one waypoint and 1 before the next, t is 0.75. The test avoids 0 ÷ 0 when both
  // waypoints lie on the carrier.
  const float t = behind + ahead > 0 ? behind / (behind + ahead) : 0.0f;
  rotationTarget->SetRotation(Slerp(from, pathContainer->GetWaypoint(next).rotation(), t));
}

// The tween and the run state in rt_ are not listed; StartMove sets them up again.
void splineMove::Reflect(TypeBuilder<splineMove>& t) {
  t.Field("pathContainer", &splineMove::pathContainer)
      .Field("onStart", &splineMove::onStart)
      .Field("moveToPath", &splineMove::moveToPath)
      .Field("reverse", &splineMove::reverse)
      .Field("startPoint", &splineMove::startPoint)
      .Field("currentPoint", &splineMove::currentPoint)
      .Field("closeLoop", &splineMove::closeLoop)
      .Field("localType", &splineMove::localType)
      .Field("lookAhead", &splineMove::lookAhead)
      .Field("sizeToAdd", &splineMove::sizeToAdd)
      .Field("timeValue", &splineMove::timeValue)
      .Field("speed", &splineMove::speed)
      .Field("distTravelled", &splineMove::distTravelled)
      .Field("carDistance", &splineMove::carDistance)
      .Field("animEaseType", &splineMove::animEaseType)
      .Field("loopType", &splineMove::loopType)
      .Field("waypoints", &splineMove::waypoints)
      .Field("events", &splineMove::events)
      .Field("pathType", &splineMove::pathType)
      .Field("pathMode", &splineMove::pathMode)
      .Field("easeType", &splineMove::easeType)
      .Field("lockPosition", &splineMove::lockPosition)
      .Field("lockRotation", &splineMove::lockRotation)
      .Field("waypointRotation", &splineMove::waypointRotation)
      .Field("rotationTarget", &splineMove::rotationTarget)
      .Op("StartMove", &splineMove::StartMove)
      .Op("ChangeSpeed", &splineMove::ChangeSpeed)
      .Op("UpdateTravelledDistance", &splineMove::UpdateTravelledDistance)
      .Op("ResetToStart", &splineMove::ResetToStart)
      .Op("Stop", &splineMove::Stop)
      .Op("GoToWaypoint", &splineMove::GoToWaypoint)
      .Op("Pause", &splineMove::Pause)
      .Op("Resume", &splineMove::Resume)
      .Op("Reverse", &splineMove::Reverse);
}

}  // namespace tl
