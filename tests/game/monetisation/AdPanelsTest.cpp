// The MREC panel and the NOS / ad buttons.
#include "tests/game/monetisation/AdsFixture.h"

#include <nlohmann/json.hpp>

#include "engine/platform/Platform.h"
#include "engine/scenes/Assets.h"
#include "engine/scenes/SceneLoader.h"
#include "engine/scenes/SceneManager.h"
#include "engine/tween/Tween.h"
#include "game/core/ScriptableCar.h"
#include "game/monetisation/AdPanels.h"
#include "tests/support/Json.h"

namespace tl::test {
namespace {

using ads::AdFormat;

// Stands in for the gameplay scene's level manager.
struct FakeLevel : Component, AdPanelsLevel {
  // Points at the counter in the test fixture. StartRace increments through it without a null
  // check, so SetUp has to set it before a panel can open.
  int* racesStarted = nullptr;
  // Null until a test assigns it; only the NOS button test does.
  std::shared_ptr<ScriptableCar> cars;
  void StartRace() override { ++*racesStarted; }
  std::shared_ptr<ScriptableCar> Cars() override { return cars; }
};

struct AdPanelsTest : AdsFixture {
  int racesStarted = 0;
  FakeLevel* level = nullptr;
  void SetUp() override {
    // The base set-up goes first because it resets the engine, registers the component types and
    // clears the panel's level. A level created before it would be lost.
    AdsFixture::SetUp();
    racesStarted = 0;
    level = GameObject::Create("Level")->AddComponent<FakeLevel>();
    level->racesStarted = &racesStarted;
    // The same object is passed twice because FakeLevel is both a Component and an AdPanelsLevel.
    // The base TearDown sets both back to null, so the next test doesn't inherit a pointer to a
    // dead level.
    MRECs_AdsPanel::SetLevel(level, level);
  }
  // An inactive panel whose event lists switch two markers, as the scene data does.
  GameObject* Panel(int position) {
    // The position is spliced into the JSON as a bare number. The panel is spawned inactive so
    // that its enable step waits until the test calls SetActive, after ads and preferences are in
    // place.
    auto objects = SceneLoader::Spawn(tl::test::ParseJson(R"([
      {"name": "Opened", "active": false}, {"name": "Closed", "active": false},
      {"name": "Panel", "active": false, "components": [{"type": "MRECs_AdsPanel", "MRECs_Position": )" +
                                                          std::to_string(position) + R"(,
        "onEnableEvent": [{"target": "Opened", "component": "GameObject", "op": "SetActive", "arg": true}],
        "onDisableEvent": [{"target": "Closed", "component": "GameObject", "op": "SetActive", "arg": true}]}]}
    ])"),
                                      "panel");
    // Spawn returns the objects in the order of the JSON array, so index 2 is "Panel", after the
    // two markers.
    return objects.at(2);
  }
};

// The parameter is true when level 1 is saved and false when the key is left unset; both must take
// the same path.
struct FirstLevelPanelTest : AdPanelsTest, ::testing::WithParamInterface<bool> {};

// With no level saved, or level 1 saved.
TEST_P(FirstLevelPanelTest, StartsTheRaceAndClosesItself) {
  if (GetParam()) Preferences::SetInt("Level", 1);
  StartAdsLoaded();
  GameObject* panel = Panel(3);
  // Counted after start-up, because setting up the formats already requests one MREC. Only loads
  // caused by the panel should count below.
  const size_t mrecLoads = Calls("LoadMRec");
  // Everything happens inside this one call: the enable list runs, the race starts, and the panel
  // deactivates itself, which runs the disable list. The checks therefore need no frames in
  // between.
  panel->SetActive(true);
  EXPECT_EQ(racesStarted, 1);
  EXPECT_FALSE(panel->activeSelf());
  EXPECT_TRUE(GameObject::Find("Opened")->activeSelf());
  EXPECT_TRUE(GameObject::Find("Closed")->activeSelf());
  EXPECT_EQ(Calls("ShowMRec"), 0u);
  EXPECT_EQ(Calls("HideMRec"), 1u);  // through the disable step
  EXPECT_EQ(Calls("LoadMRec"), mrecLoads + 1);
}

INSTANTIATE_TEST_SUITE_P(AdPanels, FirstLevelPanelTest, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "LevelOneSaved" : "NoLevelSaved");
});

TEST_F(AdPanelsTest, FromTheSecondLevelTheMrecShowsWhileThePanelIsOpen) {
  // Level 2 is the lowest value at which the panel stays open and shows the MREC instead of
  // starting the race.
  Preferences::SetInt("Level", 2);
  StartAdsLoaded();
  GameObject* panel = Panel(3);
  panel->SetActive(true);
  EXPECT_EQ(racesStarted, 0);
  auto view = net->View(AdFormat::MRec, "mrec-unit");
  EXPECT_TRUE(view.visible);
  // MRECs_Position 3 arrives at the network as Centred.
  EXPECT_EQ(view.position, ads::AdPosition::Centred);
  const size_t mrecLoads = Calls("LoadMRec");
  panel->SetActive(false);
  // The view is fetched again here, since the one above was taken while the panel was open.
  EXPECT_FALSE(net->View(AdFormat::MRec, "mrec-unit").visible);
  EXPECT_EQ(Calls("LoadMRec"), mrecLoads + 1);
  EXPECT_TRUE(GameObject::Find("Closed")->activeSelf());
}

TEST_F(AdPanelsTest, WithAdsOffThePanelMovesTheMrecButNothingShows) {
  Preferences::SetInt("Level", 4);
  StartAdsLoaded();
  // Switched off only after the MREC has loaded, so its staying hidden is due to the switch and
  // not to a missing ad.
  GameConstants::canShowAds = false;
  Panel(6)->SetActive(true);
  auto view = net->View(AdFormat::MRec, "mrec-unit");
  EXPECT_FALSE(view.visible);
  EXPECT_EQ(view.position, ads::AdPosition::BottomLeft);
}

TEST_F(AdPanelsTest, WithoutAnAdManagerThePanelStillRunsItsListsAndStartsTheRace) {
  // StartAds is not called, so no ad manager exists. No level is saved either, which puts the
  // panel on the path that starts the race.
  GameObject* panel = Panel(3);
  panel->SetActive(true);
  EXPECT_EQ(racesStarted, 1);
  EXPECT_TRUE(GameObject::Find("Opened")->activeSelf());
  EXPECT_TRUE(GameObject::Find("Closed")->activeSelf());
}

TEST_F(AdPanelsTest, NosAndAdButtonsFollowReachabilityAdsAndNosLeft) {
  auto cars = std::make_shared<ScriptableCar>();
  cars->car.resize(2);
  // Car 1 is selected and is the only one given the counts below, so a panel that read car 0 would
  // miss them.
  GameConstants::selectedCarIndex = 1;
  level->cars = cars;
  GameObject* host = GameObject::Create("Buttons");
  auto& panel = *host->AddComponent<OnEnable_OnDisable>();
  GameObject* nos = GameObject::Create("NosButton");
  GameObject* adsButton = GameObject::Create("AdsButton");
  struct Case {
    bool online, adsOn;
    int nosLeft;
    bool nosShown, adsShown;
  } cases[] = {
      {false, true, 0, false, false}, {false, true, 2, true, false},  {false, true, 1, true, false},
      {true, true, 0, true, true},    {true, false, 0, false, false}, {true, false, 3, true, false},
  };
  // The same two buttons serve every case, so each call has to hide as well as show. With no NOS
  // left, both appear when online with ads on (case 4), and both must go again once ads are off
  // (case 5). With NOS left, the NOS button shows even offline.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "online " << c.online << ", ads " << c.adsOn << ", nos " << c.nosLeft);
    Application::SetReachability(c.online ? Reachability::Mobile : Reachability::Offline);
    GameConstants::canShowAds = c.adsOn;
    cars->car.at(1).remainingNosCount = c.nosLeft;
    panel.SetNosButton(nos);
    panel.SetAdsButton(adsButton);
    EXPECT_EQ(nos->activeSelf(), c.nosShown);
    EXPECT_EQ(adsButton->activeSelf(), c.adsShown);
  }
}

TEST_F(AdPanelsTest, LoadNextSceneStopsTweensThenLoadsInTheBackground) {
  Assets::SetRoot(TL_TEST_CONTENT_DIR);
  float value = 0;
  bool completed = false;
  // No frame is ticked before the scene is requested, so this tween is still active at that point.
  // It writes to locals of this test and must be gone before they are.
  Tween::Float([&] { return value; }, [&](float v) { value = v; }, 1, 5).OnComplete([&] {
    completed = true;
  });
  GameObject* panel = Panel(3);
  panel->GetComponent<MRECs_AdsPanel>()->LoadNextScene("Garage");
  EXPECT_EQ(Tween::ActiveCount(), 0);  // stopped, not completed
  EXPECT_FALSE(completed);
  // The call only queues the load; the active scene changes during the frames that follow.
  EXPECT_TRUE(SceneManager::loadPending());
  Run(0.1);
  EXPECT_EQ(SceneManager::activeSceneName(), "Garage");
}

TEST_F(AdPanelsTest, OnEnableOnDisableRunsItsListsFromSceneData) {
  // Hud targets itself in its enable list, and the argument "Ad" is an object's name that has to
  // be resolved to the object before SetAdsButton gets it.
  auto objects = SceneLoader::Spawn(tl::test::ParseJson(R"([
    {"name": "Nos", "active": true}, {"name": "Ad", "active": true},
    {"name": "Hud", "active": false, "components": [{"type": "OnEnable_OnDisable",
      "onEnable": [{"target": "Hud", "component": "OnEnable_OnDisable", "op": "SetAdsButton", "arg": "Ad"}],
      "onDisable": [{"target": "Nos", "component": "GameObject", "op": "SetActive", "arg": false}]}]}
  ])"),
                                    "hud");
  // Being offline makes SetAdsButton hide its button. Ad starts active, so the change can only
  // come from the enable list.
  Application::SetReachability(Reachability::Offline);
  objects.at(2)->SetActive(true);
  EXPECT_FALSE(objects.at(1)->activeSelf());
  // Nos is still active here, which shows that the disable list did not run on enable.
  EXPECT_TRUE(objects.at(0)->activeSelf());
  objects.at(2)->SetActive(false);
  EXPECT_FALSE(objects.at(0)->activeSelf());
}

}  // namespace
}  // namespace tl::test
