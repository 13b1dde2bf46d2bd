// Objects, transforms, refs, copies and event lists.
#include <glm/gtc/epsilon.hpp>

#include "engine/objects/FreshOnCopy.h"
#include "engine/objects/RefList.h"
#include "tests/engine/core/CoreFixture.h"

namespace tl::test {
namespace {

using Objects = CoreTest;

// Builds small object trees by hand and checks what other code may rely on: when references go
// empty, how poses pass from parent to child, how objects are found, and what a copy shares with
// its source. World poses are computed when needed, so several tests move a parent first and read
// the child afterwards. The copy and event tests register Car first, because its operation is
// looked up by name in the registry. Vectors that went through a rotation are compared per axis
// with a tolerance, since float rotations are not exact.
bool Near(glm::vec3 a, glm::vec3 b, float eps = 1e-4f) { return glm::all(glm::epsilonEqual(a, b, eps)); }

TEST_F(Objects, RefReadsNoneAfterDestroyAndThrowsOnUse) {
  auto* o = GameObject::Create("car");
  auto* p = o->AddComponent<Probe>();
  Ref<GameObject> ro(o);
  Ref<Probe> rp(p);
  Ref<Transform> rt(&o->transform());
  Destroy(o);
  // The three references cover an object, its component and its transform; they must go empty
  // together, after the frame.
  EXPECT_TRUE(ro && rp && rt) << "Destroy takes effect at the end of the frame";
  EXPECT_TRUE(o->isDestroying());
  Frame();
  EXPECT_FALSE(ro);
  EXPECT_FALSE(rp);
  EXPECT_FALSE(rt);
  EXPECT_THROW(rp->id = "x", MissingReference);
  // A new object in the reused slot is not mistaken for the old one.
  auto* again = GameObject::Create("other");
  EXPECT_FALSE(ro);
  EXPECT_NE(ro.get(), again);
}

// A list a module keeps by handle and never reads headless (the renderers): a thousand levels of
// objects that come and go leave it about as long as what lives, the living in their order.
TEST_F(Objects, ListByHandleStaysAsLongAsWhatLives) {
  std::vector<Ref<Probe>> list;
  auto* keeper = GameObject::Create("keeper")->AddComponent<Probe>();
  AddPruned(list, keeper);
  for (int level = 0; level < 1000; ++level) {
    auto* track = GameObject::Create("track");
    for (int i = 0; i < 30; ++i)
      AddPruned(list, GameObject::Create("cone", &track->transform())->AddComponent<Probe>());
    Destroy(track);
    Frame();
  }
  auto* late = GameObject::Create("late")->AddComponent<Probe>();
  AddPruned(list, late);
  EXPECT_LE(list.capacity(), 64u);
  std::vector<Probe*> living;
  for (const Ref<Probe>& r : list)
    if (r) living.push_back(r.get());
  EXPECT_EQ(living, (std::vector<Probe*>{keeper, late}));
}

TEST_F(Objects, TransformWorldLocalAndReparenting) {
  auto* carrier = GameObject::Create("carrier");
  carrier->transform().SetPosition({10, 0, 0});
  // A yaw of 90 turns local +Z into world +X, so the child's offset (0, 0, 2) becomes (2, 0, 0)
  // and lands at (12, 0, 0).
  carrier->transform().SetRotation(Euler(0, 90, 0));
  auto* body = GameObject::Create("body", &carrier->transform());
  body->transform().SetLocalPosition({0, 0, 2});  // 2 ahead of a carrier facing +X
  EXPECT_TRUE(Near(body->transform().position(), {12, 0, 0}));
  EXPECT_TRUE(Near(carrier->transform().forward(), {1, 0, 0}));

  body->transform().SetParent(nullptr, true);  // keeps the world pose
  EXPECT_TRUE(Near(body->transform().position(), {12, 0, 0}));
  // Without a parent, local and world were both (12, 0, 0). Keeping the local values lets the
  // carrier's pose apply again, so the body jumps to (10, 0, -12) in the world.
  body->transform().SetParent(&carrier->transform(), false);  // keeps the local values
  EXPECT_TRUE(Near(body->transform().localPosition(), {12, 0, 0}));
  EXPECT_EQ(&carrier->transform().GetChild(0), &body->transform());
  EXPECT_THROW(carrier->transform().GetChild(1), std::out_of_range);

  // The body's local values do not change below; its stamp has to rise through the parent's move
  // alone.
  const uint64_t before = body->transform().changeStamp();
  carrier->transform().SetPosition({0, 0, 0});
  EXPECT_GT(body->transform().changeStamp(), before) << "a parent's move changes the child's world pose";
}

// A move walks only the subtrees that need it: a grandchild left dirty under an unread
// child still sees an ancestor's move, and a tracked one is queued for the physics world
// wherever it was re-parented to.
TEST_F(Objects, AncestorMovesReachDirtyAndTrackedDescendants) {
  auto* carrier = GameObject::Create("carrier");
  auto* body = GameObject::Create("body", &carrier->transform());
  auto* wheel = GameObject::Create("wheel", &body->transform());
  wheel->transform().SetLocalPosition({1, 0, 0});
  // Reading the position brings the wheel up to date, so the next move finds it clean.
  EXPECT_TRUE(Near(wheel->transform().position(), {1, 0, 0}));
  carrier->transform().SetPosition({0, 0, 5});  // wheel now dirty, body too
  const uint64_t seen = wheel->transform().changeStamp();
  carrier->transform().SetPosition({0, 0, 7});  // walks no further than the dirty body
  EXPECT_GT(wheel->transform().changeStamp(), seen);
  // The offset (1, 0, 0) plus the carrier's last position (0, 0, 7); the move to 5 that was never
  // read leaves no trace.
  EXPECT_TRUE(Near(wheel->transform().position(), {1, 0, 7}));

  // A slot other than 0 makes the transform tracked, and 0 at the end of the test takes it out
  // again.
  wheel->transform().SetTrackSlot(1);
  carrier->transform().SetPosition({0, 0, 8});  // leaves body and wheel dirty
  // Empties the list but leaves body and wheel dirty, so the next move has to queue the wheel
  // through a dirty parent.
  Transform::ClearMovedTracked();
  carrier->transform().SetPosition({0, 0, 9});
  const auto& moved = Transform::movedTracked();
  // Exactly once: neither missed behind the dirty body nor queued twice.
  EXPECT_EQ(std::count(moved.begin(), moved.end(), &wheel->transform()), 1);

  auto* other = GameObject::Create("other");
  wheel->transform().SetParent(&other->transform());
  // Cleared after the re-parenting, so that whatever is in the list comes from the move that
  // follows.
  Transform::ClearMovedTracked();
  carrier->transform().SetPosition({0, 0, 11});
  EXPECT_TRUE(Transform::movedTracked().empty()) << "the old carrier no longer carries it";
  other->transform().SetPosition({3, 0, 0});
  EXPECT_EQ(Transform::movedTracked().size(), 1u) << "the new parent does";
  wheel->transform().SetTrackSlot(0);
  // The list is static and holds pointers, so the wheel must not stay in it beyond this test.
  Transform::ClearMovedTracked();
}

TEST_F(Objects, EulerOrderAndRoundTrip) {
  // z, then x, then y: a yaw of 90 turns forward into +X; the pitch is applied before the yaw.
  EXPECT_TRUE(Near(Euler(0, 90, 0) * glm::vec3(0, 0, 1), {1, 0, 0}));
  // A positive pitch turns forward downwards. With 30 of pitch and then 90 of yaw, forward ends
  // near (0.87, -0.5, 0).
  EXPECT_TRUE(Near(Euler(90, 0, 0) * glm::vec3(0, 0, 1), {0, -1, 0}));
  EXPECT_TRUE(
      Near(Euler(30, 90, 0) * glm::vec3(0, 0, 1), Euler(0, 90, 0) * (Euler(30, 0, 0) * glm::vec3(0, 0, 1))));
  // The angles come back in 0 to 360: 350 stays 350 and does not become -10. None of the samples
  // has a pitch of 90 or 270, where yaw and roll cannot be told apart.
  for (glm::vec3 e :
       {glm::vec3(10, 20, 30), glm::vec3(350, 0, 5), glm::vec3(0, 270, 0), glm::vec3(45, 180, 300)})
    EXPECT_TRUE(Near(EulerAngles(Euler(e)), e, 1e-2f)) << e.x << "," << e.y << "," << e.z;
}

TEST_F(Objects, FindByNameTagAndPath) {
  auto* canvas = GameObject::Create("Canvas");
  auto* hud = GameObject::Create("HUD", &canvas->transform());
  auto* nos = GameObject::Create("NosButton", &hud->transform());
  nos->tag = "Button";
  EXPECT_EQ(GameObject::Find("Canvas/HUD/NosButton"), nos);
  EXPECT_EQ(GameObject::Find("NosButton"), nos);
  EXPECT_EQ(GameObject::FindWithTag("Button"), nos);
  // The button's own flag stays on; its inactive parent is enough to hide it from
  // GameObject::Find.
  hud->SetActive(false);
  EXPECT_EQ(GameObject::Find("Canvas/HUD/NosButton"), nullptr) << "inactive objects are not found";
  EXPECT_EQ(canvas->transform().Find("HUD/NosButton"), &nos->transform())
      << "transform search sees inactive ones";
}

struct Wheel : Component {};
// Holds one member of each kind that a copy must treat in its own way: references into and out of
// the tree, a list of references, a plain value, an event list and runtime state.
struct Car : Component {
  Ref<Wheel> wheel;
  Ref<GameObject> outside;
  std::vector<Ref<Transform>> points;
  float speed = 0;
  EventList onFinish;
  int finishes = 0;
  struct Runtime {
    int laps = 0;
    std::vector<int> times{1, 2};
  };
  // A copy gets the initial values, 0 laps and times {1, 2}, whatever the source holds by then.
  FreshOnCopy<Runtime> run;  // what a copy starts afresh with
  void Finish() { ++finishes; }
  static void Reflect(TypeBuilder<Car>& t) {
    t.Field("wheel", &Car::wheel)
        .Field("outside", &Car::outside)
        .Field("points", &Car::points)
        .Field("speed", &Car::speed)
        .Field("onFinish", &Car::onFinish)
        .Op("Finish", &Car::Finish);
  }
};

TEST_F(Objects, InstantiateCopiesTreeAndRemapsInnerReferences) {
  Register<Car>("Car");
  auto* world = GameObject::Create("World");
  auto* tpl = GameObject::Create("Car");
  auto* w = GameObject::Create("Wheel", &tpl->transform());
  auto* car = tpl->AddComponent<Car>();
  car->wheel = w->AddComponent<Wheel>();
  car->outside = world;
  // One point inside the copied tree and one outside it, so a single list needs both treatments.
  car->points = {&w->transform(), &world->transform()};
  car->speed = 42;
  // Moves the runtime state away from its initial values; otherwise a plain copy would pass the
  // check too.
  car->run.laps = 3;
  car->run.times.clear();
  car->onFinish.AddCall(*car, *Registry::Of<Car>().FindOp("Finish"));

  // The quaternion is written w first, so this is no rotation.
  GameObject* copy = Instantiate(*tpl, glm::vec3(5, 0, 0), glm::quat(1, 0, 0, 0));
  auto* cc = copy->GetComponent<Car>();
  ASSERT_NE(cc, nullptr);
  EXPECT_EQ(cc->speed, 42);
  EXPECT_EQ(cc->run.laps, 0) << "runtime state starts fresh in a copy";
  EXPECT_EQ(cc->run.times, (std::vector<int>{1, 2}));
  EXPECT_TRUE(Near(copy->transform().position(), {5, 0, 0}));
  Wheel* copiedWheel = copy->transform().GetChild(0).gameObject().GetComponent<Wheel>();
  EXPECT_EQ(cc->wheel.get(), copiedWheel) << "inner reference points to the copy";
  EXPECT_EQ(cc->outside.get(), world) << "outer reference is kept";
  EXPECT_EQ(cc->points[0].get(), &copy->transform().GetChild(0));
  EXPECT_EQ(cc->points[1].get(), &world->transform());
  cc->onFinish.Invoke();
  EXPECT_EQ(cc->finishes, 1);
  EXPECT_EQ(car->finishes, 0) << "the copied event list calls the copy";
}

TEST_F(Objects, EventListSkipsDestroyedTargetsAndSnapshots) {
  Register<Car>("Car");
  auto* a = GameObject::Create("a")->AddComponent<Car>();
  auto* b = GameObject::Create("b")->AddComponent<Car>();
  EventList list;
  const OpInfo& finish = *Registry::Of<Car>().FindOp("Finish");
  list.AddCall(*a, finish);
  list.AddCall(*b, finish);
  // Targets the object itself and not a component, so the operation comes from the GameObject type
  // and carries its argument, false.
  list.AddCall(b->gameObject(), *Registry::GameObjectType().FindOp("SetActive"), false);
  int heard = 0;
  list.AddListener([&] {
    ++heard;
    list.AddListener([&] { heard += 100; });  // added during Invoke: runs next time
  });
  // Gone at once, not at the end of the frame, so the first call has no target when the list runs.
  // The calls after it must still run.
  DestroyImmediate(&a->gameObject());
  list.Invoke();
  EXPECT_EQ(b->finishes, 1);
  EXPECT_FALSE(b->gameObject().activeSelf());
  // Would be 101 if Invoke walked the live list and reached the listener added on the way.
  EXPECT_EQ(heard, 1);
}

}  // namespace
}  // namespace tl::test
