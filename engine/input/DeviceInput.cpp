#include "engine/input/DeviceInput.h"

#include <algorithm>

#include "engine/time/Time.h"

namespace tl {

void DeviceInput::Poll(InputFrame& f) {
  const auto k = [this](Key key) { return keys[size_t(key)]; };
  const bool keyHold = k(Key::UpArrow) || k(Key::Space) || padHold;
  const bool touch = mouseDown || fingerDown;
  f = state;  // scripted steps first; devices add to them
  f.pointerDown = state.pointerDown || touch || keyHold;
  if (touch) {
    f.pointerPosition = pointer;
  } else if (keyHold && !state.pointerDown) {
    f.pointerPosition = {-1e4f, -1e4f};  // off every button
  } else if (!state.pointerDown) {
    f.pointerPosition = pointer;
  }
  float x = state.mouseX;
  // Movement per second seen as a 60 Hz frame sees it: the same flick steers the same at any
  // frame rate, and a slow drag is not lost in many tiny frames.
  const float frame = Time::unscaledDeltaTime();
  const float perAxisFrame = frame > 0 ? Input::kAxisFrameSeconds / frame : 1.0f;
  if (touch) x += pointerDeltaX / std::max(pixelsPerReference, 1e-3f) * kDragPerRef * perAxisFrame;
  if (k(Key::LeftArrow)) x -= kKeySteer;
  if (k(Key::RightArrow)) x += kKeySteer;
  x += padSteer * kPadSteer;
  f.mouseX = x;
  for (size_t i = 0; i < keys.size(); ++i) f.keys[i] = state.keys[i] || keys[i] || tapped[i];
  if (padNos) f.keys[size_t(Key::N)] = true;
  if (padBack) f.keys[size_t(Key::Escape)] = true;
  pointerDeltaX = 0;
  tapped = {};
}

}  // namespace tl
