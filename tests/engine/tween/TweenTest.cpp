// Value tweens: kinds, eases, timing, loops, ending, and the animation component.
#include <cmath>
#include <functional>
#include <vector>

#include "engine/scenes/SceneLoader.h"
#include "engine/time/Time.h"
#include "tests/engine/tween/TweenFixture.h"
#include "tests/support/Json.h"

namespace tl::test {

namespace {

// Drives tweens frame by frame and compares values, callback counts and handle state with figures
// worked out by hand. A test starts its tweens, steps the engine with Frames at 60 frames per
// second, then reads the target back. Targets are transforms, a component with a fill amount, or a
// plain float reached through a getter and setter. Callbacks and setters refer to test locals, so
// a tween must finish, be killed or be cleared by Engine::Reset before a frame runs without those
// locals. The last test reaches the same machinery through a component built from scene data.
struct FakeImage : Component {
  float fill = 1;
  float fillAmount() const { return fill; }
  void SetFillAmount(float v) { fill = v; }
};

// The getter and setter both capture `this`, so a Value must stay at its address, uncopied and
// alive, for as long as frames can still update its tween.
struct Value {
  float v = 0;
  Tween To(float to, float seconds) {
    return Tween::Float([this] { return v; }, [this](float x) { v = x; }, to, seconds);
  }
};

TEST_F(TweenTest, EachKindReachesItsEndAndCompletesOnce) {
  struct Case {
    const char* name;
    std::function<Tween(GameObject&)> make;
    std::function<void(GameObject&)> check;
  };
  const std::vector<Case> cases = {
      {"world position under a moved parent",
       [](GameObject& o) {
         // The parent stands at x = 10, so this world position is local (-9, 2, 3). A tween that
         // wrote the end as a local position would finish at world (11, 2, 3) and fail.
         return Tween::Move(o.transform(), {1, 2, 3}, 0.5f);
       },
       [](GameObject& o) {
         ExpectNear(o.transform().position(), {1, 2, 3});
       }},
      {"local position",
       [](GameObject& o) {
         return Tween::MoveLocal(o.transform(), {1, 2, 3}, 0.5f);
       },
       [](GameObject& o) {
         ExpectNear(o.transform().localPosition(), {1, 2, 3});
       }},
      {"local rotation to Euler angles",
       [](GameObject& o) {
         return Tween::RotateLocal(o.transform(), {0, 90, 0}, 0.5f);
       },
       [](GameObject& o) {
         // A quarter turn about y carries +z to +x. Comparing a turned vector also avoids the two
         // signs a quaternion can have for one rotation.
         ExpectNear(o.transform().localRotation() * glm::vec3(0, 0, 1), {1, 0, 0});
       }},
      {"uniform scale", [](GameObject& o) { return Tween::Scale(o.transform(), 2, 0.5f); },
       [](GameObject& o) {
         ExpectNear(o.transform().localScale(), {2, 2, 2});
       }},
      {"image fill", [](GameObject& o) { return Tween::Fill(*o.AddComponent<FakeImage>(), 0.25f, 0.5f); },
       [](GameObject& o) { EXPECT_FLOAT_EQ(o.GetComponent<FakeImage>()->fill, 0.25f); }},
      {"relative local position",
       [](GameObject& o) {
         // The start must differ from zero to tell relative from absolute: (1, 1, 1) + (0, 0, 4)
         // gives (1, 1, 5), where an absolute end would be (0, 0, 4).
         o.transform().SetLocalPosition({1, 1, 1});
         return Tween::MoveLocal(o.transform(), {0, 0, 4}, 0.5f).SetRelative();
       },
       [](GameObject& o) {
         ExpectNear(o.transform().localPosition(), {1, 1, 5});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the tweens of the case before, whose callbacks refer to a `completions` that went
    // away with its iteration.
    Engine::Reset();
    GameObject* parent = Object("Parent");
    parent->transform().SetPosition({10, 0, 0});
    GameObject* o = GameObject::Create("Target", &parent->transform());
    int completions = 0;
    Tween t = c.make(*o).OnComplete([&] { ++completions; });
    // The tweens take 0.5 s, or 30 frames. The ten frames beyond that would expose a second
    // completion.
    Frames(40);
    c.check(*o);
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(t.active());
  }
}

// A relative turn goes through the angles it is given, whole turns included: a quaternion
// slerp from the start to start × Euler(0, 360, 0) would not move at all.
TEST_F(TweenTest, RelativeRotationTurnsThroughTheAnglesGiven) {
  struct TurnCase {
    const char* name;
    float turn;          // degrees about y, relative
    bool speedBased;     // the seconds argument is 90 degrees per second
    float seconds;       // duration, or speed
    float halfwayYaw;    // yaw at half the turn's time, degrees (from a start of 30)
    double turnSeconds;  // how long the turn takes
  };
  // Halfway yaws start from 30: 30 + 180 = 210 for the whole turn, and 30 - 225 = -195, read as
  // 165, for the turn back. At 90 degrees per second, 360 degrees take 4 s.
  const TurnCase cases[] = {
      {"a whole turn", 360, false, 1, 210, 1},
      {"a turn and a quarter back", -450, false, 1, 30 - 225 + 360, 1},
      {"a whole turn at a speed", 360, true, 90, 210, 4},
  };
  // Reads yaw from where +z points. atan2 gives -180 to 180, so negative angles are shifted by 360
  // to match the table.
  auto yaw = [](const GameObject& o) {
    const glm::vec3 f = o.transform().localRotation() * glm::vec3(0, 0, 1);
    float a = glm::degrees(std::atan2(f.x, f.z));
    return a < 0 ? a + 360 : a;
  };
  for (const TurnCase& c : cases) {
    SCOPED_TRACE(c.name);
    Engine::Reset();
    GameObject* o = Object();
    o->transform().SetLocalRotation(Euler(0, 30, 0));
    Tween t = Tween::RotateLocal(o->transform(), {0, c.turn, 0}, c.seconds)
                  .SetRelative()
                  .SetEase(Ease::Linear)
                  .SetSpeedBased(c.speedBased);
    // Half the turn's time in frames: seconds × 60 / 2, so 30 for a 1 s turn and 120 for the 4 s
    // one.
    const int half = int(std::lround(c.turnSeconds * 30));
    Frames(half);
    EXPECT_NEAR(yaw(*o), c.halfwayYaw, 0.5f);
    Frames(half / 2);
    EXPECT_TRUE(t.active()) << "still turning at three quarters";
    // Runs past the end: for a 1 s turn this makes 30 + 15 + 32 = 77 frames where 60 are enough.
    Frames(half + 2);
    EXPECT_FALSE(t.active());
    // fmod keeps the sign of its first argument, so 720 is added first: 30 - 450 + 720 = 300,
    // while the whole turns come back to 30.
    EXPECT_NEAR(yaw(*o), std::fmod(30 + c.turn + 720, 360.0f), 0.5f);
  }
}

TEST_F(TweenTest, EaseShapesProgressAndOutQuadIsTheDefault) {
  EaseCurve linearCurve{{{0, 0, 1, 1}, {1, 1, 1, 1}}};
  struct Case {
    const char* name;
    std::function<void(Tween&)> set;
    float atHalf;
  };
  // Expected values at half time: out-quad gives 1 - 0.5² = 0.75 and in-quad 0.5² = 0.25. The
  // symmetric and straight curves pass through 0.5, so 0.75 without any SetEase identifies the
  // default.
  const std::vector<Case> cases = {
      {"default", [](Tween&) {}, 0.75f},
      {"linear", [](Tween& t) { t.SetEase(Ease::Linear); }, 0.5f},
      {"in-quad", [](Tween& t) { t.SetEase(Ease::InQuad); }, 0.25f},
      {"in-out-quad", [](Tween& t) { t.SetEase(Ease::InOutQuad); }, 0.5f},
      {"custom curve", [&](Tween& t) { t.SetEase(linearCurve); }, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Value v;
    Tween t = v.To(1, 1);
    c.set(t);
    Frames(30);
    EXPECT_NEAR(v.v, c.atHalf, 1e-4f);
    // The tween is only half done and `v` ends with this iteration, so a later frame would write
    // through a dangling pointer.
    t.Kill();
  }
  // Some of these curves overshoot on the way, and the usual exponential formula only comes close
  // to its ends, so both ends are checked for each.
  for (Ease e : {Ease::InElastic, Ease::OutBounce, Ease::InOutBack, Ease::InOutExpo, Ease::OutCirc}) {
    EXPECT_FLOAT_EQ(EaseValue(e, 0), 0);
    EXPECT_FLOAT_EQ(EaseValue(e, 1), 1);
  }
}

TEST_F(TweenTest, DelayRateAndTimeScaleStretchGameTime) {
  Value delayed, fast, slow;
  delayed.To(1, 1).SetEase(Ease::Linear).SetDelay(0.5f);
  fast.To(1, 1).SetEase(Ease::Linear).SetRate(2);
  Tween frozen = slow.To(1, 1).SetEase(Ease::Linear).SetRate(0);
  // At rate 2 these 0.25 s count as 0.5 s of progress, while the delayed tween is still waiting.
  Frames(15);  // 0.25 s
  EXPECT_FLOAT_EQ(delayed.v, 0);
  EXPECT_NEAR(fast.v, 0.5f, 1e-4f);
  EXPECT_FLOAT_EQ(slow.v, 0);
  Time::SetTimeScale(0);
  Frames(30);
  EXPECT_NEAR(fast.v, 0.5f, 1e-4f);
  Time::SetTimeScale(0.5f);
  Frames(30);  // 0.25 s of game time
  EXPECT_NEAR(fast.v, 1.0f, 1e-4f);
  EXPECT_NEAR(delayed.v, 0, 1e-5f);  // 0.5 s of game time: the delay is just over
  Time::SetTimeScale(1);
  Frames(15);
  // The delay ended at 0.5 s of game time, so only the last 15 frames count: 0.25 s of a 1 s
  // tween.
  EXPECT_NEAR(delayed.v, 0.25f, 1e-4f);
  // Rate 0 holds a tween without ending it, and the 0.75 s of game time so far are not made up: 30
  // frames from here give 0.5.
  frozen.SetRate(1);
  Frames(30);
  EXPECT_NEAR(slow.v, 0.5f, 1e-4f);
}

TEST_F(TweenTest, LoopsYoyoRestartAndIncremental) {
  Value yoyo, restart, incremental;
  int yoyoSteps = 0, restartSteps = 0, restartDone = 0, yoyoDone = 0;
  Tween endless = yoyo.To(10, 1)
                      .SetEase(Ease::Linear)
                      .SetLoops(-1, TweenLoop::Yoyo)
                      .OnStepComplete([&] { ++yoyoSteps; })
                      .OnComplete([&] { ++yoyoDone; });
  restart.To(10, 1).SetEase(Ease::Linear).SetLoops(2).OnStepComplete([&] { ++restartSteps; }).OnComplete([&] {
    ++restartDone;
  });
  // The second run starts where the first ended, so it goes from 10 to 20 and stands at 15 after
  // 1.5 s.
  incremental.To(10, 1).SetEase(Ease::Linear).SetLoops(2, TweenLoop::Incremental);
  Frames(30);
  EXPECT_NEAR(yoyo.v, 5, 1e-3f);
  Frames(60);  // 1.5 s: yoyo on its way back, restart in its second run
  EXPECT_NEAR(yoyo.v, 5, 1e-3f);
  EXPECT_NEAR(restart.v, 5, 1e-3f);
  EXPECT_NEAR(incremental.v, 15, 1e-3f);
  EXPECT_EQ(yoyoSteps, 1);
  // Stops 0.1 s past the loop boundary, so the step counts don't hang on rounding. The yoyo is on
  // its third run, going up again: 10 × 0.1 = 1.
  Frames(36);  // 2.1 s
  EXPECT_NEAR(yoyo.v, 1, 1e-3f);
  EXPECT_FLOAT_EQ(restart.v, 10);
  EXPECT_FLOAT_EQ(incremental.v, 20);
  EXPECT_EQ(restartSteps, 2);
  EXPECT_EQ(restartDone, 1);
  EXPECT_EQ(yoyoSteps, 2);
  // 726 frames in all, or 12.1 s, which is 12 finished runs of an endless tween that never
  // completes.
  Frames(600);
  EXPECT_TRUE(endless.active());
  EXPECT_EQ(yoyoDone, 0);
  EXPECT_EQ(yoyoSteps, 12);
  EXPECT_EQ(endless.CompletedLoops(), 12);
}

TEST_F(TweenTest, KillWithoutCompletingRunsNoCallbackAndHandlesStaySafe) {
  Value v;
  int updates = 0, steps = 0, completions = 0;
  Tween t =
      v.To(1, 1).SetLoops(2).OnUpdate([&] { ++updates; }).OnStepComplete([&] { ++steps; }).OnComplete([&] {
        ++completions;
      });
  Frames(10);
  const float at = v.v;
  const int updatesBefore = updates;
  t.Kill();
  Frames(200);
  // Compared exactly, since a killed tween must not write its value even once more.
  EXPECT_EQ(v.v, at);
  EXPECT_EQ(updates, updatesBefore);
  EXPECT_EQ(steps, 0);
  EXPECT_EQ(completions, 0);
  // Every call on an ended tween is ignored.
  EXPECT_FALSE(t.active());
  // This callback must not be taken on by the ended tween, or Kill(true) below would run it and
  // raise `completions`.
  t.SetRate(5).SetLoops(3).OnComplete([&] { ++completions; });
  t.Play();
  t.Restart();
  t.Goto(0.5f);
  t.Kill(true);
  EXPECT_EQ(t.Duration(), 0);
  EXPECT_EQ(t.ElapsedPercentage(), 0);
  Frames(10);
  EXPECT_EQ(completions, 0);

  Value w;
  Tween u = w.To(4, 1).OnComplete([&] { ++completions; });
  Frames(3);
  u.Kill(true);  // completing: jumps to the end and calls back once
  EXPECT_FLOAT_EQ(w.v, 4);
  EXPECT_EQ(completions, 1);
  EXPECT_FALSE(u.active());
}

TEST_F(TweenTest, KillAllStopsEveryTweenWithoutCompleting) {
  GameObject* a = Object("A");
  GameObject* b = Object("B");
  int completions = 0, waypoints = 0, afterUpdates = 0;
  Value v, killer, after;
  const glm::vec3 pts[] = {{0, 0, 0}, {0, 0, 10}, {10, 0, 10}};
  Tween::Move(a->transform(), {5, 0, 0}, 1).OnComplete([&] { ++completions; });
  // Waypoint 0 is reported as the path starts, so only later ones are counted. Three frames of a 1
  // s path don't get that far.
  Tween::FollowPath(b->transform(), pts, 1).OnComplete([&] { ++completions; }).OnWaypointChange([&](int i) {
    waypoints += i > 0;
  });
  v.To(1, 1).OnComplete([&] { ++completions; });
  // Killing everything from a callback also stops the tweens after it in the same frame.
  killer.To(1, 0.05f).OnComplete([] { Tween::KillAll(); });
  // Has to be started after `killer`, so that its turn in the frame comes after the KillAll.
  after.To(1, 1).OnUpdate([&] { ++afterUpdates; });
  // 0.05 s is three frames: `after` updates in two of them, and in the third `killer` completes
  // first and cuts it off.
  Frames(2);
  EXPECT_EQ(afterUpdates, 2);
  Frames(1);
  EXPECT_EQ(Tween::ActiveCount(), 0);
  const glm::vec3 aAt = a->transform().position();
  const glm::vec3 bAt = b->transform().position();
  Frames(100);
  EXPECT_EQ(afterUpdates, 2);
  EXPECT_EQ(completions, 0);
  EXPECT_EQ(waypoints, 0);
  ExpectNear(a->transform().position(), aAt, 0);
  ExpectNear(b->transform().position(), bAt, 0);
  // Shows that the move was still under way, so KillAll left the object where it was instead of
  // jumping to the end.
  EXPECT_LT(aAt.x, 5);
}

TEST_F(TweenTest, DestroyedTargetEndsTheTweenWithoutTouchingIt) {
  GameObject* now = Object("Now");
  GameObject* later = Object("Later");
  GameObject* holder = Object("Holder");
  FakeImage* image = holder->AddComponent<FakeImage>();
  int calls = 0;
  auto count = [&] { ++calls; };
  Tween a = Tween::Move(now->transform(), {5, 0, 0}, 1).OnComplete(count).OnUpdate(count);
  // Has no OnUpdate, unlike the other two, because its target lives to the end of the frame and an
  // update there is allowed.
  Tween b = Tween::Move(later->transform(), {5, 0, 0}, 1).OnComplete(count);
  Tween c = Tween::Fill(*image, 0, 1).OnComplete(count).OnUpdate(count);
  Frames(5);
  // Forgets the updates counted while the targets were alive; from here any call is an error.
  calls = 0;
  DestroyImmediate(now);
  DestroyImmediate(image);
  Destroy(later);  // gone at the end of this frame; the tween may touch it until then
  Frames(1);
  EXPECT_FALSE(a.active());
  EXPECT_FALSE(c.active());
  Frames(100);
  EXPECT_FALSE(b.active());
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(Tween::ActiveCount(), 0);

  // Destroyed by one of its own waypoint callbacks: the rest of that update calls nothing more.
  GameObject* car = Object("Car");
  std::vector<int> seen;
  const std::vector<glm::vec3> pts = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}};
  // 0.01 s is shorter than a frame, so one update crosses all five waypoints. Destroying the car
  // at 2 must hold back 3, 4, the update and the completion.
  Tween p = Tween::FollowPath(car->transform(), pts, 0.01f).OnComplete(count).OnUpdate(count);
  p.OnWaypointChange([&](int i) {
    seen.push_back(i);
    if (i == 2) DestroyImmediate(car);
  });
  Frames(1);
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(calls, 0);
  EXPECT_FALSE(p.active());
}

TEST_F(TweenTest, ShakeStaysWithinStrengthAndReturnsHome) {
  auto run = [&](bool snapping, std::vector<glm::vec3>& seen) {
    Engine::Reset();
    // The same seed before each run makes the first two shakes draw the same random numbers.
    Random::Seed(42);
    GameObject* icon = Object("Icon");
    icon->transform().SetLocalPosition({3, 4, 0});
    bool done = false;
    Tween::ShakePosition(icon->transform(), 0.25f, 1, 10, 90, snapping, true).OnComplete([&] {
      done = true;
    });
    // 20 frames outlast the 0.25 s shake, which takes 15, so the last samples are taken at home
    // and `done` is set before it goes out of scope.
    for (int i = 0; i < 20; ++i) {
      Frames(1);
      seen.push_back(icon->transform().localPosition());
    }
    EXPECT_TRUE(done);
    ExpectNear(icon->transform().localPosition(), {3, 4, 0}, 1e-6f);
  };
  std::vector<glm::vec3> first, second, snapped;
  run(false, first);
  run(false, second);
  run(true, snapped);
  float largest = 0;
  for (size_t i = 0; i < first.size(); ++i) {
    const float off = glm::length(first[i] - glm::vec3(3, 4, 0));
    EXPECT_LE(off, 1.0f + 1e-4f);
    largest = std::max(largest, off);
    ExpectNear(first[i], second[i], 0);  // seeded: the same shake every run
    ExpectNear(snapped[i], glm::round(snapped[i]), 0);
  }
  // Without a lower bound, a shake that never moved would pass all the checks above.
  EXPECT_GT(largest, 0.3f);
}

TEST_F(TweenTest, EngineResetClearsAllTweens) {
  Value v;
  Tween t = v.To(1, 1);
  Frames(1);
  Engine::Reset();
  EXPECT_FALSE(t.active());
  EXPECT_EQ(Tween::ActiveCount(), 0);
  Frames(10);
  Value w;
  w.To(1, 0.1f);  // the tween stage is still installed after the reset
  Frames(10);
  EXPECT_FLOAT_EQ(w.v, 1);
}

TEST_F(TweenTest, AnimationFromSceneDataPlaysForwardOnRequest) {
  auto objs = SceneLoader::Spawn(tl::test::ParseJson(R"([
    {"name": "Flag"},
    {"name": "Car", "position": [1, 0, 0], "components": [{"type": "TweenAnimation",
      "kind": "LocalMove", "endValue": [1, 0, 5], "duration": 0.5, "ease": "Linear", "autoPlay": false,
      "onComplete": [{"target": "Flag", "component": "GameObject", "op": "SetActive", "arg": false}]}]}
  ])"),
                                 "test");
  GameObject* flag = objs[0];
  GameObject* car = objs[1];
  auto* anim = car->GetComponent<TweenAnimation>();
  ASSERT_NE(anim, nullptr);
  // Calls an operation by name through the type's reflection data. The ASSERT leaves only this
  // lambda, so an unknown name fails the test without a call through null, and the test carries
  // on.
  auto call = [&](const char* op) {
    const OpInfo* info = anim->typeInfo().FindOp(op);
    ASSERT_NE(info, nullptr) << op;
    info->call(*anim, {});
  };
  Frames(10);
  ExpectNear(car->transform().localPosition(), {1, 0, 0});
  call("PlayForward");
  // 15 frames are half of the 0.5 s, so z is halfway from 0 to 5.
  Frames(15);
  ExpectNear(car->transform().localPosition(), {1, 0, 2.5f}, 1e-3f);
  Frames(20);
  ExpectNear(car->transform().localPosition(), {1, 0, 5});
  EXPECT_FALSE(flag->activeSelf());
  EXPECT_TRUE(anim->tween().IsComplete());

  // Finished: forward again keeps it at the end and does not pin it there.
  car->transform().SetLocalPosition({1, 0, 6});
  call("PlayForward");
  Frames(10);
  ExpectNear(car->transform().localPosition(), {1, 0, 6});
  // Restart goes back to the first start, z = 0, and not to the 6 set by hand: from 6, halfway
  // would be 5.5.
  call("Restart");
  Frames(15);
  ExpectNear(car->transform().localPosition(), {1, 0, 2.5f}, 1e-3f);

  // A copy plays its own tween.
  GameObject* copy = Instantiate(*car);
  copy->transform().SetLocalPosition({-1, 0, 0});
  // Stops the car at z = 2.5 in mid-run. If the copy shared its tween, the copy could not play or
  // the car would move on with it.
  call("Kill");
  EXPECT_FALSE(anim->tween().active());
  copy->GetComponent<TweenAnimation>()->PlayForward();
  Frames(40);
  ExpectNear(car->transform().localPosition(), {1, 0, 2.5f}, 1e-3f);
  ExpectNear(copy->transform().localPosition(), {1, 0, 5});
}

}  // namespace
}  // namespace tl::test
