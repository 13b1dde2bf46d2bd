#pragma once
// The desktop window on SDL2: an OpenGL 3.3 core context, device input (mouse, touch,
// keyboard, gamepads with hot-plug and rumble) fed to the engine through one input
// source, focus and minimise as the app's pause and resume, closing as quit, and a
// live network probe. Linked by app alone.
#include <glm/glm.hpp>

#include <atomic>
#include <memory>
#include <string>

#include "engine/input/DeviceInput.h"

namespace tl {

struct WindowOptions {
  int width = 540, height = 960;  // window size in screen points (portrait)
  bool vsync = true;
  std::string title = "Turbo Lanes";
};

class SdlWindow {
 public:
  SdlWindow();
  ~SdlWindow();
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  /// Opens the window and its context (current on this thread). False with the reason.
  bool Open(const WindowOptions& options, std::string& whyNot);
  /// Handles every pending event: device input, resize (Screen size), F11 fullscreen,
  /// focus and minimise (Application::NotifyPause), close (Application::Quit).
  void PumpEvents();
  void Swap();
  /// The framebuffer in pixels (high-DPI aware).
  glm::ivec2 drawableSize() const;
  /// The device input source (install it with Input::SetSource).
  const std::shared_ptr<DeviceInput>& input() const { return input_; }
  /// Rumbles the gamepad: motor strengths 0…1 for milliseconds; false without a pad that can.
  bool Rumble(float lowFrequency, float highFrequency, unsigned milliseconds);
  /// The OpenGL renderer and version strings.
  std::string glInfo() const;
  /// True when vsync was asked for and the driver took the swap interval (it may still not wait).
  bool vsyncTaken() const { return vsyncTaken_; }
  /// The display's refresh rate in hertz; 0 when it does not say.
  int refreshRate() const;
  void Close();

 private:
  void OpenPad(int index);
  void UpdateScreen();
  void* window_ = nullptr;   // SDL_Window*
  void* context_ = nullptr;  // SDL_GLContext
  std::shared_ptr<DeviceInput> input_ = std::make_shared<DeviceInput>();
  void* pad_ = nullptr;  // SDL_GameController*, none without a pad
  int padId_ = -1;       // joystick instance id of the open pad
  bool minimised_ = false, focused_ = true;
  bool vsyncTaken_ = false;
  unsigned nextProbe_ = 0;  // SDL ticks of the next network probe
  std::shared_ptr<std::atomic<bool>> online_ = std::make_shared<std::atomic<bool>>(true);
};

/// Whether any network interface other than loopback is up with an address.
bool NetworkInterfaceUp();

}  // namespace tl
