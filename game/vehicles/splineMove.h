#pragma once
// The path mover of a carrier: follows a track path as one path tween and controls
// the motion only through the tween's playback rate, so a speed change never
// rebuilds anything. It also keeps the race's distance bookkeeping
// (distTravelled + carDistance is a car's rank key).
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <vector>

#include "engine/objects/Component.h"
#include "engine/objects/EventList.h"
#include "engine/objects/FreshOnCopy.h"
#include "engine/objects/Ref.h"
#include "engine/tween/Tween.h"
#include "game/vehicles/PathManager.h"

namespace tl {

template <typename T>
class TypeBuilder;

class splineMove : public Component {
 public:
  /// In which space the path points are taken.
  enum class LocalType { none, toPath, toObject };
  /// Whether `speed` is a duration (seconds) or a speed (path units per second).
  enum class TimeValue { time, speed };
  /// What happens at the end of the path.
  enum class LoopType { none, loop, pingPong, random, yoyo };
  /// Blend the carrier's rotation between waypoint rotations.
  enum class RotationType { none, all };

  Ref<PathManager> pathContainer;
  bool onStart = false;     // start moving when the component starts
  bool moveToPath = false;  // drive from where the carrier is to the start point first
  bool reverse = false;     // drive from the last waypoint to the first
  int startPoint = 0;       // waypoint to begin at
  int currentPoint = 0;     // waypoint most recently passed (the container's index)
  bool closeLoop = false;
  LocalType localType = LocalType::none;
  float lookAhead = 0;  // fraction of the path; below 0.0001 counts as 0.0001
  float sizeToAdd = 0;  // height added to every path point, world y
  TimeValue timeValue = TimeValue::speed;
  float speed = 5;          // path units per second (seconds in time mode)
  float distTravelled = 0;  // integrated from speed, path units
  float carDistance = 0;    // local z of the car body, path units
  EaseCurve animEaseType;   // used when easeType is unset
  LoopType loopType = LoopType::none;
  std::vector<glm::vec3> waypoints;  // the path points of the last start, in driving order
  std::vector<EventList> events;     // one per waypoint, raised when it is passed
  PathType pathType = PathType::CatmullRom;
  PathMode pathMode = PathMode::Full3D;
  Ease easeType = Ease::Linear;
  AxisLock lockPosition = AxisLock::None;
  AxisLock lockRotation = AxisLock::None;
  RotationType waypointRotation = RotationType::none;
  Ref<Transform> rotationTarget;  // turned by the waypoint rotation; the carrier when none
  FreshOnCopy<Tween> tween;       // the live path tween; reads ended while stopped; a copy has none

  /// (Re)builds the path tween from the start point and starts moving.
  void StartMove();
  /// Sets the speed (path units per second) and the tween's playback rate; never rebuilds.
  void ChangeSpeed(float value);
  /// Once per physics step: integrates speed into distTravelled and reads carDistance.
  void UpdateTravelledDistance();
  /// Stops, takes the new path and starts moving on it.
  void SetPath(PathManager* newPath);
  /// Stops and puts the carrier on the first waypoint (raised by sizeToAdd).
  void ResetToStart();
  /// Kills the tween (not completing it) and the timed pause; the carrier stays where it is.
  void Stop();
  /// Jumps the tween to a waypoint (the container's index), playing on.
  void GoToWaypoint(int index);
  /// Pauses; resumes by itself after seconds of game time when positive.
  void Pause(float seconds);
  /// Resumes a paused tween.
  void Resume();
  /// Turns back at the current spot.
  void Reverse();

  void Start() override;
  void OnDestroy() override;

  static void Reflect(TypeBuilder<splineMove>& t);

 private:
  void Initialize(int startAt);
  void CreateTween();
  void OnWaypointChange(int index);
  void OnWaypointReached(int index);
  void ReachedEnd();
  void RandomizeWaypoints();
  void UpdateWaypointRotation();
  float PlaybackRate(float value) const;
  Routine WaitThenResume(float seconds);

  // What a copy starts without: it builds its own path tween and has no timed pause.
  struct Runtime {
    std::vector<glm::vec3> wpPos;  // the points handed to the tween
    float originSpeed = 0;         // speed when the tween was built: the base of the playback rate
    glm::quat originRot{1, 0, 0, 0};
    std::vector<int> rndArray;  // random order of waypoints for loop type random
    RoutineHandle waitRoutine;
  };
  FreshOnCopy<Runtime> rt_;
};

}  // namespace tl
