/*
 * Keeps two snapshots of player input, the current frame and the one before, and finds presses and
 * releases by comparing them. BeginFrame refreshes both and has to run before a frame's queries. A
 * claim on the pointer hides holds, new presses and "Mouse X"; releases, position, keys and the
 * raw queries ignore it.
 */
#include "engine/input/Input.h"

namespace tl {
namespace {
std::shared_ptr<InputSource> g_source = std::make_shared<ScriptedInput>();
InputFrame g_now, g_prev;
bool g_claimed = false;
std::function<void(InputFrame&)> g_pollHook;
}  // namespace

void Input::BeginFrame() {
  // Saved first because Poll writes into g_now in place; afterwards the old state would be lost
  // and no edge could be seen.
  g_prev = g_now;
  g_source->Poll(g_now);
  if (g_pollHook) g_pollHook(g_now);
  // Tested after the hook, so a frame the hook put in decides. A press claimed in frame 5 and let
  // go in frame 8 stays claimed through 7.
  if (!g_now.pointerDown) g_claimed = false;
}

void Input::Reset() {
  g_source = std::make_shared<ScriptedInput>();
  g_now = g_prev = {};
  g_claimed = false;
}

bool Input::PointerHeld() { return g_now.pointerDown && !g_claimed; }
bool Input::PointerPressed() { return g_now.pointerDown && !g_prev.pointerDown && !g_claimed; }
bool Input::PointerReleased() { return !g_now.pointerDown && g_prev.pointerDown; }
glm::vec2 Input::pointerPosition() { return g_now.pointerPosition; }
float Input::Axis(std::string_view name) { return name == "Mouse X" && !g_claimed ? g_now.mouseX : 0.0f; }
bool Input::KeyHeld(Key k) { return g_now.keys[size_t(k)]; }
bool Input::KeyPressed(Key k) { return g_now.keys[size_t(k)] && !g_prev.keys[size_t(k)]; }
bool Input::KeyReleased(Key k) { return !g_now.keys[size_t(k)] && g_prev.keys[size_t(k)]; }

void Input::ClaimPointer() { g_claimed = true; }
bool Input::pointerClaimed() { return g_claimed; }
bool Input::rawPointerDown() { return g_now.pointerDown; }
bool Input::rawPointerPressed() { return g_now.pointerDown && !g_prev.pointerDown; }
bool Input::rawPointerReleased() { return !g_now.pointerDown && g_prev.pointerDown; }

void Input::SetPollHook(std::function<void(InputFrame&)> hook) { g_pollHook = std::move(hook); }
const InputFrame& Input::current() { return g_now; }
void Input::Restore(const InputFrame& last, bool claimed) {
  // Equal snapshots show no edges, and a key held in `last` and still held at the next poll does
  // not count as pressed again.
  g_now = g_prev = last;
  g_claimed = claimed;
}

void Input::SetSource(std::shared_ptr<InputSource> source) {
  // Null falls back to a fresh ScriptedInput, because BeginFrame and source() dereference g_source
  // unchecked.
  g_source = source ? std::move(source) : std::make_shared<ScriptedInput>();
}
InputSource& Input::source() { return *g_source; }
std::shared_ptr<InputSource> Input::sharedSource() { return g_source; }
ScriptedInput* Input::scripted() { return dynamic_cast<ScriptedInput*>(g_source.get()); }

}  // namespace tl
