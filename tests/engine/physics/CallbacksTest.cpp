// Trigger and collision callbacks, and pointer drags on colliders.
#include "engine/input/Input.h"
#include "tests/engine/physics/PhysicsFixture.h"

namespace tl::test {
namespace {

using CallbacksTest = PhysicsTest;

// Each callback records its entry before it runs onEvent, so the entry is kept even when onEvent
// throws or destroys an object. Names and collisions are stored as copies and can be checked after
// the other object is gone.
struct Recorder : Component {
  std::vector<std::string> triggers, collisions;
  std::vector<Collision> hits;
  int drags = 0;
  std::function<void()> onEvent;
  void OnTriggerEnter(Collider& other) override {
    triggers.push_back(other.gameObject().name);
    if (onEvent) onEvent();
  }
  void OnCollisionEnter(const Collision& c) override {
    collisions.push_back(c.gameObject->name);
    hits.push_back(c);
    if (onEvent) onEvent();
  }
  void OnMouseDrag() override { ++drags; }
};

TEST_F(CallbacksTest, TriggerEntersOncePerEntryOnBothSides) {
  Physics::SetGravity({0, 0, 0});
  GameObject* gate = MakeBox({0, 0, 10}, {10, 10, 1}, "EndLine");
  gate->GetComponent<BoxCollider>()->isTrigger = true;
  auto* gateLog = gate->AddComponent<Recorder>();
  Car car = MakeCar(Straight, 0, 0);
  car.body->transform().SetParent(nullptr);
  auto* carLog = car.body->AddComponent<Recorder>();
  car.rb->SetVelocity({0, 0, 10});
  // At 0.2 units per step the car covers 20 units and crosses the gate, which spans z from 9.5 to
  // 10.5. A single entry on each side shows that the steps spent inside add none.
  Steps(100);  // through the gate: 9 steps inside it
  EXPECT_EQ(gateLog->triggers, std::vector<std::string>{"CarBody"});
  EXPECT_EQ(carLog->triggers, std::vector<std::string>{"EndLine"});
  EXPECT_TRUE(carLog->collisions.empty());
  EXPECT_GT(car.body->transform().position().z, 15.0f);  // a trigger is not solid
  car.rb->SetVelocity({0, 0, -10});
  Steps(100);
  EXPECT_EQ(gateLog->triggers.size(), 2u);  // entered again after leaving
  EXPECT_EQ(carLog->triggers.size(), 2u);
}

TEST_F(CallbacksTest, TriggerOnABodyMovesWithItAndReportsToTheBody) {
  Physics::SetGravity({0, 0, 0});
  GameObject* post = MakeBox({3, 0.5f, 10}, {1, 1, 1}, "Post");
  auto* postLog = post->AddComponent<Recorder>();
  Car car = MakeCar(Straight, 0, 0);
  car.body->transform().SetParent(nullptr);
  GameObject* sensor = GameObject::Create("Sensor", &car.body->transform());
  // The sensor sits 3 units to the side, in line with the post. The car's own path runs past the
  // post, so only the sensor can meet it.
  sensor->transform().SetLocalPosition({3, 0.5f, 0});
  auto* sensorBox = sensor->AddComponent<BoxCollider>();
  sensorBox->isTrigger = true;
  auto* carLog = car.body->AddComponent<Recorder>();
  car.rb->SetVelocity({0, 0, 10});
  Steps(200);
  // The event of a child collider reaches the recorder on the body, but the post is told the name
  // of the collider's own object, not the car's.
  EXPECT_EQ(carLog->triggers, std::vector<std::string>{"Post"});
  EXPECT_EQ(postLog->triggers, std::vector<std::string>{"Sensor"});
  EXPECT_NEAR(car.rb->velocity().z, 10.0f, 1e-3f);  // its own trigger does not hold it back
  EXPECT_EQ(sensorBox->attachedRigidbody(), car.rb);
}

TEST_F(CallbacksTest, CollisionEnterCarriesContactsAndFiresAgainOnlyAfterSeparating) {
  GameObject* ground = MakeBox({0, -0.5f, 0}, {100, 1, 100});
  auto* groundLog = ground->AddComponent<Recorder>();
  GameObject* crate = MakeBox({3, 2.5f, 0}, {1, 1, 1}, "Crate");
  auto* rb = crate->AddComponent<Rigidbody>();
  auto* crateLog = crate->AddComponent<Recorder>();
  Steps(60);
  // An assertion and not an expectation, because the first element is read right after.
  ASSERT_EQ(crateLog->hits.size(), 1u);
  ASSERT_EQ(groundLog->hits.size(), 1u);
  // This reference, like the one to the ground's entry below, points into a vector that a later
  // collision may reallocate. Both are used only before the next steps run.
  const Collision& c = crateLog->hits[0];
  EXPECT_EQ(c.collider, ground->GetComponent<BoxCollider>());
  EXPECT_EQ(c.rigidbody, nullptr);
  ASSERT_GE(c.contactCount(), 1);
  for (const ContactPoint& p : c.contacts) {
    EXPECT_NEAR(p.point.y, 0.0f, 0.05f);
    // The crate's half width of 0.5 plus a little slack: contacts must lie under the crate.
    EXPECT_NEAR(p.point.x, 3.0f, 0.51f);
    EXPECT_NEAR(p.normal.y, 1.0f, 1e-3f);  // from the ground towards the crate
    EXPECT_EQ(p.thisCollider, crate->GetComponent<BoxCollider>());
  }
  // Fell 2 units: hit at about 6.3 units per second; the ground moves up towards it.
  EXPECT_NEAR(c.relativeVelocity.y, 6.3f, 0.5f);
  // The ground gets the same contact from its own side, so the normal and the relative velocity
  // change sign.
  const Collision& g = groundLog->hits[0];
  EXPECT_EQ(g.rigidbody, rb);
  EXPECT_NEAR(g.GetContact(0).normal.y, -1.0f, 1e-3f);
  EXPECT_NEAR(g.relativeVelocity.y, -6.3f, 0.5f);

  Steps(60);  // resting contact: no repeats
  EXPECT_EQ(crateLog->hits.size(), 1u);
  // Thrown up at 5 units per second, the crate is in the air for about 1.02 s, or 51 steps. The 60
  // steps cover the separation and the landing, hence exactly one more entry.
  rb->SetVelocity({0, 5, 0});
  Steps(60);
  EXPECT_EQ(crateLog->hits.size(), 2u);
}

// The parameter is true for a destroyed car and false for a hidden one.
struct GoneInCallbackTest : CallbacksTest, ::testing::WithParamInterface<bool> {};

// The first callback destroys its car (or hides it); nothing else is called for it that step.
TEST_P(GoneInCallbackTest, ObjectGetsNoLaterCallbacksThatStep) {
  const bool destroy = GetParam();
  Physics::SetGravity({0, 0, 0});
  // Two triggers entered in the same step, and two recorders on the car.
  for (float x : {-0.5f, 0.5f})
    MakeBox({x, 0, 3}, {1, 4, 1}, "Gate")->GetComponent<BoxCollider>()->isTrigger = true;
  GameObject* car = MakeBox({0, 0, 0}, {2, 1, 2}, "Car");
  // The car's front is at z = 1 and the gates begin at 2.5. At 0.4 units per step it reaches both
  // in the fourth step, and its width of 2 spans the two gates.
  car->AddComponent<Rigidbody>()->SetVelocity({0, 0, 20});
  int firstCalls = 0, secondCalls = 0;  // the recorders go with a destroyed car
  car->AddComponent<Recorder>()->onEvent = [&] {
    ++firstCalls;
    if (destroy)
      Destroy(car);
    else
      car->SetActive(false);
  };
  car->AddComponent<Recorder>()->onEvent = [&] { ++secondCalls; };
  Steps(10);
  // One call shows that the second gate was not reported to this recorder any more. Zero calls
  // below show that the other recorder on the car was skipped even for the first gate.
  EXPECT_EQ(firstCalls, 1);
  EXPECT_EQ(secondCalls, 0);
}

INSTANTIATE_TEST_SUITE_P(Callbacks, GoneInCallbackTest, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Destroyed" : "Hidden"); });

TEST_F(CallbacksTest, PickupDestroyedAtOnceInsideTheCallbackIsSafe) {
  Physics::SetGravity({0, 0, 0});
  GameObject* pickup = MakeBox({0, 0, 3}, {2, 2, 1}, "Nos_rwdAds");
  pickup->GetComponent<BoxCollider>()->isTrigger = true;
  pickup->AddComponent<Recorder>();
  GameObject* car = MakeBox({0, 0, 0}, {2, 1, 2}, "Car");
  car->AddComponent<Rigidbody>()->SetVelocity({0, 0, 20});
  // The reference turns false once its object is destroyed. That guards the callback against
  // destroying it twice and lets the test check that it is gone.
  Ref<GameObject> target(pickup);
  auto* log = car->AddComponent<Recorder>();
  // The pickup has a recorder of its own, so it disappears while the two sides of its trigger
  // event are being reported.
  log->onEvent = [&] {
    if (target) DestroyImmediate(target.get());
  };
  Steps(20);
  EXPECT_FALSE(target);
  EXPECT_EQ(log->triggers, std::vector<std::string>{"Nos_rwdAds"});
}

TEST_F(CallbacksTest, FailingCallbackIsLoggedAndOthersStillRun) {
  MakeBox({0, -0.5f, 0}, {100, 1, 100});
  GameObject* crate = MakeBox({0, 1, 0}, {1, 1, 1}, "Crate");
  crate->AddComponent<Rigidbody>();
  // The throwing recorder is added first, so the second one gets its call only if the exception is
  // caught for each callback separately.
  crate->AddComponent<Recorder>()->onEvent = [] { throw std::runtime_error("boom"); };
  auto* after = crate->AddComponent<Recorder>();
  Steps(30);
  EXPECT_EQ(after->collisions.size(), 1u);
  bool logged = false;
  // All recent lines are searched because the message need not be the last one logged.
  for (auto& line : Log::Recent()) logged |= line.text.find("boom") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST_F(CallbacksTest, PointerPressedOnAColliderDragsIt) {
  // A camera looking down from above: screen pixel (x, y) is world (x / 10, z = y / 10).
  Physics::SetPointerRay([](glm::vec2 s, glm::vec3& origin, glm::vec3& dir) {
    // Pixel (5, 5) becomes world (0.5, 0.5), which is inside the showcase's range of -1 to 1 on
    // both axes.
    origin = {s.x / 10, 50, s.y / 10};
    dir = {0, -1, 0};
    return true;
  });
  GameObject* showcase = MakeBox({0, 0, 0}, {2, 2, 2}, "Showcase");
  auto* log = showcase->AddComponent<Recorder>();
  auto& in = Input::scripted()->state;
  in.pointerDown = true;
  in.pointerPosition = {5, 5};  // on it
  Steps(1);
  EXPECT_EQ(log->drags, 0);  // a press alone drags nothing
  Steps(1);
  EXPECT_EQ(log->drags, 0);  // nor does holding still
  for (int i = 1; i <= 3; ++i) {
    // The first move already puts the pointer at world x = 4.5, past the collider's edge. The drag
    // belongs to the collider that was pressed, and each step with movement counts once.
    in.pointerPosition = {5.0f + 40 * i, 5};  // drags on, off the collider too
    Steps(1);
  }
  EXPECT_EQ(log->drags, 3);
  in.pointerDown = false;
  // One step with the pointer up is needed, or the next press would be taken as the old one still
  // held.
  Steps(1);
  in.pointerDown = true;
  in.pointerPosition = {300, 300};  // pressed elsewhere
  Steps(1);
  // The pointer now moves onto the showcase while held, but the press began at world (30, 30), so
  // no drag may start.
  in.pointerPosition = {5, 5};
  Steps(1);
  EXPECT_EQ(log->drags, 3);
  // The ray function is set on Physics itself and not on this test's objects, so it is taken away
  // again.
  Physics::SetPointerRay(nullptr);
}

}  // namespace
}  // namespace tl::test
