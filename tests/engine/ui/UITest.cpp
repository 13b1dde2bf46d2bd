// Canvas layout and pointer routing to buttons.
#include <gtest/gtest.h>

#include "engine/frame/Engine.h"
#include "engine/input/Input.h"
#include "engine/log/Log.h"
#include "engine/objects/GameObject.h"
#include "engine/scenes/Reflect.h"
#include "engine/scenes/SceneLoader.h"
#include "engine/ui/UI.h"
#include "tests/support/Json.h"

namespace tl::test {

namespace {

constexpr double kFrame = 1.0 / 60;

// Records whether the race saw the screen held, the way a game Update reads it.
struct HoldProbe : Component {
  int heldFrames = 0;
  void Update() override {
    if (Input::PointerHeld()) ++heldFrames;
  }
};

// A HUD: the NOS button (with an icon child and a label over it) at the bottom
// right, a locked button, and a pause panel that covers the top half.
const char* kHud = R"([
  {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
    {"name": "HUD", "components": [{"type": "RectLayout", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}],
     "children": [
      {"name": "NosButton", "position": [-150, 150, 0],
       "components": [{"type": "RectLayout", "anchorMin": [1, 0], "anchorMax": [1, 0], "sizeDelta": [200, 200]},
                      {"type": "Image"}, {"type": "Button"}],
       "children": [
         {"name": "Icon", "components": [{"type": "RectLayout", "sizeDelta": [80, 80]}, {"type": "Image"}]}]},
      {"name": "Label", "position": [-150, 150, 0],
       "components": [{"type": "RectLayout", "anchorMin": [1, 0], "anchorMax": [1, 0], "sizeDelta": [300, 60]},
                      {"type": "Text", "text": "NOS"}]},
      {"name": "Locked", "position": [150, 150, 0],
       "components": [{"type": "RectLayout", "anchorMin": [0, 0], "anchorMax": [0, 0], "sizeDelta": [200, 200]},
                      {"type": "Image"}, {"type": "Button", "interactable": false}]},
      {"name": "TopButton", "position": [0, -200, 0],
       "components": [{"type": "RectLayout", "anchorMin": [0.5, 1], "anchorMax": [0.5, 1], "sizeDelta": [300, 100]},
                      {"type": "Image"}, {"type": "Button",
                        "onClick": [{"target": "Canvas/HUD/NosButton", "component": "GameObject", "op": "SetActive", "arg": false}]}]}
    ]},
    {"name": "PausePanel", "active": false,
     "components": [{"type": "RectLayout", "anchorMin": [0, 0.5], "anchorMax": [1, 1], "sizeDelta": [0, 0]}, {"type": "Image"}]}
  ]},
  {"name": "Probe"}
])";

struct UiTest : ::testing::Test {
  void SetUp() override {
    Log::SetEcho(false);
    Log::ClearRecent();
    Engine::Reset();
    RegisterUiTypes();
    Register<HoldProbe>("HoldProbe");
    Screen::width = 1080;
    Screen::height = 1920;
    objects = SceneLoader::Spawn(tl::test::ParseJson(kHud), "hud");
    probe = GameObject::Find("Probe")->AddComponent<HoldProbe>();
    nos = GameObject::Find("Canvas/HUD/NosButton")->GetComponent<Button>();
    nos->onClick.AddListener([this] { ++nosClicks; });
  }
  void TearDown() override { Engine::Reset(); }
  void Pointer(bool down, glm::vec2 at) {
    Input::scripted()->state.pointerDown = down;
    Input::scripted()->state.pointerPosition = at;
    Engine::Tick(kFrame);
  }
  // Press at a point, hold for a few frames, release at another point.
  void Tap(glm::vec2 at, glm::vec2 releaseAt) {
    Pointer(true, at);
    Pointer(true, at);
    Pointer(false, releaseAt);
  }
  void Tap(glm::vec2 at) { Tap(at, at); }

  std::vector<GameObject*> objects;
  HoldProbe* probe = nullptr;
  Button* nos = nullptr;
  int nosClicks = 0;
};

TEST_F(UiTest, LayoutFollowsAnchorsPivotPositionAndScreenScale) {
  glm::vec2 mn, mx;
  ASSERT_TRUE(UI::ScreenRect(*GameObject::Find("Canvas/HUD/NosButton"), mn, mx));
  EXPECT_EQ(mn, glm::vec2(830, 50));
  EXPECT_EQ(mx, glm::vec2(1030, 250));
  ASSERT_TRUE(UI::ScreenRect(*GameObject::Find("Canvas/HUD/NosButton/Icon"), mn, mx));
  EXPECT_EQ(mn, glm::vec2(890, 110));
  EXPECT_FALSE(UI::ScreenRect(*GameObject::Find("Probe"), mn, mx));  // not on a canvas

  // Half the pixels: everything halves. Width-only window change: blended scale.
  struct Case {
    int w, h;
    float scale;
  } cases[] = {{1080, 1920, 1}, {540, 960, 0.5f}, {2160, 3840, 2}, {1080, 960, std::sqrt(0.5f)}};
  Canvas* canvas = GameObject::Find("Canvas")->GetComponent<Canvas>();
  for (auto c : cases) {
    Screen::width = c.w;
    Screen::height = c.h;
    EXPECT_NEAR(canvas->scaleFactor(), c.scale, 1e-5f) << c.w << "x" << c.h;
    ASSERT_TRUE(UI::ScreenRect(*GameObject::Find("Canvas/HUD/NosButton"), mn, mx));
    // Anchored to the bottom-right corner: the same reference offset from it at any size.
    EXPECT_NEAR(mx.x, float(c.w) - 50 * c.scale, 1e-2f);
    EXPECT_NEAR(mx.y - mn.y, 200 * c.scale, 1e-2f);
  }
  Screen::width = 1080;
  Screen::height = 1920;

  // Local scale of a parent scales its children around the parent's pivot.
  GameObject::Find("Canvas/HUD/NosButton")->transform().SetLocalScale({0.5f, 0.5f, 1});
  ASSERT_TRUE(UI::ScreenRect(*GameObject::Find("Canvas/HUD/NosButton/Icon"), mn, mx));
  EXPECT_EQ(mn, glm::vec2(910, 130));
  EXPECT_EQ(mx, glm::vec2(950, 170));
}

// Expand fits the whole reference rectangle on any screen: the canvas grows on the long side.
TEST_F(UiTest, ExpandKeepsTheReferenceRectangleWholeOnEveryShape) {
  Canvas* canvas = GameObject::Find("Canvas")->GetComponent<Canvas>();
  canvas->screenMatchMode = Canvas::ScaleMode::Expand;
  struct Case {
    int w, h;
    glm::vec2 size;
  } cases[] = {{1080, 1920, {1080, 1920}},
               {1080, 2520, {1080, 2520}},
               {1536, 2048, {1440, 1920}},
               {800, 500, {3072, 1920}}};
  for (auto c : cases) {
    Screen::width = c.w;
    Screen::height = c.h;
    EXPECT_NEAR(canvas->size().x, c.size.x, 0.01f) << c.w << "x" << c.h;
    EXPECT_NEAR(canvas->size().y, c.size.y, 0.01f) << c.w << "x" << c.h;
  }
  Screen::width = 1080;
  Screen::height = 1920;
}

// A banner of 150 pixels at the bottom and a notch of 60 at the top: the HUD's corner button
// rises clear of the banner and its top button drops below the notch; the panel behind keeps
// the whole screen.
TEST_F(UiTest, SafeAreaKeepsChildrenClearOfTheInsetsButNotItsOwnPicture) {
  GameObject* hud = GameObject::Find("Canvas/HUD");
  hud->AddComponent<SafeArea>();
  hud->AddComponent<Image>();
  glm::vec2 mn, mx;
  UI::SetInsets({0, 0, 150, 60});
  ASSERT_TRUE(UI::ScreenRect(*GameObject::Find("Canvas/HUD/NosButton"), mn, mx));
  EXPECT_EQ(mn, glm::vec2(830, 200));
  ASSERT_TRUE(UI::ScreenRect(*GameObject::Find("Canvas/HUD/TopButton"), mn, mx));
  EXPECT_EQ(mx.y, 1920 - 60 - 150);
  ASSERT_TRUE(UI::ScreenRect(*hud, mn, mx));
  EXPECT_EQ(mn, glm::vec2(0, 0));
  EXPECT_EQ(mx, glm::vec2(1080, 1920));
  // A press where the banner would be misses the risen button.
  Tap({930, 100}, {930, 100});
  EXPECT_EQ(nosClicks, 0);
  Tap({930, 300}, {930, 300});
  EXPECT_EQ(nosClicks, 1);
  UI::SetInsets({});
  ASSERT_TRUE(UI::ScreenRect(*GameObject::Find("Canvas/HUD/NosButton"), mn, mx));
  EXPECT_EQ(mn, glm::vec2(830, 50));
}

TEST_F(UiTest, PressOnInteractableButtonIsClaimedAndReleaseClicks) {
  Pointer(true, {930, 150});
  EXPECT_FALSE(Input::PointerHeld());  // claimed in the press frame already
  EXPECT_EQ(UI::pressedButton(), nos);
  EXPECT_EQ(nosClicks, 0);  // a click is press and release
  Pointer(true, {930, 150});
  Pointer(false, {930, 150});
  EXPECT_EQ(nosClicks, 1);
  EXPECT_EQ(probe->heldFrames, 0);  // the race never saw the screen held

  // The next press elsewhere is the race's again.
  Pointer(true, {540, 900});
  EXPECT_TRUE(Input::PointerHeld());
  Pointer(false, {540, 900});
  EXPECT_EQ(probe->heldFrames, 1);
  EXPECT_EQ(nosClicks, 1);
}

namespace {

struct ClickCase {
  const char* name;  // what the finger does
  glm::vec2 press, release;
  int clicks;
  bool raceSawHold;
};

std::ostream& operator<<(std::ostream& out, const ClickCase& c) { return out << c.name; }

struct ClickRoutingTest : UiTest, ::testing::WithParamInterface<ClickCase> {};

}  // namespace

TEST_P(ClickRoutingTest, ClicksOnlyAButtonPressedAndReleasedOnIt) {
  const ClickCase& c = GetParam();
  Tap(c.press, c.release);
  EXPECT_EQ(nosClicks, c.clicks);
  EXPECT_EQ(probe->heldFrames > 0, c.raceSawHold);
}

INSTANTIATE_TEST_SUITE_P(
    Ui, ClickRoutingTest,
    ::testing::Values(ClickCase{"OnTheIconInsideTheButton", {930, 150}, {930, 150}, 1, false},
                      ClickCase{"ThroughALabelThatTakesNoPresses", {930, 170}, {930, 170}, 1, false},
                      ClickCase{"ReleasedOffTheButton", {930, 150}, {500, 900}, 0, false},
                      ClickCase{"PressedOffReleasedOn", {500, 900}, {930, 150}, 0, true},
                      ClickCase{"OnAButtonNotInteractable", {150, 150}, {150, 150}, 0, true},
                      ClickCase{"OnEmptyScreen", {540, 960}, {540, 960}, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UiTest, TopMostTargetWins) {
  GameObject* panel = &GameObject::Find("Canvas")->transform().Find("PausePanel")->gameObject();
  GameObject* top = GameObject::Find("Canvas/HUD/TopButton");
  EXPECT_EQ(UI::ButtonAt({540, 1720}), top->GetComponent<Button>());

  // The pause panel is a later sibling: it covers the top button and swallows the press.
  panel->SetActive(true);
  EXPECT_EQ(UI::TargetAt({540, 1720}), panel);
  EXPECT_EQ(UI::ButtonAt({540, 1720}), nullptr);
  Tap({540, 1720});
  EXPECT_TRUE(GameObject::Find("Canvas/HUD/NosButton"));  // the top button's call did not run
  EXPECT_TRUE(UI::ButtonAt({930, 150}) == nos);           // the bottom half is still open

  // A canvas with a higher sorting order is drawn over the first one.
  auto overlay = SceneLoader::Spawn(tl::test::ParseJson(R"([
    {"name": "Overlay", "components": [{"type": "Canvas", "sortingOrder": 5}], "children": [
      {"name": "Cover", "components": [{"type": "RectLayout", "anchorMin": [0, 0], "anchorMax": [1, 0.5], "sizeDelta": [0, 0]},
                                        {"type": "Image"}, {"type": "Button"}]}]}])"),
                                    "overlay");
  EXPECT_EQ(UI::ButtonAt({930, 150}), GameObject::Find("Overlay/Cover")->GetComponent<Button>());
  overlay[0]->GetComponent<Canvas>()->sortingOrder = -1;
  EXPECT_EQ(UI::ButtonAt({930, 150}), nos);

  // Bound calls from scene data run on click.
  panel->SetActive(false);
  Tap({540, 1720});
  EXPECT_FALSE(GameObject::Find("Canvas/HUD/NosButton"));
}

TEST_F(UiTest, ButtonHiddenOrLockedMidPressDoesNotClick) {
  Pointer(true, {930, 150});
  nos->interactable = false;
  Pointer(false, {930, 150});
  EXPECT_EQ(nosClicks, 0);
  nos->interactable = true;
  Pointer(true, {930, 150});
  Destroy(&nos->gameObject());
  Pointer(true, {930, 150});
  Pointer(false, {930, 150});
  EXPECT_EQ(nosClicks, 0);
}

TEST_F(UiTest, ClickButtonByPath) {
  EXPECT_TRUE(UI::ClickButton("Canvas/HUD/NosButton"));
  EXPECT_EQ(nosClicks, 1);
  nos->SetEnabled(false);
  EXPECT_FALSE(UI::ClickButton("Canvas/HUD/NosButton"));
  EXPECT_EQ(nosClicks, 1);
}

namespace {

struct UnclickablePath {
  const char* name;
  const char* path;
  const char* logged;
};

std::ostream& operator<<(std::ostream& out, const UnclickablePath& c) { return out << c.path; }

struct ClickByPathErrorTest : UiTest, ::testing::WithParamInterface<UnclickablePath> {};

}  // namespace

TEST_P(ClickByPathErrorTest, IsAnErrorNamingThePath) {
  const UnclickablePath& c = GetParam();
  Log::ClearRecent();
  EXPECT_FALSE(UI::ClickButton(c.path));
  ASSERT_FALSE(Log::Recent().empty());
  EXPECT_EQ(Log::Recent().back().level, LogLevel::Error);
  EXPECT_NE(Log::Recent().back().text.find(c.logged), std::string::npos) << Log::Recent().back().text;
  EXPECT_NE(Log::Recent().back().text.find(c.path), std::string::npos);
  EXPECT_EQ(nosClicks, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Ui, ClickByPathErrorTest,
    ::testing::Values(UnclickablePath{"Missing", "Canvas/HUD/Missing", "no active object"},
                      UnclickablePath{"Hidden", "Canvas/PausePanel", "no active object"},
                      UnclickablePath{"NoButton", "Canvas/HUD/Label", "has no enabled Button"},
                      UnclickablePath{"Locked", "Canvas/HUD/Locked", "not interactable"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tl::test
