// The component lifecycle, step by step, as the game relies on it.
#include <functional>

#include "engine/time/Time.h"
#include "tests/engine/core/CoreFixture.h"

namespace tl::test {
namespace {

// Runs small object trees through a few frames and compares the hooks that fired, in order, with
// one expected line of text. Probe components write entries such as "a.Start" to the shared
// Journal, Frame() drives the engine, and Journal::Take() hands back what was logged and leaves
// the journal empty. Because the journal is shared, a test has to drop the entries of its own
// preparation before the part it checks. The table resets the engine for each case; the tests
// after it cover the hook mask, a late Start and re-parenting.
struct Lifecycle : CoreTest {
  void SetUp() override {
    CoreTest::SetUp();
    Journal::Take();
    Time::SetFixedDeltaTime(1.0f / 60);  // one fixed step per frame keeps journals short
  }
  static Probe* Add(GameObject* o, const std::string& id) {
    auto* p = o->AddComponent<Probe>();
    // Drops "?.Awake ?.OnEnable" and everything logged earlier, so Add belongs before the part
    // being checked.
    Journal::Take();
    p->id = id;
    return p;
  }
};

struct Case {
  const char* name;
  std::function<void()> act;
  const char* journal;
};

TEST_F(Lifecycle, Table) {
  // Each case starts from a fresh engine; `act` runs and the journal must match.
  std::vector<Case> cases = {
      {"added to an active object: Awake and OnEnable at once, Start before the first update",
       [] {
         auto* p = GameObject::Create("a")->AddComponent<Probe>();
         p->id = "a";  // the id is set after AddComponent returns, so the first two read "?"
         Frame();
       },
       "?.Awake ?.OnEnable a.Start a.Fixed a.Update"},
      {"inactive object: nothing until activated, then Awake, OnEnable, Start",
       [] {
         auto* o = GameObject::Create("a");
         // Goes inactive before the component is added, so Awake waits and already finds the id:
         // "a.Awake" instead of "?.Awake".
         o->SetActive(false);
         o->AddComponent<Probe>()->id = "a";
         Frame();
         Journal::Add("|");
         o->SetActive(true);
         Frame();
       },
       "| a.Awake a.OnEnable a.Start a.Fixed a.Update"},
      {"parent deactivation disables children first, reactivation enables top-down",
       [] {
         auto* p = GameObject::Create("p");
         auto* c = GameObject::Create("c", &p->transform());
         Add(p, "p");
         Add(c, "c");
         // Gets both Starts and the first updates out of the way, so that the journal then shows
         // enable changes alone.
         Frame();
         Journal::Take();
         p->SetActive(false);
         Frame();
         Journal::Add("|");
         p->SetActive(true);
       },
       "c.OnDisable p.OnDisable | p.OnEnable c.OnEnable"},
      {"child inactive itself stays inactive when the parent comes back",
       [] {
         auto* p = GameObject::Create("p");
         auto* c = GameObject::Create("c", &p->transform());
         Add(p, "p");
         Add(c, "c");
         // The child's own flag goes off first, so the parent's return must not switch it on.
         c->SetActive(false);
         p->SetActive(false);
         Journal::Take();
         p->SetActive(true);
       },
       "p.OnEnable"},
      {"disabled component: no updates, OnDisable once; re-enabled does not Start again",
       [] {
         auto* p = Add(GameObject::Create("a"), "a");
         Frame();
         Journal::Take();
         p->SetEnabled(false);
         Frame();
         p->SetEnabled(true);
         Frame();
       },
       "a.OnDisable a.OnEnable a.Fixed a.Update"},
      {"object created during Start starts in the same frame, before updates",
       [] {
         struct Spawner : Probe {
           void Start() override {
             Probe::Start();
             // Wakes inside s.Start, and the start pass still reaches n before the first fixed
             // step of the frame.
             auto* n = GameObject::Create("n")->AddComponent<Probe>();
             n->id = "n";
           }
         };
         auto* s = GameObject::Create("s")->AddComponent<Spawner>();
         s->id = "s";
         Journal::Take();
         Frame();
       },
       "s.Start ?.Awake ?.OnEnable n.Start s.Fixed n.Fixed s.Update n.Update"},
      {"component added during Update starts next frame",
       [] {
         struct Adder : Probe {
           bool added = false;
           void Update() override {
             Probe::Update();
             // Without the flag the second frame would add one more probe and log its Awake and
             // OnEnable.
             if (added) return;
             added = true;
             auto* n = gameObject().AddComponent<Probe>();
             n->id = "n";
           }
         };
         auto* a = GameObject::Create("a")->AddComponent<Adder>();
         a->id = "a";
         Journal::Take();
         Frame();
         Journal::Add("|");
         Frame();
       },
       "a.Start a.Fixed a.Update ?.Awake ?.OnEnable | n.Start a.Fixed n.Fixed a.Update n.Update"},
      {"destroy during update: the rest of the frame runs, OnDisable and OnDestroy at its end, children "
       "first",
       [] {
         auto* p = GameObject::Create("p");
         auto* c = GameObject::Create("c", &p->transform());
         Add(c, "c");
         struct Killer : Probe {
           int n = 0;
           void Update() override {
             Probe::Update();
             // The first frame brings n to 1, the second destroys the object, and the third must
             // add nothing to the journal.
             if (++n == 2) Destroy(&gameObject());
           }
         };
         auto* k = p->AddComponent<Killer>();
         k->id = "k";
         Frame();
         Journal::Take();
         Frame();
         Frame();
       },
       "c.Fixed k.Fixed c.Update k.Update c.OnDisable c.OnDestroy k.OnDisable k.OnDestroy"},
      {"an update that throws is logged and the others still run",
       [] {
         struct Thrower : Probe {
           // Does not call Probe::Update, so the expected journal has t.Fixed but no t.Update.
           void Update() override { throw std::runtime_error("boom"); }
         };
         GameObject::Create("t")->AddComponent<Thrower>()->id = "t";
         Add(GameObject::Create("a"), "a");
         Frame();
         // Turns the log check into a journal word, so the row can compare it like a hook.
         Journal::Add(LoggedError("boom") ? "logged" : "silent");
       },
       "t.Start a.Start t.Fixed a.Fixed a.Update logged"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Engine::Reset();
    // Set again after the reset, so no case depends on what the reset leaves of the step.
    Time::SetFixedDeltaTime(1.0f / 60);
    Journal::Take();
    c.act();
    EXPECT_EQ(Journal::Take(), c.journal);
  }
}

TEST_F(Lifecycle, OnlyOverriddenHooksAreCalled) {
  struct OnlyUpdate : Component {
    int updates = 0;
    void Update() override { ++updates; }
  };
  EXPECT_EQ(HookMaskOf<OnlyUpdate>(), HookUpdate);
  // Probe logs Awake, OnEnable and Start as well, yet the mask holds just its two per-frame hooks.
  EXPECT_EQ(HookMaskOf<Probe>(), HookFixedUpdate | HookUpdate);
  auto* u = GameObject::Create("u")->AddComponent<OnlyUpdate>();
  Frame(3);
  EXPECT_EQ(u->updates, 3);
}

TEST_F(Lifecycle, DisabledBeforeStartStartsWhenEnabled) {
  auto* p = Add(GameObject::Create("a"), "a");
  // Disabled after Awake but before any frame, so Start is still owed: it waits through two frames
  // and then runs after OnEnable.
  p->SetEnabled(false);
  Journal::Take();
  Frame(2);
  EXPECT_EQ(Journal::Take(), "");
  p->SetEnabled(true);
  Frame();
  EXPECT_EQ(Journal::Take(), "a.OnEnable a.Start a.Fixed a.Update");
}

TEST_F(Lifecycle, ReparentingUnderInactiveParentDisables) {
  auto* hidden = GameObject::Create("hidden");
  hidden->SetActive(false);
  auto* o = GameObject::Create("o");
  Add(o, "o");
  // Takes effect at once, without a frame: o's own state is untouched, but its new parent is
  // inactive.
  o->transform().SetParent(&hidden->transform());
  EXPECT_FALSE(o->activeInHierarchy());
  EXPECT_EQ(Journal::Take(), "o.OnDisable");
}

}  // namespace
}  // namespace tl::test
