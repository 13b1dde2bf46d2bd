/*
 * Turns the viewer's keys and pointer into pauses, seeks and speed changes, and spends a frame
 * budget on stepping the replay. Frame compares the newly polled input with the last poll, acts on
 * it, then calls the player's Step as often as the budget allows. Seek and Frame share the
 * engine's drawing switch and both leave it on when they return. The timeline only reads the
 * player, plus the paused flag and speed that the viewer sets, to build a list of boxes and
 * labels.
 */
#include "app/replay/ReplayViewer.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "app/replay/ReplayPlayer.h"
#include "engine/audio/AudioSource.h"
#include "engine/frame/Engine.h"
#include "engine/input/Input.h"

namespace tl {
namespace {

constexpr double kSeekSeconds = 5;
constexpr double kMinSpeed = 0.25, kMaxSpeed = 8;

glm::vec4 MarkColor(const std::string& kind) {
  if (kind == "crash") return {0.95f, 0.25f, 0.2f, 1};
  if (kind == "nos") return {0.2f, 0.7f, 1.0f, 1};
  if (kind == "ad") return {1.0f, 0.8f, 0.1f, 1};
  if (kind == "start") return {0.3f, 0.9f, 0.4f, 1};
  return {1, 1, 1, 1};  // the end
}

}  // namespace

// Everything scales by the shorter side over 1080. At 1920x1080 the scale is 1 and the bar runs
// from (60, 70) to (1860, 110).
void ReplayTimeline::Bar(glm::ivec2 size, glm::vec2& min, glm::vec2& max) {
  const float s = float(std::min(size.x, size.y)) / 1080.0f;
  min = {60 * s, 70 * s};
  max = {float(size.x) - 60 * s, 110 * s};
}

std::vector<OverlayItem> ReplayTimeline::Items(glm::ivec2 size) const {
  using Kind = OverlayItem::Kind;
  std::vector<OverlayItem> items;
  const float s = float(std::min(size.x, size.y)) / 1080.0f;
  glm::vec2 min, max;
  Bar(size, min, max);
  // At least 1, because xAt divides by it and a replay holding only the load has 0 frames.
  const size_t frames = std::max<size_t>(player_.frames(), 1);
  // With 600 frames on a bar from 60 to 1860, frame 150 lands at 60 + 1800 * 0.25 = 510.
  auto xAt = [&](size_t frame) { return min.x + (max.x - min.x) * float(frame) / float(frames); };
  auto box = [&](glm::vec2 a, glm::vec2 b, glm::vec4 color, float radius = 0) {
    items.push_back({Kind::Box, a, b, color, radius, {}, 0, TextAlign::MiddleCenter});
  };
  auto label = [&](std::string text, glm::vec2 a, glm::vec2 b, float px, TextAlign align) {
    items.push_back({Kind::Text, a, b, {1, 1, 1, 1}, 0, std::move(text), px, align});
  };
  box({0, 0}, {float(size.x), 250 * s}, {0, 0, 0, 0.6f});
  box(min, max, {1, 1, 1, 0.18f}, 20 * s);
  box(min, {xAt(player_.at()), max.y}, {1, 1, 1, 0.45f}, 20 * s);
  // Past the race's end (the panel shown) the bar is dimmer: what follows is the panel.
  if (player_.endFrame() < player_.frames()) box({xAt(player_.endFrame()), min.y}, max, {0, 0, 0, 0.35f}, 0);
  for (const auto& [frame, mark] : player_.marks()) {
    const float x = xAt(frame);
    // Half the mark's width, also used as its corner radius, so a crash or the end is 10 units
    // wide and other marks 7.
    const float w = mark.kind == "crash" || mark.kind == "end" ? 5 * s : 3.5f * s;
    box({x - w, min.y - 14 * s}, {x + w, max.y + 14 * s}, MarkColor(mark.kind), w);
  }
  const float headX = xAt(player_.at());
  box({headX - 6 * s, min.y - 20 * s}, {headX + 6 * s, max.y + 20 * s}, {1, 1, 1, 1}, 6 * s);
  const double now = player_.SecondsAt(player_.at()), total = player_.SecondsAt(player_.frames());
  const std::string state = paused       ? "PAUSED"
                            : speed == 1 ? "PLAYING"
                                         : fmt::format("PLAYING \xC3\x97{:g}", speed);
  label(fmt::format("REPLAY  {}  {:.1f} / {:.1f} s", state, now, total), {min.x, 130 * s}, {max.x, 175 * s},
        40 * s, TextAlign::MiddleLeft);
  label("Space pause  \xC2\xB7  Left / Right 5 s  \xC2\xB7  Home start  \xC2\xB7  [ ] speed",
        {min.x, 185 * s}, {max.x, 235 * s}, 30 * s, TextAlign::MiddleLeft);
  label("crash", {min.x, 12 * s}, {min.x + 160 * s, 55 * s}, 28 * s, TextAlign::MiddleLeft);
  // The legend's swatches take their colours from MarkColor, so they match the marks on the bar.
  box({min.x - 22 * s, 28 * s}, {min.x - 10 * s, 40 * s}, MarkColor("crash"), 6 * s);
  box({min.x + 178 * s, 28 * s}, {min.x + 190 * s, 40 * s}, MarkColor("nos"), 6 * s);
  label("NOS", {min.x + 200 * s, 12 * s}, {min.x + 340 * s, 55 * s}, 28 * s, TextAlign::MiddleLeft);
  box({min.x + 358 * s, 28 * s}, {min.x + 370 * s, 40 * s}, MarkColor("ad"), 6 * s);
  label("ad", {min.x + 380 * s, 12 * s}, {min.x + 500 * s, 55 * s}, 28 * s, TextAlign::MiddleLeft);
  return items;
}

ReplayViewer::ReplayViewer(ReplayPlayer& player, size_t stopAt)
    : player_(player), timeline_(player), stopAt_(stopAt) {}

ReplayViewer::~ReplayViewer() {
  Engine::SetDrawing(true);
  Audio::Hold(false);
}

size_t ReplayViewer::FrameAt(double seconds) const {
  size_t lo = 0, hi = player_.frames();
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (player_.SecondsAt(mid) + 1e-9 < seconds)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

void ReplayViewer::Seek(size_t frame) {
  // The frames between run unseen and unheard; the frame landed on is drawn by the caller.
  Engine::SetDrawing(false);
  Audio::Hold(true);
  player_.SeekTo(frame);
  Engine::SetDrawing(true);
  Audio::Hold(timeline_.paused);
  // Frames owed from before the seek are dropped, or playback would run on from the landing frame
  // by a stale amount.
  budget_ = 0;
}

void ReplayViewer::PauseAt(double seconds) {
  // Set before the seek, since Seek ends by holding the sound according to this flag.
  timeline_.paused = true;
  Seek(FrameAt(seconds));
}

// The time passed in is not used: the pace is counted in replay frames per call.
bool ReplayViewer::Frame(double) {
  // The window's own devices, for the viewer; the race reads the recorded input instead.
  InputFrame in;
  Input::source().Poll(in);
  // True only on the poll where the key goes down, so holding a key acts once.
  auto pressed = [&](Key k) { return in.keys[size_t(k)] && !last_.keys[size_t(k)]; };
  bool seeked = false;
  const double now = player_.SecondsAt(player_.at());
  if (pressed(Key::Escape) && stopAt_ > 0) done_ = true;
  // Without a stop frame neither test can set done_, and the viewer stays at the end of the
  // replay.
  if (stopAt_ > 0 && player_.at() >= stopAt_) done_ = true;
  if (done_) return false;
  if (pressed(Key::Space)) {
    timeline_.paused = !timeline_.paused;
    Audio::Hold(timeline_.paused);
  }
  // Near the start the target is negative and FrameAt gives 0: at 2 s it asks for -3.
  if (pressed(Key::LeftArrow)) Seek(FrameAt(now - kSeekSeconds)), seeked = true;
  if (pressed(Key::RightArrow)) Seek(FrameAt(now + kSeekSeconds)), seeked = true;
  if (pressed(Key::Home)) Seek(0), seeked = true;
  if (pressed(Key::LeftBracket)) timeline_.speed = std::max(kMinSpeed, timeline_.speed / 2);
  if (pressed(Key::RightBracket)) timeline_.speed = std::min(kMaxSpeed, timeline_.speed * 2);
  // A press on the bar seeks, and so does dragging from it.
  glm::vec2 min, max;
  ReplayTimeline::Bar({Screen::width, Screen::height}, min, max);
  const glm::vec2 p = in.pointerPosition;
  // One bar height of reach on each side: a bar from 70 to 110 takes presses from 30 to 150.
  const float slack = (max.y - min.y);
  if (in.pointerDown && !last_.pointerDown)
    dragging_ = p.x >= min.x - slack && p.x <= max.x + slack && p.y >= min.y - slack && p.y <= max.y + slack;
  if (!in.pointerDown) dragging_ = false;
  // Once begun on the bar, a drag goes on wherever the pointer moves; the clamp below holds it to
  // the bar's ends.
  if (dragging_) {
    const float f = std::clamp((p.x - min.x) / std::max(max.x - min.x, 1.0f), 0.0f, 1.0f);
    const auto target = size_t(std::lround(double(f) * double(player_.frames())));
    // Seeking may replay from the beginning, so a pointer resting on the current frame asks for
    // nothing.
    if (target != player_.at()) Seek(target), seeked = true;
  }
  // Stored after the last test that needs the previous poll, and before the returns below, so no
  // press is seen twice.
  last_ = in;
  if (timeline_.paused || player_.at() >= player_.frames()) {
    // Space pressed at the end is undone here within the same call, as there is nothing left to
    // play.
    if (player_.at() >= player_.frames() && !timeline_.paused) {
      timeline_.paused = true;  // the end: it waits there for a seek
      Audio::Hold(true);
    }
    return false;
  }
  // The caller draws the frame landed on; stepping now would move past it.
  if (seeked) return false;
  // At speed 0.25 every fourth call steps once; at 8 each call steps eight times and draws the
  // last.
  budget_ += timeline_.speed;
  bool ran = false;
  // Faster than real time: the frames before the last run unseen.
  Engine::SetDrawing(false);
  while (budget_ >= 1 && player_.at() < player_.frames()) {
    budget_ -= 1;
    if (budget_ < 1) Engine::SetDrawing(true);
    ran = player_.Step() || ran;
  }
  Engine::SetDrawing(true);
  // If the replay runs out with budget left, its last step ran undrawn, so this returns false and
  // the caller draws.
  return ran && budget_ < 1;
}

}  // namespace tl
