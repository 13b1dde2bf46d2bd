#pragma once
// Player input as the game reads it: the primary pointer (held, pressed and released
// this frame, screen position), the "Mouse X" axis and keys. One InputSource feeds
// it each frame: the device source of the windowed front-end or a scripted source.
#include <glm/glm.hpp>

#include <array>
#include <functional>
#include <memory>
#include <string_view>

namespace tl {

enum class Key {
  None,
  Escape,
  Space,
  Return,
  LeftArrow,
  RightArrow,
  UpArrow,
  DownArrow,
  N,
  Home,
  LeftBracket,
  RightBracket,
  Count
};

/// What a source reports for one frame.
struct InputFrame {
  bool pointerDown = false;      // primary pointer held (finger down, mouse button 0)
  glm::vec2 pointerPosition{0};  // screen pixels, origin bottom-left
  float mouseX = 0;              // the "Mouse X" axis this frame
  std::array<bool, size_t(Key::Count)> keys{};
};

class InputSource {
 public:
  virtual ~InputSource() = default;
  /// Fills this frame's state (called once per frame at step 1).
  virtual void Poll(InputFrame& frame) = 0;
};

/// A source driven by code: scripts, tests, the autoplay bot.
class ScriptedInput : public InputSource {
 public:
  void Poll(InputFrame& frame) override { frame = state; }
  InputFrame state;
};

/// Screen facts shared by UI, cameras and input.
struct Screen {
  static inline int width = 1080;
  static inline int height = 1920;
  static constexpr int NeverSleep = -1;
  /// Seconds of no input before the screen sleeps; NeverSleep keeps it awake.
  static inline int sleepTimeout = 30;
};

class Input {
 public:
  /// The primary pointer (finger, mouse button) held, pressed this frame, released this frame.
  static bool PointerHeld();
  static bool PointerPressed();
  static bool PointerReleased();
  /// Pointer position in screen pixels (origin bottom-left).
  static glm::vec2 pointerPosition();
  /// "Mouse X"; other names read 0. A drag reads as the pointer's speed: its movement per
  /// kAxisFrameSeconds, whatever the frame rate, so a 60 Hz frame sees its own movement.
  static float Axis(std::string_view name);
  /// The frame length "Mouse X" is scaled to: a drag steers the same at any frame rate.
  static constexpr float kAxisFrameSeconds = 1.0f / 60;
  static bool KeyHeld(Key k);
  static bool KeyPressed(Key k);
  static bool KeyReleased(Key k);

  /// The UI took this press (it landed on a button): the pointer reads as not held
  /// until it is released, so a click is not also a touch for the race.
  static void ClaimPointer();
  static bool pointerClaimed();
  /// The pointer state as the device reports it, claimed or not (for the UI).
  static bool rawPointerDown();
  static bool rawPointerPressed();
  static bool rawPointerReleased();

  /// Replaces the source (default: a ScriptedInput).
  static void SetSource(std::shared_ptr<InputSource> source);
  static InputSource& source();
  static std::shared_ptr<InputSource> sharedSource();
  /// The default scripted source, when it is the current one (else nullptr).
  static ScriptedInput* scripted();

  /// Sees (and may change) each frame's input right after the source filled it: a recording
  /// keeps it, a replay puts the recorded one in its place. Empty removes it.
  static void SetPollHook(std::function<void(InputFrame&)> hook);
  /// This frame's input as polled, and whether the UI has claimed the pointer.
  static const InputFrame& current();
  /// Puts back the input of a frame that has ended (a replay starting where a recording did).
  static void Restore(const InputFrame& last, bool claimed);

  // engine
  static void BeginFrame();
  static void Reset();
};

}  // namespace tl
