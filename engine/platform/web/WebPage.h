#pragma once
// The browser page the web build runs in (emscripten): the canvas, fitted to the page in
// portrait; touch, mouse and keys fed to the engine through the same device input source
// as the desktop window; the tab hidden or the page left as the app's pause (and a save);
// the audio context resumed on the first touch; the browser's back as Escape; vibration; the
// screen kept awake while the game asks (a wake lock). Linked by app alone.
#include <glm/glm.hpp>

#include <functional>
#include <memory>
#include <string>

#include "engine/input/DeviceInput.h"

namespace tl {

struct WebPageOptions {
  std::string canvas = "#canvas";  // CSS selector of the canvas element
  float maxPixelRatio = 2;         // drawing pixels per CSS pixel at most (phones report up to 3)
  int maxWidth = 1080;             // drawing pixels across at most (the UI's reference width)
};

class WebPage {
 public:
  WebPage();
  ~WebPage();
  WebPage(const WebPage&) = delete;
  WebPage& operator=(const WebPage&) = delete;

  /// Makes a WebGL 2 context current on the canvas and starts listening to the page's
  /// events. False with the reason (no WebGL 2).
  bool Open(const WebPageOptions& options, std::string& whyNot);
  /// Before each frame: fits the canvas to its CSS size (Screen size) and applies what the
  /// page's events gathered (a back press lasts one frame).
  void PumpEvents();
  /// The canvas in drawing pixels.
  glm::ivec2 drawableSize() const { return size_; }
  /// The device input source (install it with Input::SetSource).
  const std::shared_ptr<DeviceInput>& input() const { return input_; }
  /// Vibrates the phone for milliseconds; false where the browser cannot.
  bool Vibrate(unsigned milliseconds);
  /// Called when the tab is hidden or the page is left, after the pause is sent (saves go here).
  void SetOnHide(std::function<void()> onHide) { onHide_ = std::move(onHide); }
  /// Whether the tab is hidden or the page left (the game's frames stop meanwhile).
  bool hidden() const { return hidden_; }
  /// The WebGL renderer and version strings.
  std::string glInfo() const;
  void Close();

  /// The page's events call these (from the browser's event handlers).
  void OnHidden(bool hidden);
  void OnBack() { backPending_ = true; }

 private:
  void FitCanvas();
  void Press(bool& held);
  void Release(bool& held);
  WebPageOptions o_;
  int context_ = 0;  // EMSCRIPTEN_WEBGL_CONTEXT_HANDLE
  glm::ivec2 size_{1, 1};
  glm::dvec2 cssSize_{1, 1};
  std::shared_ptr<DeviceInput> input_ = std::make_shared<DeviceInput>();
  std::function<void()> onHide_;
  long touchId_ = -1;        // the finger that is the pointer
  glm::dvec2 lastTouch_{0};  // its last place, CSS pixels
  bool backPending_ = false, backHeld_ = false, hidden_ = false;
  bool seen_ = true;             // a frame has polled since the last press
  bool* lateRelease_ = nullptr;  // a release kept until a frame has seen its press
};

}  // namespace tl
