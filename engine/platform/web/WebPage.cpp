#include "engine/platform/web/WebPage.h"

#include <GLES3/gl3.h>
#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/log/Log.h"
#include "engine/platform/Platform.h"

namespace tl {
namespace {

WebPage* g_page = nullptr;  // the page the browser's handlers report to

Key KeyOf(const char* code) {
  static constexpr std::pair<const char*, Key> kKeys[] = {
      {"Escape", Key::Escape},
      {"Space", Key::Space},
      {"Enter", Key::Return},
      {"ArrowLeft", Key::LeftArrow},
      {"ArrowRight", Key::RightArrow},
      {"ArrowUp", Key::UpArrow},
      {"ArrowDown", Key::DownArrow},
      {"KeyN", Key::N},
      {"Home", Key::Home},
      {"BracketLeft", Key::LeftBracket},
      {"BracketRight", Key::RightBracket},
  };
  for (const auto& [name, key] : kKeys)
    if (std::strcmp(code, name) == 0) return key;
  return Key::None;
}

// Browsers start audio suspended until the page is touched: every touch, click and key
// resumes it (a no-op once running), from inside the event, where resuming is allowed.
// clang-format off
EM_JS(void, ResumeAudio, (), {
  if (typeof AL === "undefined" || !AL.contexts) return;
  for (var id in AL.contexts) {
    var c = AL.contexts[id];
    if (c && c.audioCtx && c.audioCtx.state !== "running") c.audioCtx.resume();
  }
});

// What html5.h does not cover: leaving the page (pagehide, pageshow back from the
// cache), the browser's back (a history entry of our own that each back press takes and
// that we put back) and no long-press menu.
EM_JS(void, ListenToPage, (), {
  window.addEventListener("pagehide", function() { Module._tl_web_page_event(1); });
  window.addEventListener("pageshow", function(e) { if (e.persisted) Module._tl_web_page_event(2); });
  history.pushState({turbolanes: 1}, "");
  window.addEventListener("popstate", function() {
    history.pushState({turbolanes: 1}, "");
    Module._tl_web_page_event(3);
  });
  window.addEventListener("contextmenu", function(e) { e.preventDefault(); });
});

// Screen::NeverSleep as a screen wake lock where the browser has one. The browser lets the
// lock go when the page is hidden, so it is asked for again when the page shows.
EM_JS(void, KeepAwake, (int on), {
  if (!navigator.wakeLock) return;
  var w = Module.tlWake = Module.tlWake || {wanted: false, lock: null};
  w.wanted = !!on;
  var ask = function() {
    if (!w.wanted || w.lock || document.visibilityState !== "visible") return;
    navigator.wakeLock.request("screen").then(function(l) {
      w.lock = l;
      l.addEventListener("release", function() { w.lock = null; });
      if (!w.wanted) l.release();
    }).catch(function() {});
  };
  if (!w.listening) {
    w.listening = true;
    document.addEventListener("visibilitychange", ask);
  }
  if (w.wanted) ask();
  else if (w.lock) w.lock.release().catch(function() {});
});
// clang-format on

EM_JS(int, Online, (), { return navigator.onLine ? 1 : 0; });

glm::dvec2 Css(long x, long y) { return {double(x), double(y)}; }

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE void tl_web_page_event(int kind) {
  if (!g_page) return;
  if (kind == 1) g_page->OnHidden(true);
  if (kind == 2) g_page->OnHidden(false);
  if (kind == 3) g_page->OnBack();
}

WebPage::WebPage() = default;
WebPage::~WebPage() { Close(); }

bool WebPage::Open(const WebPageOptions& o, std::string& why) {
  o_ = o;
  EmscriptenWebGLContextAttributes a;
  emscripten_webgl_init_context_attributes(&a);
  a.majorVersion = 2;
  a.minorVersion = 0;
  a.alpha = false;
  a.depth = true;
  a.antialias = false;
  a.preserveDrawingBuffer = false;
  a.powerPreference = EM_WEBGL_POWER_PREFERENCE_HIGH_PERFORMANCE;
  const EMSCRIPTEN_WEBGL_CONTEXT_HANDLE ctx = emscripten_webgl_create_context(o_.canvas.c_str(), &a);
  if (ctx <= 0) {
    why = "this browser offers no WebGL 2";
    return false;
  }
  context_ = int(ctx);
  emscripten_webgl_make_context_current(ctx);
  g_page = this;
  FitCanvas();

  const char* canvas = o_.canvas.c_str();
  auto touch = [](int type, const EmscriptenTouchEvent* e, void*) -> EM_BOOL {
    WebPage& p = *g_page;
    DeviceInput& in = *p.input_;
    const glm::dvec2 toPixels = glm::dvec2(p.size_) / p.cssSize_;
    for (int i = 0; i < e->numTouches; ++i) {
      const EmscriptenTouchPoint& t = e->touches[i];
      if (!t.isChanged) continue;
      const glm::dvec2 at = Css(t.targetX, t.targetY);
      if (type == EMSCRIPTEN_EVENT_TOUCHSTART && p.touchId_ < 0) {
        p.touchId_ = t.identifier;  // the first finger is the pointer
        p.Press(in.fingerDown);
      } else if (t.identifier != p.touchId_) {
        continue;
      } else if (type == EMSCRIPTEN_EVENT_TOUCHMOVE) {
        in.pointerDeltaX += float((at.x - p.lastTouch_.x) * toPixels.x);
      } else if (type == EMSCRIPTEN_EVENT_TOUCHEND || type == EMSCRIPTEN_EVENT_TOUCHCANCEL) {
        p.touchId_ = -1;
        p.Release(in.fingerDown);
      }
      p.lastTouch_ = at;
      in.pointer = {float(at.x * toPixels.x), float(p.size_.y - at.y * toPixels.y)};
    }
    if (type == EMSCRIPTEN_EVENT_TOUCHEND) ResumeAudio();
    return true;  // no scrolling, zoom or mouse events made from the touch
  };
  emscripten_set_touchstart_callback(canvas, nullptr, true, touch);
  emscripten_set_touchmove_callback(canvas, nullptr, true, touch);
  emscripten_set_touchend_callback(canvas, nullptr, true, touch);
  emscripten_set_touchcancel_callback(canvas, nullptr, true, touch);

  auto mouse = [](int type, const EmscriptenMouseEvent* e, void*) -> EM_BOOL {
    WebPage& p = *g_page;
    DeviceInput& in = *p.input_;
    if (type == EMSCRIPTEN_EVENT_MOUSEUP && e->button == 0) {
      p.Release(in.mouseDown);
      ResumeAudio();
    }
    const glm::dvec2 toPixels = glm::dvec2(p.size_) / p.cssSize_;
    const glm::vec2 at{float(e->targetX * toPixels.x), float(p.size_.y - e->targetY * toPixels.y)};
    if (type == EMSCRIPTEN_EVENT_MOUSEMOVE && in.mouseDown) in.pointerDeltaX += at.x - in.pointer.x;
    if (type == EMSCRIPTEN_EVENT_MOUSEDOWN && e->button == 0) p.Press(in.mouseDown);
    in.pointer = at;
    return type != EMSCRIPTEN_EVENT_MOUSEMOVE;
  };
  emscripten_set_mousedown_callback(canvas, nullptr, true, mouse);
  emscripten_set_mousemove_callback(canvas, nullptr, true, mouse);
  emscripten_set_mouseup_callback(canvas, nullptr, true, mouse);
  // A drag that leaves the canvas is released wherever the button comes up.
  emscripten_set_mouseup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, false,
                                  [](int, const EmscriptenMouseEvent* e, void*) -> EM_BOOL {
                                    if (e->button == 0) g_page->Release(g_page->input_->mouseDown);
                                    return false;
                                  });

  auto key = [](int type, const EmscriptenKeyboardEvent* e, void*) -> EM_BOOL {
    const Key k = KeyOf(e->code);
    if (type == EMSCRIPTEN_EVENT_KEYDOWN) ResumeAudio();
    if (k == Key::None) return false;
    g_page->input_->keys[size_t(k)] = type == EMSCRIPTEN_EVENT_KEYDOWN;
    return true;  // arrows and space do not scroll the page
  };
  emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, true, key);
  emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, true, key);

  emscripten_set_visibilitychange_callback(
      nullptr, false, [](int, const EmscriptenVisibilityChangeEvent* e, void*) -> EM_BOOL {
        g_page->OnHidden(e->hidden);
        return false;
      });
  ListenToPage();
  Application::SetScreenSleepHandler([](int seconds) { KeepAwake(seconds == Screen::NeverSleep); });
  Application::SetReachabilityProbe(
      [] { return Online() ? Reachability::LocalNetwork : Reachability::Offline; });
  return true;
}

void WebPage::OnHidden(bool hidden) {
  hidden_ = hidden;
  Application::NotifyPause(hidden);
  if (!hidden) return;
  // Nothing stays held while the page is away (its releases may never arrive).
  DeviceInput& in = *input_;
  in.mouseDown = in.fingerDown = false;
  in.keys = {};
  touchId_ = -1;
  lateRelease_ = nullptr;
  if (onHide_) onHide_();
}

void WebPage::FitCanvas() {
  double w = 1, h = 1;
  emscripten_get_element_css_size(o_.canvas.c_str(), &w, &h);
  cssSize_ = {std::max(w, 1.0), std::max(h, 1.0)};
  double ratio = std::min(emscripten_get_device_pixel_ratio(), double(o_.maxPixelRatio));
  ratio = std::min(ratio, double(o_.maxWidth) / cssSize_.x);
  const glm::ivec2 size{std::max(1, int(std::lround(cssSize_.x * ratio))),
                        std::max(1, int(std::lround(cssSize_.y * ratio)))};
  if (size != size_) {
    size_ = size;
    emscripten_set_canvas_element_size(o_.canvas.c_str(), size_.x, size_.y);
  }
  Screen::width = size_.x;
  Screen::height = size_.y;
  input_->pixelsPerReference = float(Screen::width) / 1080.0f;
}

void WebPage::Press(bool& held) {
  if (lateRelease_ == &held) lateRelease_ = nullptr;  // tapped again before the first one ended
  held = true;
  seen_ = false;
}

void WebPage::Release(bool& held) {
  if (seen_)
    held = false;
  else
    lateRelease_ = &held;  // pressed and released between two frames: a tap, held for one
}

void WebPage::PumpEvents() {
  FitCanvas();
  DeviceInput& in = *input_;
  if (lateRelease_ && seen_) {
    *lateRelease_ = false;
    lateRelease_ = nullptr;
  }
  seen_ = true;     // this frame's poll sees what came so far
  if (backHeld_) {  // a back press is Escape for one frame
    in.keys[size_t(Key::Escape)] = false;
    backHeld_ = false;
  }
  if (backPending_) {
    in.keys[size_t(Key::Escape)] = true;
    backPending_ = false;
    backHeld_ = true;
  }
}

bool WebPage::Vibrate(unsigned milliseconds) {
  return emscripten_vibrate(int(milliseconds)) == EMSCRIPTEN_RESULT_SUCCESS;
}

std::string WebPage::glInfo() const {
  const auto* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  const auto* v = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  return std::string(r ? r : "?") + ", " + (v ? v : "?");
}

void WebPage::Close() {
  if (!context_) return;
  Application::SetReachabilityProbe({});
  Application::SetScreenSleepHandler({});
  KeepAwake(0);
  emscripten_webgl_destroy_context(EMSCRIPTEN_WEBGL_CONTEXT_HANDLE(context_));
  context_ = 0;
  if (g_page == this) g_page = nullptr;
}

}  // namespace tl
