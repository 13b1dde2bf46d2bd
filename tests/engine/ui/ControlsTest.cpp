// Filled images, sliders and 3D labels.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/camera/Camera.h"
#include "engine/frame/Engine.h"
#include "engine/input/Input.h"
#include "engine/log/Log.h"
#include "engine/objects/GameObject.h"
#include "engine/scenes/Reflect.h"
#include "engine/scenes/SceneLoader.h"
#include "engine/ui/TextLabel3D.h"
#include "engine/ui/UI.h"
#include "tests/support/Json.h"

namespace tl::test {

namespace {

struct ControlsTest : ::testing::Test {
  // The types are registered before a test spawns anything, since the JSON names components by
  // type. The fixed screen size lets the label test expect exact pixels.
  void SetUp() override {
    Log::SetEcho(false);
    Engine::Reset();
    RegisterUiTypes();
    RegisterCameraTypes();
    Screen::width = 1080;
    Screen::height = 1920;
  }
  void TearDown() override { Engine::Reset(); }
};

// The amount must read back within 0 to 1 whether it came from JSON (2.5 gives 1) or from
// SetFillAmount (-0.5 gives 0). NAN has its own row because comparisons with it are false, so a
// clamp built on them may let it through.
TEST_F(ControlsTest, ImageFillIsClampedFromCodeAndSceneData) {
  auto objs = SceneLoader::Spawn(tl::test::ParseJson(R"([
    {"name": "Bar", "components": [{"type": "Image", "imageType": "filled", "fillAmount": 2.5}]}])"),
                                 "fill");
  Image* bar = objs[0]->GetComponent<Image>();
  EXPECT_EQ(bar->type, Image::Type::Filled);
  EXPECT_FLOAT_EQ(bar->fillAmount(), 1);

  struct Case {
    float set, read;
  } cases[] = {{0.3f, 0.3f}, {-0.5f, 0}, {1.7f, 1}, {0, 0}, {1, 1}, {NAN, 0}, {INFINITY, 1}};
  for (auto c : cases) {
    bar->SetFillAmount(c.set);
    EXPECT_FLOAT_EQ(bar->fillAmount(), c.read) << c.set;
  }
}

TEST_F(ControlsTest, SliderClampsValueAndStretchesItsFill) {
  auto objs = SceneLoader::Spawn(tl::test::ParseJson(R"([
    {"name": "Progress", "components": [{"type": "RectLayout"},
       {"type": "Slider", "maxValue": 10, "value": 4, "fillRect": "Progress/Fill"}],
     "children": [{"name": "Fill", "components": [{"type": "RectLayout", "anchorMin": [0, 0], "anchorMax": [1, 1]}]}]}])"),
                                 "slider");
  Slider* s = objs[0]->GetComponent<Slider>();
  RectLayout* fill = GameObject::Find("Progress/Fill")->GetComponent<RectLayout>();
  int changes = 0;
  s->onValueChanged.AddListener([&] { ++changes; });
  EXPECT_FLOAT_EQ(s->value(), 4);
  EXPECT_FLOAT_EQ(fill->anchorMax.x, 0.4f);  // shown from the start

  struct Case {
    float set, read;
  } cases[] = {{15, 10}, {-1, 0}, {7.5f, 7.5f}, {NAN, 0}};
  for (auto c : cases) {
    s->SetValue(c.set);
    EXPECT_FLOAT_EQ(s->value(), c.read) << c.set;
    // The fill's right edge follows the share of the range: 7.5 of 0 to 10 puts anchorMax.x at
    // 0.75, while the left edge stays at 0.
    EXPECT_FLOAT_EQ(fill->anchorMax.x, c.read / 10) << c.set;
    EXPECT_FLOAT_EQ(fill->anchorMin.x, 0);
  }
  // The value runs 4, 10, 0, 7.5, 0, so each of the four calls really moved it.
  EXPECT_EQ(changes, 4);
  s->SetValue(0);
  EXPECT_EQ(changes, 4);  // no change, no event

  // Moving a bound clamps the value again: the race sets the path length as the maximum.
  s->SetValue(8);
  s->SetMaxValue(5);
  EXPECT_FLOAT_EQ(s->value(), 5);
  EXPECT_FLOAT_EQ(s->normalizedValue(), 1);
  s->SetMaxValue(1200);
  EXPECT_FLOAT_EQ(s->value(), 5);  // clamped for good, not remembered
  s->SetMinValue(10);
  EXPECT_FLOAT_EQ(s->value(), 10);

  s->wholeNumbers = true;
  // Already inside 10 to 1200, so only rounding acts: to the nearest whole, 13, not down to 12.
  s->SetValue(12.6f);
  EXPECT_FLOAT_EQ(s->value(), 13);

  // Bounds the wrong way round or equal do not break it.
  s->SetMinValue(20);
  s->SetMaxValue(10);
  // The minimum wins when the bounds cross: 30 against minimum 20 and maximum 10 gives 20.
  s->SetValue(30);
  EXPECT_FLOAT_EQ(s->value(), 20);
  s->SetMaxValue(20);
  // An empty range would mean dividing 0 by 0, so the share is fixed at 0.
  EXPECT_FLOAT_EQ(s->normalizedValue(), 0);

  // Right-to-left fills from the right.
  s->SetMinValue(0);
  s->SetMaxValue(10);
  s->direction = Slider::Direction::RightToLeft;
  // Must be off before the next call, or 2.5 would be rounded.
  s->wholeNumbers = false;
  s->SetValue(2.5f);
  // A quarter full leaves three quarters open on the left: 1 - 0.25 = 0.75.
  EXPECT_FLOAT_EQ(fill->anchorMin.x, 0.75f);
  EXPECT_FLOAT_EQ(fill->anchorMax.x, 1);
}

// No setter is called here: 9 against a range of 2 to 3 must already read 3 when Spawn returns.
TEST_F(ControlsTest, SliderValueFromSceneIsClampedOnWake) {
  auto objs = SceneLoader::Spawn(tl::test::ParseJson(R"([
    {"name": "S", "components": [{"type": "Slider", "minValue": 2, "maxValue": 3, "value": 9}]}])"),
                                 "slider");
  EXPECT_FLOAT_EQ(objs[0]->GetComponent<Slider>()->value(), 3);
}

TEST_F(ControlsTest, TextAndLabelFieldsFromSceneData) {
  auto objs = SceneLoader::Spawn(tl::test::ParseJson(R"([
    {"name": "Cam", "tag": "MainCamera", "position": [0, 0, -10], "components": [{"type": "Camera"}]},
    {"name": "Level", "components": [{"type": "Text", "text": "Level 1", "fontSize": 60, "alignment": "middleCenter", "color": "#ff0000"}]},
    {"name": "Place", "position": [0, 0, 10], "components": [{"type": "TextLabel3D", "text": "2nd"}]}])"),
                                 "labels");
  Text* level = objs[1]->GetComponent<Text>();
  EXPECT_EQ(level->text, "Level 1");
  EXPECT_EQ(level->fontSize, 60);
  EXPECT_EQ(level->alignment, TextAlign::MiddleCenter);
  EXPECT_EQ(level->color, glm::vec4(1, 0, 0, 1));
  EXPECT_FALSE(level->raycastTarget);

  TextLabel3D* place = objs[2]->GetComponent<TextLabel3D>();
  glm::vec3 screen;
  ASSERT_TRUE(place->ScreenPosition(screen));
  // Camera and label both sit at x 0, y 0, so the label lands at half of 1080 and half of 1920.
  // The z result is the distance in front of the camera, from -10 to 10.
  EXPECT_NEAR(screen.x, 540, 1e-2f);
  EXPECT_NEAR(screen.y, 960, 1e-2f);
  EXPECT_NEAR(screen.z, 20, 1e-4f);
  objs[2]->transform().SetPosition({0, 0, -20});  // behind the camera
  EXPECT_FALSE(place->ScreenPosition(screen));
}

}  // namespace
}  // namespace tl::test
