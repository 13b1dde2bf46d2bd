#pragma once
// The device source of the windowed front-end: what the mouse, fingers, keyboard and
// gamepad did, turned into the game's input once per frame. A window's event pump
// writes the device state; scripted steps still apply on top (its `state`), so a
// script can drive a windowed run too.
#include <glm/glm.hpp>

#include <array>

#include "engine/input/Input.h"

namespace tl {

class DeviceInput final : public ScriptedInput {
 public:
  static constexpr float kKeySteer = 0.25f;     // "Mouse X" while an arrow is held: past the 0.2 dead zone
  static constexpr float kDragPerRef = 0.025f;  // "Mouse X" per reference pixel in a 60 Hz frame
  static constexpr float kPadSteer = 0.3f;      // "Mouse X" at full stick

  /// Up or Space, a held finger or mouse button, or the right trigger hold the screen; a
  /// held key or trigger alone never lands on a button. Left and Right steer at kKeySteer;
  /// a drag or the left stick steers as a finger would, the drag by its speed (the movement
  /// since the last poll over this frame's unscaled time, per Input::kAxisFrameSeconds); N or
  /// pad A is the N key, pad B is Escape. A key tapped since the last poll reads as held for
  /// this frame. Clears the drag and the taps gathered since the last poll.
  void Poll(InputFrame& frame) override;

  bool mouseDown = false, fingerDown = false;
  glm::vec2 pointer{0};                           // drawable pixels, origin bottom-left
  float pointerDeltaX = 0;                        // drawable pixels dragged since the last poll (while held)
  float pixelsPerReference = 0.5f;                // drawable pixels per canvas reference pixel (across)
  std::array<bool, size_t(Key::Count)> keys{};    // keyboard
  std::array<bool, size_t(Key::Count)> tapped{};  // went down since the last poll (not key repeats)
  bool padHold = false, padNos = false, padBack = false;
  float padSteer = 0;  // left stick x, −1…1, 0 inside the dead zone
};

}  // namespace tl
