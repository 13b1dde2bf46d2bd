// Game time: fixed steps, delayed calls, routines, the main-thread queue, Random.
#include <cmath>
#include <map>
#include <thread>

#include "engine/objects/Scheduler.h"
#include "engine/time/MainThread.h"
#include "engine/time/Random.h"
#include "engine/time/Time.h"
#include "tests/engine/core/CoreFixture.h"

namespace tl::test {
namespace {

using TimeTest = CoreTest;

// Probe component for these tests. Ping and Ticker both append to `fired`, so a test that uses
// both can only check the combined count.
struct Timer : Component {
  std::vector<float> fired;  // game time of each call / routine step
  int fixedSteps = 0;
  void FixedUpdate() override { ++fixedSteps; }
  void Ping() { fired.push_back(Time::time()); }
  // Waits before it records, so the first entry comes 0.5 s after the start. The loop never ends
  // by itself; something outside has to stop it.
  Routine Ticker() {
    for (;;) {
      co_await Wait(0.5f);
      fired.push_back(Time::time());
    }
  }
  // Invoke, IsInvoking and StartRoutine look the members up by these strings, so a rename here
  // must be made in the tests too.
  static void Reflect(TypeBuilder<Timer>& t) { t.Op("Ping", &Timer::Ping).Routine("Ticker", &Timer::Ticker); }
};

struct TimerTest : TimeTest {
  void SetUp() override {
    TimeTest::SetUp();
    Register<Timer>("Timer");
    timer = GameObject::Create("t")->AddComponent<Timer>();
  }
  Timer* timer = nullptr;
};

TEST_F(TimerTest, FixedStepsFollowScaledTimeAndTheCap) {
  Frame(60);  // one second
  EXPECT_EQ(timer->fixedSteps, 50);
  Time::SetTimeScale(0.5f);
  timer->fixedSteps = 0;
  Frame(60);
  EXPECT_EQ(timer->fixedSteps, 25);
  Time::SetTimeScale(1);
  timer->fixedSteps = 0;
  // 1/3 s holds 16.7 steps of 0.02 s. Time left over from earlier frames can complete a 17th,
  // hence the upper bound instead of an exact count.
  Engine::Tick(5.0);  // a long stall counts as 1/3 s
  EXPECT_NEAR(Time::unscaledDeltaTime(), 1.0f / 3, 1e-6);
  EXPECT_LE(timer->fixedSteps, 17);
}

TEST_F(TimerTest, TheTimeScaleStaysInRangeAndAFrameRunsAtMostItsShareOfFixedSteps) {
  // Too large clamps to 100, negative and NaN become 0, and a value in range is kept exactly.
  const struct {
    float set, scale;
  } scales[] = {{1e30f, 100}, {250, 100}, {-3, 0}, {std::nanf(""), 0}, {2.5f, 2.5f}};
  for (auto s : scales) {
    Time::SetTimeScale(s.set);
    EXPECT_EQ(Time::timeScale(), s.scale) << s.set;
  }
  Time::SetTimeScale(2.5f);
  timer->fixedSteps = 0;
  Frame(12);
  EXPECT_EQ(timer->fixedSteps, 25);  // 12 frames of 1/60 s × 2.5 in steps of 0.02 s
  // The fastest game with the longest frame would need 1,667 steps in one frame: it runs 50 and
  // drops the rest, so the next frame does not start further behind.
  Time::SetTimeScale(1e30f);
  for (int frame = 0; frame < 3; ++frame) {
    timer->fixedSteps = 0;
    Engine::Tick(5.0);
    EXPECT_EQ(timer->fixedSteps, Time::maximumFixedStepsPerFrame);
  }
  Time::SetTimeScale(1);
}

TEST_F(TimerTest, DelayedCallsAndRoutinesUnderTimeScale) {
  struct Row {
    float scale;
    int frames;
    size_t pings;  // Invoke("Ping", 1) fired?
    size_t ticks;  // routine steps of 0.5 s
  };
  // At scale 0.5, 60 frames are 0.5 s of game time: one routine step, and the call due at 1 s is
  // still pending. At scale 0 nothing comes due, however many frames run.
  for (Row r : {Row{1, 60, 1, 2}, Row{0.5f, 60, 0, 1}, Row{0.5f, 120, 1, 2}, Row{0, 300, 0, 0}}) {
    SCOPED_TRACE(r.scale);
    // The reset invalidates the previous `timer`, so each row makes a new one. The type
    // registration from SetUp survives it.
    Engine::Reset();
    timer = GameObject::Create("t")->AddComponent<Timer>();
    Time::SetTimeScale(r.scale);
    timer->Invoke("Ping", 1.0f);
    timer->StartRoutine("Ticker");
    // One extra frame gives margin to a call due right at the end of the counted ones, and is too
    // short to reach the next routine step.
    Frame(r.frames + 1);
    EXPECT_EQ(timer->fired.size(), r.pings + r.ticks);
    EXPECT_EQ(timer->IsInvoking("Ping"), r.pings == 0);
  }
}

TEST_F(TimerTest, RoutinesStopWithTheirObjectButNotWithTheComponent) {
  timer->StartRoutine("Ticker");
  timer->SetEnabled(false);
  Frame(31);
  EXPECT_EQ(timer->fired.size(), 1u) << "disabling the component keeps its routines";
  timer->SetEnabled(true);
  timer->gameObject().SetActive(false);
  // No frame has run since the deactivation, so the routine must be dropped inside SetActive
  // itself.
  EXPECT_EQ(Scheduler::RoutineCount(), 0u);
  timer->gameObject().SetActive(true);
  Frame(60);
  EXPECT_EQ(timer->fired.size(), 1u) << "deactivation stopped it for good";
}

TEST_F(TimerTest, DelayedCallsSurviveDeactivationButNotDestruction) {
  timer->Invoke("Ping", 0.5f);
  timer->gameObject().SetActive(false);
  Frame(31);
  EXPECT_EQ(timer->fired.size(), 1u);
  timer->Invoke("Ping", 0.5f);
  // Taken while the timer is alive. After Destroy the raw pointer can no longer be used, and the
  // Ref has to read as empty.
  Ref<Timer> ref(timer);
  Destroy(&timer->gameObject());
  Frame(40);
  EXPECT_FALSE(ref);
}

TEST_F(TimerTest, RoutineByValueWithNextFrameAndErrors) {
  int steps = 0;
  // The coroutine reaches `steps` through this lambda object, which therefore has to outlive the
  // routine's last step.
  auto routine = [&]() -> Routine {
    ++steps;  // runs at once, up to the first wait
    co_await NextFrame();
    ++steps;
    throw std::runtime_error("routine broke");
  };
  RoutineHandle h = timer->StartRoutine(routine());
  EXPECT_EQ(steps, 1);
  EXPECT_TRUE(Scheduler::IsRunning(h));
  // The exception ends the routine and lands in the log; it must not escape from the frame loop
  // into the test.
  Frame(2);
  EXPECT_EQ(steps, 2);
  EXPECT_FALSE(Scheduler::IsRunning(h));
  EXPECT_TRUE(LoggedError("routine broke"));
}

// What game time drove over a run.
struct GameClockRun {
  std::vector<float> fired;
  int fixedSteps = 0;
  double time = 0;
};

TEST_F(TimerTest, WhileTheAppIsPausedNoGameTimePassesAndTheGameResumesWhereItWas) {
  MainThread::AdoptCurrentThread();
  std::map<Stage, int> ran;
  // Kept for removal at the end: the systems hold a reference to the local `ran` and stay
  // registered across Engine::Reset.
  std::vector<int> systems;
  for (Stage s : {Stage::Device, Stage::PlatformEvents, Stage::PhysicsStep, Stage::Tweens,
                  Stage::AfterLateUpdate, Stage::Render, Stage::EndOfFrame})
    systems.push_back(Engine::AddSystem(s, "count", [&ran, s] { ++ran[s]; }));

  // `before` frames, `paused` frames with the app paused, then `after` frames.
  auto play = [&](int before, int paused, int after) {
    Engine::Reset();
    Journal::Take();
    timer = GameObject::Create("t")->AddComponent<Timer>();
    GameObject::Create("p")->AddComponent<Probe>()->id = "p";
    timer->Invoke("Ping", 1.0f);
    timer->StartRoutine("Ticker");
    Frame(before);
    Journal::Take();
    GameClockRun run;
    if (paused > 0) {
      Engine::ApplicationPause(true);
      EXPECT_TRUE(Engine::applicationPaused());
      const auto firedBefore = timer->fired;
      const double time = Time::timeAsDouble(), unscaled = Time::unscaledTime();
      const long long frames = Time::frameCount();
      ran.clear();
      GameObject* late = GameObject::Create("late");
      // Inactive while the probe is added, so that its id is set before Awake and OnEnable write
      // it to the journal.
      late->SetActive(false);
      late->AddComponent<Probe>()->id = "late";
      late->SetActive(true);
      EXPECT_EQ(Journal::Take(), "late.Awake late.OnEnable");
      // Starts at -1 to tell a callback that never ran from one that saw a delta of 0.
      float queuedDelta = -1;
      MainThread::Post([&] { queuedDelta = Time::deltaTime(); });
      Frame(paused);
      EXPECT_EQ(queuedDelta, 0.0f) << "the main-thread queue runs, in no game time";
      const std::string hooks = Journal::Take();
      EXPECT_TRUE(hooks.empty()) << "no Start, FixedUpdate or Update while paused: " << hooks.substr(0, 60);
      EXPECT_EQ(timer->fired, firedBefore) << "no delayed call or routine step";
      EXPECT_EQ(Time::timeAsDouble(), time);
      EXPECT_NEAR(Time::unscaledTime() - unscaled, paused / 60.0, 1e-4) << "the frame clock runs on";
      EXPECT_EQ(Time::frameCount() - frames, paused);
      // A stage gets an entry only when it runs, so comparing the whole map also proves that the
      // other four stages stayed idle.
      EXPECT_EQ(ran, (std::map<Stage, int>{
                         {Stage::Device, paused}, {Stage::Render, paused}, {Stage::EndOfFrame, paused}}));
      Engine::ApplicationPause(false);
      // The first resumed frame runs alone to check that the journal begins with the late Start;
      // `after - 1` below keeps the total the same.
      Frame();
      EXPECT_EQ(Journal::Take().rfind("late.Start", 0), 0u) << "Start waited for the resume";
      Frame(after - 1);
    } else {
      Frame(after);
    }
    run.fired = timer->fired;
    run.fixedSteps = timer->fixedSteps;
    run.time = Time::timeAsDouble();
    return run;
  };
  // Both runs have 90 unpaused frames, 1.5 s of game time; the 300 paused ones must add nothing.
  const GameClockRun straight = play(90, 0, 0), interrupted = play(45, 300, 45);
  EXPECT_EQ(interrupted.fired, straight.fired);
  EXPECT_EQ(interrupted.fixedSteps, straight.fixedSteps);
  // Exact equality is intended: the same 90 additions round the same way, so any time leaking in
  // from the pause would show.
  EXPECT_EQ(interrupted.time, straight.time);
  // Guards against two empty runs comparing equal. The step due at 1.5 s falls on the last frame,
  // so it is not counted on.
  EXPECT_GE(straight.fired.size(), 3u);  // the call at 1 s, routine steps every 0.5 s
  for (int id : systems) Engine::RemoveSystem(id);
}

TEST_F(TimeTest, MainThreadQueueRunsPostedWorkInOrderOnTheMainThread) {
  MainThread::AdoptCurrentThread();
  std::vector<int> order;
  std::vector<bool> onMain;
  std::thread worker([&] {
    for (int i = 0; i < 100; ++i)
      MainThread::Post([&, i] {
        // No lock is needed, because the posted work runs inside Frame on the test's thread, after
        // the worker has been joined.
        order.push_back(i);
        onMain.push_back(MainThread::IsMainThread());
      });
  });
  worker.join();
  // Post only queues: nothing ran on the worker.
  EXPECT_TRUE(order.empty());
  Frame();
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[size_t(i)], i);
  EXPECT_TRUE(std::all_of(onMain.begin(), onMain.end(), [](bool b) { return b; }));
}

TEST_F(TimeTest, RandomRangesAndSeeds) {
  Random::Seed(7);
  std::vector<int> first;
  bool sawTop = false, sawBottom = false;
  // With only five possible values, 2000 draws make missing either end practically impossible.
  for (int i = 0; i < 2000; ++i) {
    int r = Random::Range(-2, 3);
    ASSERT_GE(r, -2);
    ASSERT_LT(r, 3) << "the integer range excludes its top";
    sawBottom |= r == -2;
    if (i < 10) first.push_back(r);
    float f = Random::Range(0.0f, 1.0f);
    ASSERT_GE(f, 0.0f);
    ASSERT_LE(f, 1.0f);
    sawTop |= r == 2;
  }
  EXPECT_TRUE(sawTop && sawBottom);
  EXPECT_EQ(Random::Range(5, 5), 5);
  Random::Seed(7);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(Random::Range(-2, 3), first[size_t(i)]);
    // The first pass drew a float after each integer, so the replay must do so too, or the two
    // sequences would drift apart.
    Random::Range(0.0f, 1.0f);
  }
}

}  // namespace
}  // namespace tl::test
