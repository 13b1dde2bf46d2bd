// Scene and template files: loading, survivors, references, and every kind of bad content.
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "engine/json/JsonRead.h"
#include "engine/scenes/SceneLoader.h"
#include "engine/scenes/SceneManager.h"
#include "tests/engine/core/CoreFixture.h"
#include "tests/support/Json.h"
#include "tests/support/NotAFile.h"

namespace tl::test {
namespace {

enum class Mode { Calm, Wild };
}  // namespace
}  // namespace tl::test
// The namespaces close before this line and open again after it, so the macro stands at global
// scope and names the enum by its full path. The strings are what a scene file writes, and the
// refusal of "Mild" below lists them in this order.
TL_ENUM_NAMES(tl::test::Mode, "Calm", "Wild");

namespace tl::test {
namespace {

// The component the scene files here are written against: it has one field for each kind of value
// under test, and the hooks it gets from Probe write entries such as "keeper.Awake" to the
// Journal.
struct Marker : Probe {
  int count = 0;
  Mode mode = Mode::Calm;
  // Written in a file as an object path. In a scene the path may name a survivor of the previous
  // scene; in a template "" is the template's own root.
  Ref<Marker> peer;
  Ref<GameObject> carTemplate;
  EventList onGo;
  // Left out of Reflect, so no file can set it: a true here means that an event call reached Set.
  bool flag = false;
  void Set(bool b) { flag = b; }
  static void Reflect(TypeBuilder<Marker>& t) {
    // These strings are the keys a scene file may use, and a key that is not among them is refused
    // as an unknown field. Renaming one breaks the JSON in the tests below.
    t.Field("id", &Marker::id)
        .Field("count", &Marker::count)
        .Field("mode", &Marker::mode)
        .Field("peer", &Marker::peer)
        .Field("carTemplate", &Marker::carTemplate)
        .Field("onGo", &Marker::onGo)
        .Op("Set", &Marker::Set);
  }
};

// Gives each test an empty content folder on disk and points Assets at it, so scenes and templates
// go through the real file loading. A test writes its files first and loads afterwards.
struct Scenes : CoreTest {
  std::filesystem::path root;
  void SetUp() override {
    CoreTest::SetUp();
    Register<Marker>("Marker");
    // The process id keeps test processes running side by side out of each other's folders. Ids
    // get reused, so whatever an earlier run left under the same name is removed first.
    root = std::filesystem::temp_directory_path() / ("tl-scenes-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "scenes");
    std::filesystem::create_directories(root / "templates");
    Assets::SetRoot(root);
    // The order gives the scenes their numbers: LoadScene(0) means Splash.
    Write("scenes/index.json", R"({"scenes": ["Splash", "Track"]})");
    // Take empties the journal as it reads it, so a test sees just the entries made after this
    // point.
    Journal::Take();
  }
  void TearDown() override {
    CoreTest::TearDown();
    std::filesystem::remove_all(root);
  }
  // The stream is a temporary that closes at the end of the statement, so the text is on disk
  // before the next line loads it. An existing file is overwritten; the folder must already exist,
  // and SetUp makes just scenes and templates.
  void Write(const std::string& rel, const std::string& text) { std::ofstream(root / rel) << text; }
};

// Goes from Splash to Track and follows three things through the change: which objects live on,
// the order in which the old scene leaves and the new one wakes, and what each kind of reference
// in the file ends up pointing to.
TEST_F(Scenes, LoadReplacesObjectsKeepsSurvivorsAndWiresReferences) {
  Write("templates/Car.json", R"({"name": "Car", "children": [{"name": "Body"}],
    "components": [{"type": "Marker", "id": "car", "peer": ""}]})");
  Write("scenes/Splash.json", R"({"objects": [
    {"name": "Keeper", "surviveLoads": true, "components": [{"type": "Marker", "id": "keeper"}]},
    {"name": "Logo", "components": [{"type": "Marker", "id": "logo"}]}]})");
  Write("scenes/Track.json", R"({"objects": [
    {"name": "Manager", "components": [{"type": "Marker", "id": "m", "count": 3, "mode": "Wild",
       "peer": "Keeper", "carTemplate": {"template": "templates/Car.json"},
       "onGo": [{"target": "Manager/Sign", "component": "Marker", "op": "Set", "arg": true},
                {"target": "Manager/Sign", "op": "SetActive", "arg": false}]}],
     "children": [{"name": "Sign", "components": [{"type": "Marker", "id": "sign"}]}]},
    {"template": "templates/Car.json", "name": "Player", "position": [1, 2, 3]}]})");

  // The call only asks for the load; the Frame after it carries it out.
  SceneManager::LoadScene(0);
  Frame();
  EXPECT_EQ(SceneManager::activeSceneName(), "Splash");
  EXPECT_EQ(Journal::Take(), "keeper.Awake keeper.OnEnable logo.Awake logo.OnEnable");
  SceneManager::LoadSceneAsync("Track");
  Frame();
  EXPECT_EQ(SceneManager::activeSceneName(), "Splash") << "a background load completes a frame later";
  Frame();
  EXPECT_EQ(SceneManager::activeSceneName(), "Track");
  EXPECT_NE(GameObject::Find("Keeper"), nullptr);
  EXPECT_EQ(GameObject::Find("Logo"), nullptr);
  // Kept in a variable because Take empties the journal, and several checks read the same text.
  const std::string j = Journal::Take();
  EXPECT_NE(j.find("logo.OnDisable logo.OnDestroy"), std::string::npos) << j;
  EXPECT_EQ(j.find("keeper.OnDestroy"), std::string::npos) << j;
  // Every field is set before anyone wakes.
  EXPECT_LT(j.find("logo.OnDestroy"), j.find("m.Awake")) << "the old scene goes before the new one wakes";

  auto* m = GameObject::Find("Manager")->GetComponent<Marker>();
  EXPECT_EQ(m->count, 3);
  EXPECT_EQ(m->mode, Mode::Wild);
  // Track.json has no Keeper: the path was resolved against the object that survived from Splash.
  EXPECT_EQ(m->peer->id, "keeper");
  ASSERT_TRUE(m->carTemplate);
  // A field holding {"template": ...} refers to the template itself and makes no copy in the
  // scene. Player, a "template" entry in the object list, is such a copy.
  EXPECT_TRUE(m->carTemplate->isTemplate());
  auto* player = GameObject::Find("Player");
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(player->transform().position(), glm::vec3(1, 2, 3));
  EXPECT_EQ(player->GetComponent<Marker>()->peer.get(), player->GetComponent<Marker>())
      << "a template's \"\" path is its own root, also in each copy";
  m->onGo.Invoke();
  // The second call of onGo has just switched Sign off, and GameObject::Find skips inactive
  // objects. The search from the parent's transform still sees it.
  auto* sign = m->gameObject().transform().Find("Sign");
  EXPECT_TRUE(sign->gameObject().GetComponent<Marker>()->flag);
  EXPECT_FALSE(sign->gameObject().activeSelf());
}

TEST_F(Scenes, ALoadAskedForWhileTheAppIsPausedWaitsForTheResume) {
  Write("scenes/Splash.json",
        R"({"objects": [{"name": "Logo", "components": [{"type": "Marker", "id": "logo"}]}]})");
  Write("scenes/Track.json",
        R"({"objects": [{"name": "Road", "components": [{"type": "Marker", "id": "road"}]}]})");
  ASSERT_TRUE(SceneManager::LoadSceneNow("Splash"));
  Frame();
  // Drops what Splash wrote while waking, so the empty journal expected during the pause speaks
  // for Track alone.
  Journal::Take();
  Engine::ApplicationPause(true);
  SceneManager::LoadScene("Track");
  // Without the pause a single frame would complete this load, so three leave it ample time to go
  // through by mistake.
  Frame(3);
  EXPECT_EQ(SceneManager::activeSceneName(), "Splash") << "loading would wake the new scene's objects";
  EXPECT_EQ(Journal::Take(), "");
  Engine::ApplicationPause(false);
  Frame();
  EXPECT_EQ(SceneManager::activeSceneName(), "Track");
}

// Sets objects loose from their parents in every way a scene can come by them, then loads another
// scene. What counts is the root an object hung under when it was let go: those from Carrier go
// with Track, the one from Keeper survives.
TEST_F(Scenes, AnObjectSetLooseGoesWithTheSceneItsRootBelongedTo) {
  Write("templates/Car.json", R"({"name": "Car", "children": [{"name": "Body"}]})");
  Write("scenes/Splash.json", R"({"objects": [{"name": "Keeper", "surviveLoads": true,
    "children": [{"name": "Badge"}]}]})");
  Write("scenes/Track.json", R"({"objects": [{"name": "Carrier", "children": [{"name": "Sign"}]}]})");
  ASSERT_TRUE(SceneManager::LoadSceneNow("Splash"));
  ASSERT_TRUE(SceneManager::LoadSceneNow("Track"));
  // Valid only until the next load, which destroys Carrier; that is why the objects checked after
  // it are held through Ref.
  Transform& carrier = GameObject::Find("Carrier")->transform();
  // A finished car leaves its carrier: a copy made under it, a child made under it, a loaded child.
  GameObject* car = Instantiate(*Assets::LoadTemplate("templates/Car.json"), &carrier);
  GameObject* made = GameObject::Create("Made", &carrier);
  Ref<GameObject> body(&car->transform().Find("Body")->gameObject());
  // The whole list is evaluated before the first SetParent, so Sign is looked up while it still
  // hangs under the carrier. Body is taken from the car after the car itself is loose, which tests
  // an object let go twice removed from the carrier.
  for (Transform* t : {&car->transform(), &made->transform(), carrier.Find("Sign"), &body->transform()})
    t->SetParent(nullptr, true);
  GameObject::Find("Keeper")->transform().Find("Badge")->SetParent(nullptr, true);
  // Made before the load, while the objects are alive. Afterwards each Ref reads as none if its
  // object was destroyed, where a plain pointer would dangle.
  Ref<GameObject> refs[] = {Ref<GameObject>(car), Ref<GameObject>(made),
                            Ref<GameObject>(GameObject::Find("Sign"))};

  ASSERT_TRUE(SceneManager::LoadSceneNow("Splash"));
  for (const Ref<GameObject>& r : refs) EXPECT_FALSE(r) << "a loose object of the old scene outlived it";
  EXPECT_FALSE(body);
  EXPECT_NE(GameObject::Find("Badge"), nullptr) << "a survivor's child set loose still survives";
}

TEST_F(Scenes, AThrowingSceneLoadedListenerIsOneErrorLineAndTheFrameGoesOn) {
  Write("scenes/Splash.json", R"({"objects": [{"name": "Logo"}]})");
  std::vector<std::string> heard;
  // Added before the other listener, so its exception comes first and would cut off the second
  // call if it were not caught for each listener separately.
  const int thrower =
      SceneManager::AddSceneLoadedListener([](const std::string&) { throw std::runtime_error("no music"); });
  const int listener =
      SceneManager::AddSceneLoadedListener([&](const std::string& n) { heard.push_back(n); });
  SceneManager::LoadScene(0);
  EXPECT_NO_THROW(Frame());
  EXPECT_EQ(heard, std::vector<std::string>{"Splash"}) << "the next listener still hears the load";
  EXPECT_TRUE(LoggedError("no music"));
  // LoggedError tells only that the line exists; the count shows that the fault was not also
  // reported a second time further up.
  int errors = 0;
  for (auto& l : Log::Recent()) errors += l.level == LogLevel::Error;
  EXPECT_EQ(errors, 1);
  EXPECT_NO_THROW(Frame());
  // Both must go before the test ends: the second one holds a reference to heard, a local
  // variable, and a later load would call it.
  SceneManager::RemoveSceneLoadedListener(thrower);
  SceneManager::RemoveSceneLoadedListener(listener);
}

// A scene sets fields of its template instances; values refer to the scene's own objects,
// which the template cannot name, and every other copy keeps the template's values.
TEST_F(Scenes, TemplateInstanceOverridesReachTheScene) {
  Write("templates/Panel.json", R"({"name": "Panel", "components": [{"type": "Marker", "id": "panel"}],
    "children": [{"name": "Next", "components": [{"type": "Marker", "id": "next", "count": 1,
      "onGo": [{"target": "", "component": "Marker", "op": "Set", "arg": true}]}]}]})");
  // Each entry of "set" picks an object by its path inside the instance, with "" for the
  // instance's root, then a component and a field. Paths inside "value" start from the scene
  // instead, which is how the button can call Manager and why its own panel is written
  // Canvas/Complete.
  Write("scenes/Track.json", R"({"objects": [
    {"name": "Manager", "components": [{"type": "Marker", "id": "m"}]},
    {"name": "Canvas", "children": [
      {"template": "templates/Panel.json", "name": "Complete", "set": [
        {"object": "Next", "component": "Marker", "field": "count", "value": 7},
        {"object": "Next", "component": "Marker", "field": "onGo", "value": [
          {"target": "Manager", "component": "Marker", "op": "Set", "arg": true},
          {"target": "Canvas/Complete", "component": "Marker", "op": "Set", "arg": true}]},
        {"object": "", "component": "Marker", "field": "peer", "value": "Manager"}]}]},
    {"template": "templates/Panel.json", "name": "Spare"}]})");
  ASSERT_TRUE(SceneManager::LoadSceneNow("Track"));
  auto* next = GameObject::Find("Canvas/Complete/Next")->GetComponent<Marker>();
  auto* manager = GameObject::Find("Manager")->GetComponent<Marker>();
  auto* panel = GameObject::Find("Canvas/Complete")->GetComponent<Marker>();
  EXPECT_EQ(next->count, 7);
  EXPECT_EQ(panel->peer.get(), manager);
  next->onGo.Invoke();
  EXPECT_TRUE(manager->flag);
  EXPECT_TRUE(panel->flag);
  EXPECT_FALSE(next->flag) << "the override replaced the template's list";
  auto* spare = GameObject::Find("Spare/Next")->GetComponent<Marker>();
  // Complete set its count to 7. Spare comes from the same file and still reads 1, so the override
  // went to the one instance and not into the shared template.
  EXPECT_EQ(spare->count, 1);
  spare->onGo.Invoke();
  EXPECT_TRUE(GameObject::Find("Spare")->GetComponent<Marker>()->flag)
      << "another instance keeps the template's own call, to its own root";
}

// Puts one bad scene after another in Track.json while Splash is running. Each load must return
// false, log where and what the fault is, and leave Splash and its objects as they were.
TEST_F(Scenes, BadContentIsAnErrorNamingFileAndPathAndKeepsTheCurrentScene) {
  struct Bad {
    std::string json;
    // Left empty for the file that is not valid JSON, which has no path to report; the loop then
    // skips the path check.
    std::string path;  // expected JSON path in the message, exactly
    const char* what;
  };
  // 65 levels of children, and a field value nested 300 deep.
  std::string deepChildren = R"({"objects": [)", deepPath = "/objects/0";
  // Each object takes two levels of JSON, itself and its children array, so 65 of them reach 2 +
  // 130 = 132 levels. That is under the reader's 256, so it is the loader's own limit of 64
  // objects that refuses the file.
  for (int i = 0; i < 65; ++i) deepChildren += R"({"name": "a", "children": [)";
  for (int i = 0; i < 65; ++i) deepChildren += "]}";
  deepChildren += "]}";
  // Adds 63 steps to /objects/0, which gives the 64th and last allowed object. The case itself
  // appends one more step to name the 65th.
  for (int i = 1; i < 64; ++i) deepPath += "/children/0";
  std::string deepValuePath = "/objects/0/components/0/count";
  // The root, objects, the object, components and the component are levels 1 to 5, so the first
  // bracket of count is level 6. Level 257 lies 251 brackets further in, hence 251 times /0.
  for (int i = 6; i < 257; ++i) deepValuePath += "/0";  // the 257th level is refused
  const std::string deepValue = R"({"objects": [{"name": "a", "components": [{"type": "Marker", "count": )" +
                                std::string(300, '[') + std::string(300, ']') + "}]}]}";
  // The loop closes over two files, and at different depths in each: Loop includes Loop2 directly,
  // and Loop2 includes Loop from a grandchild.
  Write("templates/Loop.json", R"({"name": "L", "children": [{"template": "templates/Loop2.json"}]})");
  Write("templates/Loop2.json",
        R"({"name": "L2", "children": [{"name": "x", "children": [{"template": "templates/Loop.json"}]}]})");
  Write("templates/BadField.json", R"({"name": "T", "components": [{"type": "Marker", "count": "x"}]})");
  // Seven small templates, each holding ten copies of the next: ten million objects asked for in a
  // few hundred bytes, refused once the count passes the cap.
  for (int i = 0; i < 7; ++i) {
    // Stays empty for Ten6, which ends the chain. A Ten2 with all it holds is 1 + 10 + 100 + 1000
    // + 10000 = 11111 objects, so one fits under 20000 and a second does not. The refusal
    // therefore names /children/1 of Ten1.
    std::string children;
    for (int k = 0; i < 6 && k < 10; ++k)
      children += std::string(k ? ", " : "") + R"({"template": "templates/Ten)" + std::to_string(i + 1) +
                  R"(.json"})";
    Write("templates/Ten" + std::to_string(i) + ".json", R"({"name": "T", "children": [)" + children + "]}");
  }
  // A fault inside a template is reported at the scene's "template" key, and the template's own
  // file and path follow in the message. The numbers sit just outside what a field holds: 1e39 is
  // a valid double but too large for a float, and 4294967336 is 2^32 + 40, which cut to 32 bits
  // would pass as 40.
  const Bad cases[] = {
      {deepChildren, deepPath + "/children/0", "objects nested deeper than 64 levels"},
      {deepValue, deepValuePath, "nested deeper than 256 levels"},
      {R"({"objects": [{"template": "templates/Loop.json"}]})", "/objects/0/template",
       "template includes itself: templates/Loop.json → templates/Loop2.json → templates/Loop.json"},
      {R"({"objects": [{"template": "templates/BadField.json"}]})", "/objects/0/template",
       "templates/BadField.json at /components/0/count: expected an integer"},
      {R"({"objects": [{"name": "a", "components": [{"type": "Nope"}]}]})", "/objects/0/components/0/type",
       "unknown component type"},
      {R"({"objects": [{"name": "a", "components": [{"type": "Marker", "cuont": 1}]}]})",
       "/objects/0/components/0/cuont", "unknown field"},
      {R"({"objects": [{"name": "a", "components": [{"type": "Marker", "count": "three"}]}]})",
       "/objects/0/components/0/count", "expected an integer"},
      {R"({"objects": [{"name": "a", "components": [{"type": "Marker", "mode": "Mild"}]}]})",
       "/objects/0/components/0/mode", "expected one of: Calm, Wild"},
      {R"({"objects": [{"name": "a", "components": [{"type": "Marker", "peer": "Nowhere"}]}]})",
       "/objects/0/components/0/peer", "no object at path \"Nowhere\""},
      {R"({"objects": [{"name": "a", "components": [{"type": "Marker", "onGo": [{"target": "a", "component": "Marker", "op": "Fly"}]}]}]})",
       "/objects/0/components/0/onGo/0/op", "has no operation \"Fly\""},
      {R"({"objects": [{"name": "a", "components": [{"type": "Marker", "onGo": [{"target": "a", "component": "Marker", "op": "Set", "arg": 3}]}]}]})",
       "/objects/0/components/0/onGo/0/arg", "takes true or false"},
      {R"({"objects": [{"name": "a", "children": [{"nmae": "b"}]}]})", "/objects/0/children/0/nmae",
       "unknown key"},
      {R"({"objects": [{"name": "a", "components": [{"type": "Marker", "carTemplate": {"template": "../etc/passwd"}}]}]})",
       "/objects/0/components/0/carTemplate", "may not leave the content folder"},
      {R"({"objects": [{"name": "a", "position": [1, 2]}]})", "/objects/0/position",
       "expected an array of 3 numbers"},
      {R"({"objects": [{"name": "a", "position": [1e39, 2, 3]}]})", "/objects/0/position/0",
       "expected a finite number within ±3.4e38"},
      {R"({"objects": [{"name": "a", "components": [{"type": "Marker", "count": 4294967336}]}]})",
       "/objects/0/components/0/count", "expected an integer -2147483648…2147483647"},
      {R"({"objects": [{"name": "a", "components": [{"type": "Marker", "count": -3e9}]}]})",
       "/objects/0/components/0/count", "expected an integer -2147483648…2147483647"},
      {R"({"objects": [{"template": "templates/Ten0.json"}]})", "/objects/0/template",
       "templates/Ten1.json at /children/1/template: the file would build more than 20000 objects"},
      {R"({"objects": [{"name": "a",)", "", "not valid JSON"},
      {R"({"objects": [{"name": "a", "set": []}]})", "/objects/0/set", "only a template instance"},
      {R"({"objects": [{"template": "templates/Car.json", "name": "a", "set": [{"object": "Wheel", "component": "Marker", "field": "count", "value": 1}]}]})",
       "/objects/0/set/0/object", "no object at path \"Wheel\""},
      {R"({"objects": [{"template": "templates/Car.json", "name": "a", "set": [{"object": "Body", "component": "Marker", "field": "count", "value": 1}]}]})",
       "/objects/0/set/0/component", "has no component Marker"},
      {R"({"objects": [{"template": "templates/Car.json", "name": "a", "set": [{"object": "", "component": "Marker", "field": "cuont", "value": 1}]}]})",
       "/objects/0/set/0/field", "unknown field \"cuont\""},
      {R"({"objects": [{"template": "templates/Car.json", "name": "a", "set": [{"object": "", "component": "Marker", "field": "peer", "value": "Nowhere"}]}]})",
       "/objects/0/set/0/value", "no object at path \"Nowhere\""},
      {R"({"objects": [{"template": "templates/Car.json", "name": "a", "set": [{"object": "", "component": "Marker", "field": "count"}]}]})",
       "/objects/0/set/0", "needs \"value\""},
  };
  // The "set" cases need this exact shape. Wheel does not exist, Body exists but has no Marker,
  // and the root has one, so each case gets past the earlier checks and fails at the one it is
  // meant for.
  Write("templates/Car.json", R"({"name": "Car", "children": [{"name": "Body"}],
    "components": [{"type": "Marker", "id": "car"}]})");
  Write("scenes/Splash.json", R"({"objects": [{"name": "Logo"}]})");
  ASSERT_TRUE(SceneManager::LoadSceneNow("Splash"));
  for (const Bad& b : cases) {
    SCOPED_TRACE(b.json);
    Write("scenes/Track.json", b.json);
    // Emptied for each case, so that the last line read below belongs to this load and not to the
    // case before.
    Log::ClearRecent();
    EXPECT_FALSE(SceneManager::LoadSceneNow("Track"));
    // An ASSERT, since back() on an empty list is undefined.
    ASSERT_FALSE(Log::Recent().empty());
    const std::string& msg = Log::Recent().back().text;
    EXPECT_NE(msg.find("scenes/Track.json"), std::string::npos) << msg;
    if (!b.path.empty()) {
      // The " at " before and the ": " after make the match exact: /objects/0 would not pass for
      // /objects/0/template.
      EXPECT_NE(msg.find(" at " + b.path + ": "), std::string::npos) << msg;
    }
    EXPECT_NE(msg.find(b.what), std::string::npos) << msg;
    EXPECT_EQ(SceneManager::activeSceneName(), "Splash");
    EXPECT_NE(GameObject::Find("Logo"), nullptr);
    // Many of the cases name their object "a", so one that was built before the fault was found
    // would turn up here.
    EXPECT_EQ(GameObject::Find("a"), nullptr) << "nothing of the bad scene is left behind";
  }
  // Something that is not a file of a sane size where the scene should be: refused at once.
  for (const NotAFile& n : NotFiles()) {
    SCOPED_TRACE(n.name);
    // remove_all rather than remove, so that the place is cleared whether it holds a file or a
    // folder with something in it.
    std::filesystem::remove_all(root / "scenes/Track.json");
    n.make(root / "scenes/Track.json", kMaxJsonBytes);
    Log::ClearRecent();
    EXPECT_FALSE(SceneManager::LoadSceneNow("Track"));
    ASSERT_FALSE(Log::Recent().empty());
    const std::string& msg = Log::Recent().back().text;
    EXPECT_NE(msg.find("scenes/Track.json"), std::string::npos) << msg;
    EXPECT_NE(msg.find(n.says), std::string::npos) << msg;
    EXPECT_EQ(SceneManager::activeSceneName(), "Splash");
  }
  // A scene with no file and a name that climbs out of the scenes folder both come back as false,
  // without an exception.
  EXPECT_FALSE(SceneManager::LoadSceneNow("Missing"));
  EXPECT_FALSE(SceneManager::LoadSceneNow("../Splash"));
}

// A preload reads the scene file, then one template a frame; the load builds from them even
// once their files are gone. A scene that cannot be read is reported by its load, not the preload.
TEST_F(Scenes, PreloadReadsTheTemplatesASceneNamesOneAFrameForItsLoad) {
  Write("templates/car.json", R"({"name": "Car", "components": [{"type": "Marker", "id": "car"}]})");
  Write("templates/tree.json", R"({"name": "Tree"})");
  // The tree is named twice but costs one frame, because a preload reads each template once. The
  // whole preload is three frames: scene, car, tree.
  Write("scenes/Track.json", R"({"objects": [{"template": "templates/car.json"},
    {"name": "Row", "children": [{"template": "templates/tree.json"}, {"template": "templates/tree.json"}]}]})");
  SceneManager::Preload("Track");
  Frame(2);  // the file, then the car
  // Removed as soon as its frame has passed. Had the preload not read the car by now, the load
  // below would find no file and fail.
  std::filesystem::remove(root / "templates/car.json");
  Frame();  // the tree
  std::filesystem::remove(root / "templates/tree.json");
  ASSERT_TRUE(SceneManager::LoadSceneNow("Track"));
  EXPECT_NE(GameObject::Find("Car"), nullptr);
  EXPECT_NE(GameObject::Find("Row/Tree"), nullptr);

  SceneManager::Preload("Missing");
  // As many frames as the whole preload above took, so a preload that reported the missing file
  // would have done so by now.
  Frame(3);
  EXPECT_FALSE(LoggedError("Missing"));
  EXPECT_FALSE(SceneManager::LoadSceneNow("Missing"));
  EXPECT_TRUE(LoggedError("Missing"));
}

TEST_F(Scenes, SpawnBuildsActiveObjectsFromJson) {
  // Qualified to pick the test helper that returns the document, not the engine's ParseJson, which
  // fills an output argument.
  auto built = SceneLoader::Spawn(tl::test::ParseJson(R"([{"name": "Road", "tag": "Road", "layer": 4,
      "components": [{"type": "Marker", "id": "road", "enabled": false}]}])"),
                                  "fixture");
  ASSERT_EQ(built.size(), 1u);
  EXPECT_EQ(built[0]->tag, "Road");
  EXPECT_EQ(built[0]->layer(), 4);
  EXPECT_FALSE(built[0]->GetComponent<Marker>()->enabled());
  // A component that starts disabled is still woken, but gets no OnEnable.
  EXPECT_EQ(Journal::Take(), "road.Awake");
}

}  // namespace
}  // namespace tl::test
