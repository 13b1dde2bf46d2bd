/*
 * Plays a recording by putting back the state in its header, loading the scene and ticking the
 * engine with each frame's recorded time while ReplayLog holds the recorded frames. Restart has to
 * come before Step, which moves one frame on; SeekTo combines the two. After the load and after
 * each tick a RaceWatch makes the marks again, and Compare keeps the first frame where they differ
 * from the recorded ones.
 */
#include "app/replay/ReplayPlayer.h"

#include <fmt/format.h>

#include "app/replay/RaceRecorder.h"
#include "engine/frame/Engine.h"
#include "engine/log/Log.h"
#include "engine/prefs/Preferences.h"
#include "engine/replay/ReplayLog.h"
#include "engine/scenes/Assets.h"
#include "engine/scenes/KeptObjects.h"
#include "engine/scenes/SceneManager.h"
#include "engine/time/Random.h"
#include "engine/ui/UI.h"
#include "game/core/GameConstants.h"
#include "game/core/ScriptableCar.h"

namespace tl {
namespace {

// Keeps the marks in recorded order, which Compare's equality test depends on.
std::vector<std::string> RecordedMarks(const ReplayFrame& f) {
  std::vector<std::string> out;
  for (const ReplayEvent& e : f.events)
    if (e.channel == ReplayChannel::Mark) out.push_back(e.data);
  return out;
}

// The header's start state back in the engine and game; throws on a field of the wrong kind.
void RestoreStart(const nlohmann::json& h) {
  // The kept objects first: their waking may touch what the rest puts back.
  ReplayLog::HoldAnswers(true);
  // Ends the hold on every way out, including when a missing or mistyped header field throws
  // below.
  struct Release {
    ~Release() { ReplayLog::HoldAnswers(false); }
  } release;
  KeptObjects::Restore(h.at("kept"));
  Preferences::OpenInMemory();
  for (const auto& [key, value] : h.at("prefs").items())
    Preferences::Store().SetInt(key, value.get<std::int32_t>());
  // The cars as the recording's races and garage left them: upgrades and NOS live in the catalogue.
  ScriptableCar::Catalogue()->Restore(h.at("cars"));
  GameConstants::Restore(h.at("state"));
  const auto& r = h.at("random");
  Random::Restore({r.at(0).get<std::uint64_t>(), r.at(1).get<std::uint64_t>(), r.at(2).get<std::uint64_t>(),
                   r.at(3).get<std::uint64_t>()});
  const auto& c = h.at("clock");
  Engine::Clock clock;
  clock.time = c.at("time").get<double>();
  clock.unscaledTime = c.at("unscaledTime").get<double>();
  clock.fixedTime = c.at("fixedTime").get<double>();
  clock.accumulator = c.at("accumulator").get<double>();
  clock.timeScale = c.at("timeScale").get<float>();
  clock.fixedDeltaTime = c.at("fixedDeltaTime").get<float>();
  clock.deltaTime = c.at("deltaTime").get<float>();
  clock.unscaledDeltaTime = c.at("unscaledDeltaTime").get<float>();
  clock.frameCount = c.at("frameCount").get<long long>();
  Engine::RestoreClock(clock);
  const auto& in = h.at("input");
  InputFrame last;
  last.pointerDown = in.at("down").get<bool>();
  last.pointerPosition = {in.at("x").get<float>(), in.at("y").get<float>()};
  last.mouseX = in.at("mouseX").get<float>();
  const auto keys = in.at("keys").get<std::uint32_t>();
  // Bit i of the mask is key i: a mask of 5 holds down keys 0 and 2.
  for (size_t i = 0; i < last.keys.size(); ++i) last.keys[i] = (keys >> i) & 1;
  Input::Restore(last, in.at("claimed").get<bool>());
  const auto& s = h.at("insets");
  UI::SetInsets({s.at(0).get<float>(), s.at(1).get<float>(), s.at(2).get<float>(), s.at(3).get<float>()});
}

}  // namespace

// Builds the timeline once. seconds_[i] is the sum of frame times 1 to i; frame 0 is the scene's
// load and adds nothing, so times of 0.02 and 0.02 give 0, 0.02, 0.04.
ReplayPlayer::ReplayPlayer(Replay replay, std::function<void(std::string_view)> applyStep)
    : replay_(std::move(replay)), applyStep_(std::move(applyStep)) {
  end_ = frames();
  double t = 0;
  seconds_.push_back(0);
  for (size_t i = 0; i < replay_.frames.size(); ++i) {
    if (i > 0) seconds_.push_back(t += replay_.frames[i].seconds);
    for (const ReplayEvent& e : replay_.frames[i].events) {
      if (e.channel != ReplayChannel::Mark) continue;
      Mark m = ParseMark(e.data);
      // Checks come too often to list among marks_, but Compare still tests them.
      if (m.kind == "check") continue;
      // The first end mark wins. Parsing runs without exceptions: bad JSON gives a discarded
      // value, which is not null, so a later end mark cannot replace it.
      if (m.kind == "end" && recordedEnd_.is_null()) {
        end_ = i;
        recordedEnd_ = nlohmann::json::parse(m.rest, nullptr, false);
      }
      marks_.emplace_back(i, std::move(m));
    }
  }
}

// ReplayLog was handed a pointer to this object's frames, so playing stops before they are
// destroyed.
ReplayPlayer::~ReplayPlayer() { ReplayLog::StopPlaying(); }

// Returns nothing when the replay may play, else the reason. A missing build or content reads as
// empty text; one of another type would throw, which ParseReplay has already ruled out.
std::optional<std::string> ReplayPlayer::Refusal(const Replay& r) {
  const std::string build = r.header.value("build", ""), content = r.header.value("content", "");
  if (build != BuildId())
    return fmt::format(
        "it was recorded by build {}, and this is build {}: races are only the same on the build "
        "that recorded them",
        build, BuildId());
  if (content != ContentHash(Assets::Root()))
    return fmt::format("it was recorded with other content (hash {}; this content folder, {}, has {})",
                       content, Assets::Root().string(), ContentHash(Assets::Root()));
  if (!r.header.contains("scene") || !r.header["scene"].is_string())
    return std::string("its header names no scene");
  return std::nullopt;
}

bool ReplayPlayer::Restart() {
  Engine::ResetWorld();
  ReplayLog::Play(&replay_.frames);
  // Frame 0 is in place before the state is restored and the scene loaded, since it holds what the
  // load asked.
  ReplayLog::PlayFrame(0);
  try {
    RestoreStart(replay_.header);
  } catch (const std::exception& e) {
    Log::Error("replay: the start state in its header cannot be used ({})", e.what());
    return false;
  }
  // Taps land where they did: headless takes the recording's screen; a window scales them to its own.
  if (const auto& screen = replay_.header["screen"]; screen.is_array() && screen.size() == 2 &&
                                                     screen[0].is_number_integer() &&
                                                     screen[1].is_number_integer()) {
    // Sizes must be above zero because they divide below. A 640x360 recording in a 1280x720 window
    // scales the pointer by 2 each way; once the recorded screen is adopted the scale is 1.
    const glm::ivec2 recorded{screen[0].get<int>(), screen[1].get<int>()};
    if (recorded.x > 0 && recorded.y > 0) {
      if (adoptScreen_) {
        Screen::width = recorded.x;
        Screen::height = recorded.y;
      }
      ReplayLog::SetPointerScale(glm::vec2(Screen::width, Screen::height) / glm::vec2(recorded));
    }
  }
  // A fresh watch starts with its flags down and its frame count at zero, so marks and checks fall
  // on the same frames as in the recording.
  watch_ = RaceWatch{};
  difference_.reset();
  if (!SceneManager::LoadSceneNow(replay_.header["scene"].get<std::string>())) return false;
  // Frame 0 was used up by the load, so stepping begins at 1.
  next_ = 1;
  Compare(0, watch_.AfterFrame());
  return true;
}

bool ReplayPlayer::Step() {
  // next_ at 0 means no Restart has got as far as loading the scene; at the other end the frames
  // have run out.
  if (next_ == 0 || next_ >= replay_.frames.size()) return false;
  const size_t i = next_++;
  const ReplayFrame& f = replay_.frames[i];
  // The frame's recorded input is selected first, then its clicks and script steps run, and only
  // then the tick, so they take effect in the frame they were recorded for.
  ReplayLog::PlayFrame(i);
  // Between frames, as they came: clicks from a front-end and script steps.
  for (const ReplayEvent& e : f.events) {
    if (e.channel == ReplayChannel::Click) UI::ClickButton(e.data);
    if (e.channel == ReplayChannel::Script && applyStep_) applyStep_(e.data);
  }
  Engine::Tick(f.seconds);
  Preferences::Flush();
  Compare(i, watch_.AfterFrame());
  return true;
}

// There is no stepping back: an earlier frame means a restart and playing up to it, so the cost
// grows with the frame number. A forward seek goes on from where it is, and a Step that returns
// false ends the loop.
void ReplayPlayer::SeekTo(size_t frame) {
  frame = std::min(frame, frames());
  if (frame < at() || next_ == 0) Restart();
  while (at() < frame && Step()) {
  }
}

// Frames past the end give the replay's whole length.
double ReplayPlayer::SecondsAt(size_t frame) const {
  return seconds_.empty() ? 0 : seconds_[std::min(frame, seconds_.size() - 1)];
}

void ReplayPlayer::Compare(size_t frame, const std::vector<std::string>& now) {
  // Once a race has gone another way, later differences mostly follow from the first, so that one
  // is kept until Restart clears it.
  if (difference_) return;
  const std::vector<std::string> recorded = RecordedMarks(replay_.frames[frame]);
  if (recorded == now) return;
  // An empty list reads as "nothing": a recorded crash that did not recur gives "the recording saw
  // crash; the replay saw nothing".
  auto list = [](const std::vector<std::string>& v) {
    std::string s;
    for (const auto& m : v) s += (s.empty() ? "" : ", ") + m;
    return s.empty() ? std::string("nothing") : s;
  };
  differenceFrame_ = frame;
  difference_ = fmt::format("frame {} differs: the recording saw {}; the replay saw {}", frame,
                            list(recorded), list(now));
}

}  // namespace tl
