/*
 * Runs an SDL2 window with an OpenGL context and turns its events into engine state. Open creates
 * both and installs the reachability probe; each PumpEvents call then drains the event queue into
 * the shared DeviceInput, reports quit and pause to Application, and reads the gamepad's current
 * axes and buttons. The network state passes through a shared atomic flag, written here and read
 * by the probe. Close undoes Open, and serves the destructor and Open's later failures too.
 */
#include "engine/platform/sdl/SdlWindow.h"

#include <SDL.h>
#include <epoxy/gl.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <algorithm>
#include <cmath>

#include "engine/log/Log.h"
#include "engine/platform/Platform.h"

namespace tl {
namespace {

// The header keeps SDL handles as void*, so its includers need no SDL headers.
SDL_Window* Win(void* p) { return static_cast<SDL_Window*>(p); }

constexpr int kStickDeadZone = 8000;  // of 32767
// A trigger axis runs from 0 to 32767, so this is about a quarter of the pull.
constexpr int kTriggerHold = 8000;

// Keys without a mapping give Key::None, which PumpEvents ignores. The system back key counts as
// Escape.
Key KeyOf(SDL_Keycode k) {
  switch (k) {
    case SDLK_ESCAPE:
    case SDLK_AC_BACK:
      return Key::Escape;
    case SDLK_SPACE:
      return Key::Space;
    case SDLK_RETURN:
      return Key::Return;
    case SDLK_LEFT:
      return Key::LeftArrow;
    case SDLK_RIGHT:
      return Key::RightArrow;
    case SDLK_UP:
      return Key::UpArrow;
    case SDLK_DOWN:
      return Key::DownArrow;
    case SDLK_n:
      return Key::N;
    case SDLK_HOME:
      return Key::Home;
    case SDLK_LEFTBRACKET:
      return Key::LeftBracket;
    case SDLK_RIGHTBRACKET:
      return Key::RightBracket;
    default:
      return Key::None;
  }
}

}  // namespace

bool SdlWindow::Rumble(float low, float high, unsigned ms) {
  if (!pad_) return false;
  // Clamping comes first because a float outside the Uint16 range has no defined conversion. A
  // strength of 0.5 becomes 32767, and 2.0 becomes 65535.
  auto strength = [](float v) { return Uint16(std::clamp(v, 0.0f, 1.0f) * 65535.0f); };
  return SDL_GameControllerRumble(static_cast<SDL_GameController*>(pad_), strength(low), strength(high),
                                  ms) == 0;
}

// Walks the list until one entry fits. An interface may have no address, so the null test must
// precede the read of sa_family. True means a running interface with an IPv4 or IPv6 address, not
// that the internet answers.
bool NetworkInterfaceUp() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool up = false;
  for (ifaddrs* a = list; a && !up; a = a->ifa_next)
    up = a->ifa_addr && (a->ifa_flags & IFF_UP) && (a->ifa_flags & IFF_RUNNING) &&
         !(a->ifa_flags & IFF_LOOPBACK) &&
         (a->ifa_addr->sa_family == AF_INET || a->ifa_addr->sa_family == AF_INET6);
  freeifaddrs(list);
  return up;
}

SdlWindow::SdlWindow() = default;
SdlWindow::~SdlWindow() { Close(); }

bool SdlWindow::Open(const WindowOptions& o, std::string& why) {
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");  // fingers come as touch events only
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    why = SDL_GetError();
    return false;
  }
  // A failure here is only logged: the window works without gamepads.
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
    Log::Info("Gamepads: unavailable ({})", SDL_GetError());
  // SDL reads these attributes when it creates the window and context, so they must be set before
  // both.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  window_ = SDL_CreateWindow(o.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, o.width,
                             o.height, SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!window_) {
    why = SDL_GetError();
    // Close would return at once with neither window nor context, so SDL is shut down directly.
    SDL_Quit();
    return false;
  }
  context_ = SDL_GL_CreateContext(Win(window_));
  if (!context_) {
    why = std::string("OpenGL 3.3 core context: ") + SDL_GetError();
    Close();
    return false;
  }
  SDL_GL_MakeCurrent(Win(window_), context_);
  // Epoxy reports major times ten plus minor, so 3.3 is 33. It needs the context made current
  // above.
  if (epoxy_gl_version() < 33) {
    why = "OpenGL 3.3 is needed; the driver offers " + std::to_string(epoxy_gl_version());
    Close();
    return false;
  }
  // SDL returns 0 when the interval was accepted. Without a request for vsync the result stays
  // false, even though the call succeeded.
  vsyncTaken_ = SDL_GL_SetSwapInterval(o.vsync ? 1 : 0) == 0 && o.vsync;
  if (o.vsync && !vsyncTaken_) Log::Info("Vsync unavailable: {}", SDL_GetError());
  UpdateScreen();
  // The probe reads what PumpEvents last found, so a read costs nothing.
  online_->store(NetworkInterfaceUp());
  // The lambda holds its own reference to the flag, so it stays valid apart from the window's
  // lifetime.
  Application::SetReachabilityProbe(
      [online = online_] { return online->load() ? Reachability::LocalNetwork : Reachability::Offline; });
  // Takes the first controller that opens; if one fails, pad_ stays null and the next is tried.
  for (int i = 0; i < SDL_NumJoysticks(); ++i)
    if (SDL_IsGameController(i) && !pad_) OpenPad(i);
  return true;
}

std::string SdlWindow::glInfo() const {
  // glGetString can return null, for instance without a current context, and a std::string must
  // not be built from that.
  const auto* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  const auto* v = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  return std::string(r ? r : "?") + ", " + (v ? v : "?");
}

int SdlWindow::refreshRate() const {
  SDL_DisplayMode mode{};
  if (!window_ || SDL_GetWindowDisplayMode(Win(window_), &mode) != 0) return 0;
  return mode.refresh_rate;
}

void SdlWindow::OpenPad(int index) {
  SDL_GameController* pad = SDL_GameControllerOpen(index);
  if (!pad) return;
  pad_ = pad;
  // Removal events name a pad by instance id, not by the device index used to open it, so the id
  // is kept for comparison.
  padId_ = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
  Log::Info("Gamepad connected: {}", SDL_GameControllerName(pad) ? SDL_GameControllerName(pad) : "unnamed");
}

// Sizes are kept at 1 or more, so later divisions by them cannot hit zero. A drawable 540 pixels
// wide gives 0.5 pixels per reference unit.
void SdlWindow::UpdateScreen() {
  const glm::ivec2 d = drawableSize();
  Screen::width = std::max(d.x, 1);
  Screen::height = std::max(d.y, 1);
  input_->pixelsPerReference = float(Screen::width) / 1080.0f;
}

glm::ivec2 SdlWindow::drawableSize() const {
  int w = 1, h = 1;
  if (window_) SDL_GL_GetDrawableSize(Win(window_), &w, &h);
  return {w, h};
}

void SdlWindow::PumpEvents() {
  DeviceInput& in = *input_;
  int winW = 1, winH = 1;
  SDL_GetWindowSize(Win(window_), &winW, &winH);
  // Mouse events come in window points, while the engine works in pixels. A window 540 points wide
  // with 1080 pixels gives a factor of 2.
  const glm::vec2 toPixels = glm::vec2(drawableSize()) / glm::vec2(std::max(winW, 1), std::max(winH, 1));
  // SDL counts y down from the top, the pointer up from the bottom. With a height of 1920 and a
  // factor of 2, y = 100 lands at 1720.
  auto place = [&](float x, float y) {
    in.pointer = {x * toPixels.x, float(Screen::height) - y * toPixels.y};
  };
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT:
        Application::Quit();
        break;
      case SDL_WINDOWEVENT:
        switch (e.window.event) {
          case SDL_WINDOWEVENT_SIZE_CHANGED:
            UpdateScreen();
            break;
          case SDL_WINDOWEVENT_FOCUS_LOST:
            focused_ = false;
            // A release made while another window has the focus may not arrive here, so held input
            // is dropped now.
            in.mouseDown = in.fingerDown = false;
            in.keys = in.tapped = {};
            break;
          case SDL_WINDOWEVENT_FOCUS_GAINED:
            focused_ = true;
            break;
          case SDL_WINDOWEVENT_MINIMIZED:
            minimised_ = true;
            break;
          case SDL_WINDOWEVENT_RESTORED:
          case SDL_WINDOWEVENT_SHOWN:
            minimised_ = false;
            break;
        }
        // Sent after every window event, changed or not; DeliverPause drops the repeats. Restoring
        // the window is not enough to resume while the focus is still elsewhere.
        Application::NotifyPause(minimised_ || !focused_);
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) break;
        in.mouseDown = e.type == SDL_MOUSEBUTTONDOWN;
        place(float(e.button.x), float(e.button.y));
        break;
      case SDL_MOUSEMOTION:
        if (e.motion.which == SDL_TOUCH_MOUSEID) break;
        place(float(e.motion.x), float(e.motion.y));
        // Added up, since one pump can handle several motions.
        if (in.mouseDown) in.pointerDeltaX += float(e.motion.xrel) * toPixels.x;
        break;
      case SDL_FINGERDOWN:
      case SDL_FINGERUP:
      case SDL_FINGERMOTION: {
        // The first finger is the pointer; its coordinates are 0…1 of the window.
        const glm::vec2 p{e.tfinger.x * float(Screen::width), (1 - e.tfinger.y) * float(Screen::height)};
        if (e.type == SDL_FINGERMOTION && in.fingerDown)
          in.pointerDeltaX += e.tfinger.dx * float(Screen::width);
        // Lifting clears the state, touching sets it, and a motion keeps what it was. So a finger
        // still sliding after a focus loss does not count as pressed again.
        in.fingerDown = e.type != SDL_FINGERUP && (e.type == SDL_FINGERDOWN || in.fingerDown);
        in.pointer = p;
        break;
      }
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_F11 && !e.key.repeat) {
          const bool full = SDL_GetWindowFlags(Win(window_)) & SDL_WINDOW_FULLSCREEN_DESKTOP;
          SDL_SetWindowFullscreen(Win(window_), full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        } else if (Key k = KeyOf(e.key.keysym.sym); k != Key::None) {
          in.keys[size_t(k)] = e.type == SDL_KEYDOWN;
          // A repeat is the same press; a tap released before the next frame still counts.
          if (e.type == SDL_KEYDOWN && !e.key.repeat) in.tapped[size_t(k)] = true;
        }
        break;
      case SDL_CONTROLLERDEVICEADDED:
        // Here "which" is a device index, as OpenPad expects; in the removal event it is an
        // instance id. A pad already open is kept.
        if (!pad_) OpenPad(e.cdevice.which);
        break;
      case SDL_CONTROLLERDEVICEREMOVED:
        if (e.cdevice.which == padId_) {
          SDL_GameControllerClose(static_cast<SDL_GameController*>(pad_));
          pad_ = nullptr;
          padId_ = -1;
          // With pad_ null the polling below is skipped, so the last values would otherwise stay
          // held.
          in.padHold = in.padNos = in.padBack = false;
          in.padSteer = 0;
          Log::Info("Gamepad disconnected");
        }
        break;
    }
  }
  // The macro compares by signed difference, which stays right when the millisecond counter wraps.
  // The interfaces are checked at most once every two seconds.
  if (SDL_TICKS_PASSED(SDL_GetTicks(), nextProbe_)) {
    online_->store(NetworkInterfaceUp());
    nextProbe_ = SDL_GetTicks() + 2000;
  }
  // Runs after the event loop, which is where SDL updates the state read here.
  if (auto* pad = static_cast<SDL_GameController*>(pad_)) {
    in.padHold = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT) > kTriggerHold;
    const int x = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTX);
    // Inside the dead zone the steer is 0; beyond it the raw value is scaled without subtracting
    // the zone, so 8001 gives about 0.24.
    in.padSteer = std::abs(x) > kStickDeadZone ? float(x) / 32767.0f : 0.0f;
    in.padNos = SDL_GameControllerGetButton(pad, SDL_CONTROLLER_BUTTON_A);
    in.padBack = SDL_GameControllerGetButton(pad, SDL_CONTROLLER_BUTTON_B);
  }
}

void SdlWindow::Swap() { SDL_GL_SwapWindow(Win(window_)); }

// A second call finds both handles null and returns, so an explicit Close followed by the
// destructor is fine. The pad and context go before the window, and SDL_Quit comes last because
// the other calls need SDL running.
void SdlWindow::Close() {
  if (!window_ && !context_) return;
  Application::SetReachabilityProbe({});
  if (pad_) SDL_GameControllerClose(static_cast<SDL_GameController*>(pad_));
  pad_ = nullptr;
  if (context_) SDL_GL_DeleteContext(context_);
  if (window_) SDL_DestroyWindow(Win(window_));
  context_ = window_ = nullptr;
  SDL_Quit();
}

}  // namespace tl
