// The device source's mapping from mouse, fingers, keys and gamepad to the game's input.
#include "engine/input/DeviceInput.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/frame/Engine.h"

namespace tl::test {
namespace {

InputFrame PollDevice(DeviceInput& d) {
  InputFrame f;
  d.Poll(f);
  return f;
}

TEST(DeviceInput, HoldsComeFromFingerMouseKeysAndTriggerAndOnlyPointersLandOnButtons) {
  struct HoldCase {
    const char* what;
    void (*press)(DeviceInput&);
    bool atPointer;  // the press is where the pointer is (it may hit a button)
  } holdCases[] = {
      {"mouse", [](DeviceInput& d) { d.mouseDown = true; }, true},
      {"finger", [](DeviceInput& d) { d.fingerDown = true; }, true},
      {"up arrow", [](DeviceInput& d) { d.keys[size_t(Key::UpArrow)] = true; }, false},
      {"space", [](DeviceInput& d) { d.keys[size_t(Key::Space)] = true; }, false},
      {"right trigger", [](DeviceInput& d) { d.padHold = true; }, false},
  };
  for (const HoldCase& c : holdCases) {
    DeviceInput d;
    d.pointer = {100, 200};
    EXPECT_FALSE(PollDevice(d).pointerDown) << c.what;
    EXPECT_EQ(PollDevice(d).pointerPosition, glm::vec2(100, 200)) << c.what;  // hovering
    c.press(d);
    const InputFrame f = PollDevice(d);
    EXPECT_TRUE(f.pointerDown) << c.what;
    EXPECT_EQ(f.pointerPosition == glm::vec2(100, 200), c.atPointer) << c.what;
  }
}

TEST(DeviceInput, SteeringFromArrowsDragAndStickAddsUpAndDragIsUsedOnce) {
  DeviceInput d;
  d.keys[size_t(Key::LeftArrow)] = true;
  EXPECT_FLOAT_EQ(PollDevice(d).mouseX, -DeviceInput::kKeySteer);
  d.keys[size_t(Key::RightArrow)] = true;
  EXPECT_FLOAT_EQ(PollDevice(d).mouseX, 0);  // both arrows cancel
  d.keys = {};

  // A drag counts in canvas reference pixels, so a small window steers like a big one.
  d.pixelsPerReference = 0.5f;
  d.mouseDown = true;
  d.pointerDeltaX = 10;  // 20 reference pixels
  EXPECT_FLOAT_EQ(PollDevice(d).mouseX, 20 * DeviceInput::kDragPerRef);
  EXPECT_FLOAT_EQ(PollDevice(d).mouseX, 0);  // no new movement
  d.mouseDown = false;
  d.pointerDeltaX = 10;  // moving without a press is no drag
  EXPECT_FLOAT_EQ(PollDevice(d).mouseX, 0);

  d.padSteer = -1;
  EXPECT_FLOAT_EQ(PollDevice(d).mouseX, -DeviceInput::kPadSteer);
}

// A steady drag at several frame rates, through the frame loop: "Mouse X" reads the same
// at every rate, and at 60 Hz it is the frame's own movement, as it always was.
TEST(DeviceInput, ADragSteersByItsSpeedAtAnyFrameRate) {
  constexpr float kPixelsPerSecond = 120;  // drawable pixels, 2 per 60 Hz frame
  auto dragged = [&](double frameSeconds) {
    Engine::Reset();
    auto d = std::make_shared<DeviceInput>();
    Input::SetSource(d);
    d->pixelsPerReference = 0.5f;
    d->mouseDown = true;
    float last = 0;
    for (int i = 0; i < 10; ++i) {
      d->pointerDeltaX = kPixelsPerSecond * float(frameSeconds);
      Engine::Tick(frameSeconds);
      last = Input::Axis("Mouse X");
    }
    Engine::Reset();
    return last;
  };
  const float at60 = dragged(1.0 / 60);
  EXPECT_EQ(at60, 2 / 0.5f * DeviceInput::kDragPerRef) << "60 Hz plays exactly as before";
  for (double fps : {30.0, 144.0, 195.0, 520.0}) EXPECT_NEAR(dragged(1 / fps), at60, 1e-4f) << fps << " fps";
}

TEST(DeviceInput, AKeyTappedBetweenTwoPollsIsHeldForOneFrame) {
  DeviceInput d;
  d.tapped[size_t(Key::Escape)] = true;  // down and up again before the frame
  EXPECT_TRUE(PollDevice(d).keys[size_t(Key::Escape)]);
  EXPECT_FALSE(PollDevice(d).keys[size_t(Key::Escape)]);
  d.keys[size_t(Key::Escape)] = true;  // held across polls: down every frame, pressed once
  EXPECT_TRUE(PollDevice(d).keys[size_t(Key::Escape)]);
  EXPECT_TRUE(PollDevice(d).keys[size_t(Key::Escape)]);
}

TEST(DeviceInput, PadButtonsAreKeysAndScriptedStepsApplyOnTop) {
  DeviceInput d;
  d.padNos = true;
  d.padBack = true;
  InputFrame f = PollDevice(d);
  EXPECT_TRUE(f.keys[size_t(Key::N)]);
  EXPECT_TRUE(f.keys[size_t(Key::Escape)]);

  DeviceInput s;
  s.pointer = {5, 5};
  s.state.pointerDown = true;
  s.state.pointerPosition = {300, 400};
  s.state.mouseX = 0.1f;
  s.state.keys[size_t(Key::Return)] = true;
  s.keys[size_t(Key::RightArrow)] = true;
  f = PollDevice(s);
  EXPECT_TRUE(f.pointerDown);
  EXPECT_EQ(f.pointerPosition, glm::vec2(300, 400));  // the script's press, where it put it
  EXPECT_FLOAT_EQ(f.mouseX, 0.1f + DeviceInput::kKeySteer);
  EXPECT_TRUE(f.keys[size_t(Key::Return)]);
  EXPECT_TRUE(f.keys[size_t(Key::RightArrow)]);
}

}  // namespace
}  // namespace tl::test
