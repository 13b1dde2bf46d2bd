// Path tweens: arc-length speed, playback rate, waypoint events, loops, orientation, jumps.
#include <cctype>
#include <vector>

#include "tests/engine/tween/TweenFixture.h"

namespace tl::test {

namespace {

// Sets only the shape and the orientation mode. The locks and the local flag keep their defaults
// until a test changes them on the returned copy.
PathOptions Opts(PathType type = PathType::CatmullRom, PathMode mode = PathMode::Full3D) {
  PathOptions o;
  o.type = type;
  o.mode = mode;
  return o;
}

const std::vector<glm::vec3> kWavy = {{0, 0, 0},  {10, 0, 10}, {20, 0, 0}, {30, 0, -10},
                                      {40, 0, 0}, {50, 0, 15}, {60, 0, 0}, {70, 2, -15},
                                      {80, 4, 0}, {90, 0, 10}, {100, 0, 0}};

// Six waypoints 10 apart along +X.
const std::vector<glm::vec3> kLine = {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {30, 0, 0}, {40, 0, 0}, {50, 0, 0}};

}  // namespace

namespace {
struct PathRateTest : TweenTest, ::testing::WithParamInterface<float> {};
}  // namespace

// Rate scales playback but not Duration, so the length-over-speed check holds for both parameters.
// Only the distance covered per second grows with the rate.
TEST_P(PathRateTest, SpeedBasedPathMovesAtConstantSpeedTimesRate) {
  const float rate = GetParam();
  GameObject* carrier = Object("Carrier");
  Tween t = Tween::FollowPath(carrier->transform(), kWavy, 5, Opts())
                .SetSpeedBased()
                .SetEase(Ease::Linear)
                .SetRate(rate);
  // Builds the path before any frame runs, so length and duration can be read while the carrier
  // has not moved yet.
  t.ForceInit();
  EXPECT_NEAR(t.Duration(), t.PathLength() / 5, 1e-4f);
  EXPECT_GT(t.PathLength(), 130);  // the wavy curve, well beyond its 100-unit span
  Frames(1);
  // Every whole second along the way covers the commanded distance within 1 %.
  const int seconds = int(t.PathLength() / (5 * rate)) - 1;
  // The bound drops the last whole second, so the window never runs past the path's end, where the
  // carrier would stop. With a length above 130, rate 1 gives at least 25 and is capped at 20,
  // while rate 6 gives at least int(4.33) - 1 = 3.
  for (int s = 0; s < std::min(seconds, 20); ++s) {
    float travelled = 0;
    for (int f = 0; f < 60; ++f) {
      const glm::vec3 before = carrier->transform().position();
      Frames(1);
      // Adds up the straight steps between frames, about 0.083 units at rate 1 and 0.5 at rate 6.
      // Chords are slightly shorter than the curve, which the 1 % tolerance absorbs.
      travelled += glm::length(carrier->transform().position() - before);
    }
    EXPECT_NEAR(travelled, 5 * rate, 0.01f * 5 * rate) << "second " << s;
  }
}

// Test names may hold only letters, digits and underscores, hence the int. Rates that differ only
// in their fraction would get the same name and clash.
INSTANTIATE_TEST_SUITE_P(Path, PathRateTest, ::testing::Values(1.0f, 6.0f),
                         [](const auto& info) { return "Rate" + std::to_string(int(info.param)); });

// Follows one tween through hold, reverse and finish. The road is 100 units at speed 5, so each
// rate is worth five times its value in units per second.
TEST_F(TweenTest, RateZeroHoldsAndNegativeRateRunsBackToTheStart) {
  GameObject* carrier = Object("Carrier");
  const std::vector<glm::vec3> road = {{0, 0, 0}, {0, 0, 50}, {0, 0, 100}};
  Tween t = Tween::FollowPath(carrier->transform(), road, 5, Opts()).SetSpeedBased().SetEase(Ease::Linear);
  t.SetRate(6);  // 30 units per second
  Frames(60);
  EXPECT_NEAR(carrier->transform().position().z, 30, 0.01f);
  t.SetRate(0);
  const glm::vec3 held = carrier->transform().position();
  Frames(30);
  // A tolerance of 0 demands that a held tween leaves the position bit for bit the same, without
  // drift.
  ExpectNear(carrier->transform().position(), held, 0);
  t.SetRate(-20);  // 100 units per second back
  // 0.2 s at 100 units per second takes 20 off the 30 already covered.
  Frames(12);
  EXPECT_NEAR(carrier->transform().position().z, 10, 0.01f);
  // Another second would go 100 units back with only 10 left, so the position must clamp at the
  // start. Reaching the start backwards does not end the tween, which is why the handle stays
  // active and can be sent forward again.
  Frames(60);
  ExpectNear(carrier->transform().position(), {0, 0, 0}, 0);
  EXPECT_TRUE(t.active());
  EXPECT_EQ(t.ElapsedPercentage(), 0);
  ExpectNear(carrier->transform().forward(), {0, 0, 1});  // backing up, still facing the way ahead
  t.SetRate(6);
  Frames(30);
  EXPECT_NEAR(carrier->transform().position().z, 15, 0.01f);
  // Past the end the position stays at the end and the tween completes once.
  int completions = 0;
  t.OnComplete([&] { ++completions; }).SetRate(100);  // 500 units per second
  // 0.25 s at 500 units per second is 125 units, more than the 85 left.
  Frames(15);
  ExpectNear(carrier->transform().position(), {0, 0, 100});
  EXPECT_EQ(completions, 1);
  EXPECT_FALSE(t.active());
}

TEST_F(TweenTest, WaypointsFireInOrderEitherWayAndNoneAreSkipped) {
  // The waypoint callback captures this, so a Run must stay at its address while its tween can
  // still fire.
  struct Run {
    std::vector<int> seen;
    Tween t;
    void Start(GameObject& o, const std::vector<glm::vec3>& pts, float rate) {
      t = Tween::FollowPath(o.transform(), pts, 10, Opts(PathType::Linear))
              .SetSpeedBased()
              .SetEase(Ease::Linear)
              .SetRate(rate)
              .OnWaypointChange([this](int i) { seen.push_back(i); });
    }
  };
  GameObject* slow = Object("Slow");
  GameObject* fast = Object("Fast");
  GameObject* back = Object("Back");
  GameObject* off = Object("OffPath");
  off->transform().SetPosition({0, 0, -10});
  Run a, b, c, d;
  a.Start(*slow, kLine, 1);
  // 10 * 1000 / 60 is about 167 units per frame against a 50-unit path, so all six waypoints and
  // the completion fall in a single tick.
  b.Start(*fast, kLine, 1000);  // the whole path in one frame
  c.Start(*back, kLine, 1);
  d.Start(*off, kLine, 5);  // starts 10 units before the first point
  Frames(1);
  EXPECT_EQ(b.seen, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_FALSE(b.t.active());
  // 210 frames in all put the rate-1 carriers at 35 units, between points 3 (at 30) and 4 (at 40).
  Frames(209);  // 3.5 s
  EXPECT_EQ(c.seen, (std::vector<int>{0, 1, 2, 3}));
  c.seen.clear();
  // 200 units per second back crosses the 35 units within the 60 frames. Point 3 fires again
  // because it is passed a second time, now from the far side.
  c.t.SetRate(-20);
  Frames(60);
  EXPECT_EQ(c.seen, (std::vector<int>{3, 2, 1, 0}));
  c.seen.clear();
  c.t.SetRate(1);
  // 1.5 s at 10 units per second ends at 15, past point 1 only. Point 0 is not reported again when
  // the carrier leaves the start it was resting on.
  Frames(90);
  EXPECT_EQ(c.seen, (std::vector<int>{1}));
  Frames(200);
  EXPECT_EQ(a.seen, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  // Off the path: its start is point 0 and the given points follow from 1.
  EXPECT_EQ(d.seen, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
  ExpectNear(off->transform().position(), {50, 0, 0});
}

// Not speed-based, so the 1 is a duration: 20 units in one second per leg.
TEST_F(TweenTest, PathYoyoTurnsAtEachEndAndFacesTheWayOfTravel) {
  GameObject* o = Object("Shuttle");
  std::vector<int> seen;
  int steps = 0;
  const std::vector<glm::vec3> pts = {{0, 0, 0}, {0, 0, 10}, {0, 0, 20}};
  Tween t = Tween::FollowPath(o->transform(), pts, 1, Opts(PathType::Linear))
                .SetEase(Ease::Linear)
                .SetLoops(-1, TweenLoop::Yoyo)
                .OnWaypointChange([&](int i) { seen.push_back(i); })
                .OnStepComplete([&] { ++steps; });
  Frames(30);
  ExpectNear(o->transform().forward(), {0, 0, 1});
  Frames(60);  // 1.5 s: half-way back
  EXPECT_NEAR(o->transform().position().z, 10, 0.01f);
  ExpectNear(o->transform().forward(), {0, 0, -1});
  // Now at 2.5 s, half-way along the third leg. The turning points 2 and 0 each appear once in the
  // list, not once per leg that touches them, and the two steps are the ends of legs one and two.
  Frames(60);
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 1, 0, 1}));
  EXPECT_EQ(steps, 2);
  EXPECT_TRUE(t.active());
}

namespace {

// One row of the table below: a path and its options, with the direction and height expected
// half-way.
struct OrientationCase {
  const char* name;
  std::vector<glm::vec3> pts;
  PathMode mode;
  AxisLock lockPos, lockRot;
  glm::vec3 axis;      // local axis to check
  glm::vec3 expected;  // its world direction half-way
  float y;             // expected world y half-way (NAN: not checked)
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name for a failing
// parameter instead of its raw bytes.
std::ostream& operator<<(std::ostream& out, const OrientationCase& c) { return out << c.name; }

// Must stay above kOrientations, which copies it: both are initialised at run time, in order of
// definition. The value is about (0, 0.0995, 0.995).
const glm::vec3 kRamp = glm::normalize(glm::vec3(0, 10, 100));
// The ramp climbs 10 over its run, so y is 5 half-way. Orientation and position are independent:
// top-down levels the view but still climbs, and locking y keeps the height at 0 while the object
// still pitches along the slope. The slope is purely a turn about x, so locking that axis leaves
// the object looking along +Z. Side view aims local +X, not +Z, along the path.
const OrientationCase kOrientations[] = {
    {"full 3D follows the slope",
     {{0, 0, 0}, {0, 10, 100}},
     PathMode::Full3D,
     AxisLock::None,
     AxisLock::None,
     {0, 0, 1},
     kRamp,
     5},
    {"top-down stays level",
     {{0, 0, 0}, {0, 10, 100}},
     PathMode::TopDown,
     AxisLock::None,
     AxisLock::None,
     {0, 0, 1},
     {0, 0, 1},
     5},
    {"side view turns about z",
     {{0, 0, 0}, {10, 10, 0}},
     PathMode::SideView,
     AxisLock::None,
     AxisLock::None,
     {1, 0, 0},
     glm::normalize(glm::vec3(1, 1, 0)),
     5},
    {"no orientation keeps the rotation",
     {{0, 0, 0}, {0, 10, 100}},
     PathMode::None,
     AxisLock::None,
     AxisLock::None,
     {0, 0, 1},
     glm::vec3(0, 0, 1),
     5},
    {"locked y position",
     {{0, 0, 0}, {0, 10, 100}},
     PathMode::Full3D,
     AxisLock::Y,
     AxisLock::None,
     {0, 0, 1},
     kRamp,
     0},
    {"locked x rotation",
     {{0, 0, 0}, {0, 10, 100}},
     PathMode::Full3D,
     AxisLock::None,
     AxisLock::X,
     {0, 0, 1},
     {0, 0, 1},
     5},
};

struct OrientationTest : TweenTest, ::testing::WithParamInterface<OrientationCase> {};

}  // namespace

TEST_P(OrientationTest, ModesAndAxisLocksSetTheRotationHalfWay) {
  const OrientationCase& c = GetParam();
  GameObject* o = Object();
  PathOptions opt = Opts(PathType::Linear, c.mode);
  opt.lockPosition = c.lockPos;
  opt.lockRotation = c.lockRot;
  // The returned handle is dropped on purpose of the call: the tween runs on without it.
  Tween::FollowPath(o->transform(), c.pts, 1, opt).SetEase(Ease::Linear);
  Frames(30);
  ExpectNear(o->transform().rotation() * c.axis, c.expected);
  EXPECT_NEAR(o->transform().position().y, c.y, 1e-3f);
}

INSTANTIATE_TEST_SUITE_P(Path, OrientationTest, ::testing::ValuesIn(kOrientations), [](const auto& info) {
  std::string name;  // "top-down stays level" becomes TopDownStaysLevel
  bool capital = true;
  for (const char* ch = info.param.name; *ch; ++ch) {
    // std::isalnum and std::toupper are undefined for negative values, which a plain char can
    // hold.
    const unsigned char c = static_cast<unsigned char>(*ch);
    if (!std::isalnum(c)) {
      // Separators vanish and the next character is raised. Digits pass through unchanged, so
      // "full 3D follows the slope" gives Full3DFollowsTheSlope.
      capital = true;
      continue;
    }
    name += capital ? char(std::toupper(c)) : char(c);
    capital = false;
  }
  return name;
});

TEST_F(TweenTest, LookRotationAgreesWithLookAt) {
  // Backwards and steep included.
  GameObject* ref = Object("Reference");
  for (glm::vec3 d : {glm::vec3(0, 0, -1), glm::vec3(1e-4f, 0, -1), glm::vec3(3, -2, 1), glm::vec3(-1, 5, -2),
                      glm::vec3(0.05f, -1, 0), glm::vec3(-7, 0.2f, 0.1f)}) {
    SCOPED_TRACE(testing::Message() << d.x << " " << d.y << " " << d.z);
    // LookAt takes a point and LookRotation a direction. They match here because the reference
    // stands at the origin.
    ref->transform().LookAt(d);
    const glm::quat q = LookRotation(d);
    ExpectNear(q * glm::vec3(0, 0, 1), glm::normalize(d));
    // The forward axis alone would leave the roll about it free; comparing the up axis as well
    // fixes the whole rotation.
    ExpectNear(q * glm::vec3(0, 1, 0), ref->transform().rotation() * glm::vec3(0, 1, 0));
  }
}

TEST_F(TweenTest, LocalPathMovesTheLocalPosition) {
  GameObject* parent = Object("Track");
  parent->transform().SetPosition({100, 0, 0});
  // A turn of 90 degrees about y maps local +Z to world +X. Half-way, local z 5 therefore shows up
  // as world x 100 + 5, and the carrier faces +X.
  parent->transform().SetRotation(Euler(0, 90, 0));
  GameObject* o = GameObject::Create("Carrier", &parent->transform());
  PathOptions opt = Opts(PathType::Linear);
  opt.local = true;
  const std::vector<glm::vec3> pts = {{0, 0, 0}, {0, 0, 10}};
  Tween::FollowPath(o->transform(), pts, 1, opt).SetEase(Ease::Linear);
  Frames(30);
  ExpectNear(o->transform().localPosition(), {0, 0, 5});
  ExpectNear(o->transform().position(), {105, 0, 0});
  ExpectNear(o->transform().forward(), {1, 0, 0});
}

TEST_F(TweenTest, JumpsAndQueriesOfAPathTween) {
  GameObject* o = Object();
  std::vector<int> seen;
  // The legs are 5 (a 3-4-5 triangle) and 12 long, 17 in all.
  const std::vector<glm::vec3> pts = {{0, 0, 0}, {3, 4, 0}, {3, 4, 12}};
  Tween t = Tween::FollowPath(o->transform(), pts, 5, Opts(PathType::Linear))
                .SetSpeedBased()
                .SetEase(Ease::Linear)
                .OnWaypointChange([&](int i) { seen.push_back(i); });
  EXPECT_FLOAT_EQ(t.PathLength(), 17);  // initialises on demand
  EXPECT_TRUE(t.IsInitialized());
  EXPECT_FLOAT_EQ(t.Duration(), 17.0f / 5);
  t.GotoWaypoint(1);
  ExpectNear(o->transform().position(), {3, 4, 0});
  EXPECT_NEAR(t.ElapsedPercentage(), 5.0f / 17, 1e-5f);
  EXPECT_TRUE(seen.empty());  // a jump passes no waypoints
  // Half of 17 is 8.5, which is 3.5 beyond the corner at 5, hence z = 3.5 on the second leg.
  t.Goto(t.Duration() / 2);
  EXPECT_NEAR(t.ElapsedPercentage(), 0.5f, 1e-5f);
  ExpectNear(o->transform().position(), {3, 4, 3.5f});
  t.Pause();
  Frames(30);
  ExpectNear(o->transform().position(), {3, 4, 3.5f});
  t.Play();
  // The remaining 8.5 units need 1.7 s, so 2 s finish the path. Only point 2 is crossed by
  // playing; the corner was passed by jumping.
  Frames(120);
  EXPECT_EQ(seen, (std::vector<int>{2}));
  EXPECT_FALSE(t.active());
}

TEST_F(TweenTest, CurvesPassThroughTheirWaypoints) {
  struct Case {
    const char* name;
    PathType type;
    bool closed;
    std::vector<glm::vec3> pts;
    std::vector<glm::vec3> waypoints;
  };
  const std::vector<glm::vec3> square = {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}, {0, 0, 10}};
  // The expected waypoints differ from the input twice. A closed path repeats its first point as
  // an extra last waypoint, and in the Bezier list only points 0, 3 and 6 are anchors, the two
  // between each pair being control points.
  const std::vector<Case> cases = {
      {"Catmull-Rom", PathType::CatmullRom, false, kWavy, kWavy},
      {"closed square",
       PathType::Linear,
       true,
       square,
       {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}, {0, 0, 10}, {0, 0, 0}}},
      {"cubic Bezier anchors",
       PathType::CubicBezier,
       false,
       {{0, 0, 0}, {0, 0, 5}, {5, 0, 10}, {10, 0, 10}, {15, 0, 10}, {20, 0, 5}, {20, 0, 0}},
       {{0, 0, 0}, {10, 0, 10}, {20, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Path p;
    p.Build(c.pts, c.type, c.closed);
    // A fatal check, because the loop below indexes the expected list by the path's own count.
    ASSERT_EQ(p.waypointCount(), int(c.waypoints.size()));
    for (int i = 0; i < p.waypointCount(); ++i)
      ExpectNear(p.PositionAt(p.waypointArc(i)), c.waypoints[size_t(i)]);
  }
  Path sq;
  sq.Build(square, PathType::Linear, true);
  EXPECT_FLOAT_EQ(sq.length(), 40);
  // Arc length 45 on a 40-unit loop is 5 units into the first side.
  ExpectNear(sq.PositionAt(45), {5, 0, 0});  // a closed path wraps round
}

TEST_F(TweenTest, PathCallbacksMayRebuildTheTween) {
  // A mover that first drives onto the path, then restarts the path each time it ends.
  GameObject* o = Object();
  o->transform().SetPosition({0, 0, -20});
  int rebuilds = 0;
  Tween current;
  // A named std::function, so that the completion callback can call it again. It captures by
  // reference and replaces the very tween whose callback is running.
  std::function<void()> drive = [&] {
    current.Kill();
    // Standing on the first point means the new path gets no lead-in, so each lap is exactly 50
    // units.
    o->transform().SetPosition(kLine[0]);
    ++rebuilds;
    current = Tween::FollowPath(o->transform(), kLine, 25, Opts(PathType::Linear))
                  .SetSpeedBased()
                  .SetEase(Ease::Linear)
                  .OnComplete([&] { drive(); });
  };
  current = Tween::FollowPath(o->transform(), kLine, 25, Opts(PathType::Linear))
                .SetSpeedBased()
                .SetEase(Ease::Linear)
                .OnWaypointChange([&](int i) {
                  // Starting off the path makes the start point 0 and kLine[0] point 1. Without
                  // the test, the report of point 0 would already trigger the rebuild.
                  if (i >= 1) drive();  // reached the path's first point
                });
  Frames(60);  // 20 units onto the path, then 5 along it
  EXPECT_EQ(rebuilds, 1);
  EXPECT_NEAR(o->transform().position().x, 5, 0.05f);
  // Rebuilds fall at 0.8 s, 2.8 s and 4.8 s, all within the 5 s run. One active tween at the end
  // shows that each rebuild removed its predecessor.
  Frames(240);  // 50-unit laps at 25 per second: two more rebuilds
  EXPECT_EQ(rebuilds, 3);
  EXPECT_EQ(Tween::ActiveCount(), 1);
}

}  // namespace tl::test
