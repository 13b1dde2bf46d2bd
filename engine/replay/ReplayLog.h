#pragma once
// The outside stream of a run, frame by frame: the frame's time, its input and every event
// that reaches the game from outside it (the app paused, a button clicked by a front-end or
// a script, an ad network's report, the answer of an outside check). Recording notes them as
// they arrive; playing hands them back at the same places, so a race runs again to the same
// result. Main thread only, except Note (an outside service may report from its own thread
// while the main thread waits for it).
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/input/Input.h"

namespace tl {

enum class ReplayChannel : std::uint8_t {
  Click = 1,   // a button clicked between frames: its object path
  Script = 2,  // a script step that changes the game directly: the step as JSON
  Pause = 3,   // the app paused ("1") or resumed ("0"), as delivered
  Answer = 4,  // an outside check's answer changed: "<question> <ask number> <value>"
  Ad = 5,      // an ad network report as delivered to the game (JSON)
  Mark = 6,    // what the game did, for a timeline and checks; never read back into the game
};
constexpr int kReplayChannelLast = 6;

struct ReplayEvent {
  ReplayChannel channel = ReplayChannel::Mark;
  std::string data;
  bool operator==(const ReplayEvent&) const = default;
};

struct ReplayFrame {
  double seconds = 0;  // the frame time handed to Engine::Tick, bit for bit
  InputFrame input;
  std::vector<ReplayEvent> events;  // in the order they arrived
};

/// Outside checks the game asks during frames; only a change of answer is kept.
enum class Question : std::uint8_t {
  Reachability,
  InterstitialReady,
  RewardedReady,
  AppOpenReady,
  BannerShown,      // 0: none; else 1 + the banner's position
  AdCovers,         // a full-screen ad is on screen
  ReplayAvailable,  // the front-end has the race just played to watch again
  Count
};

class ReplayLog {
 public:
  using FrameSink = std::function<void(ReplayFrame&&)>;

  /// Starts recording: each frame, from the next BeginFrame, goes to `sink` at EndFrame.
  static void Record(FrameSink sink);
  static void StopRecording();
  /// Recording again after a replay played the same frames (a replay watched in the game):
  /// the answers go on from where the replay left them, as the recording's did.
  static void ResumeRecording(FrameSink sink);
  static bool recording();

  /// Starts playing `frames` (kept by the caller while playing); PlayFrame picks each one.
  static void Play(const std::vector<ReplayFrame>* frames);
  static void StopPlaying();
  static bool playing();
  /// Playing: recorded pointer positions are multiplied by this (a screen of another size than
  /// the recording's); 1 by default.
  static void SetPointerScale(glm::vec2 scale);
  /// Playing: the frame the next Engine::Tick runs.
  static void PlayFrame(size_t index);

  /// Before Engine::Tick with the seconds it is given; after it, EndFrame.
  static void BeginFrame(double seconds);
  static void EndFrame();

  /// Recording: adds an event to the frame being recorded (events between frames join the next).
  static void Note(ReplayChannel channel, std::string data);
  /// Playing: the current frame's events of a channel, in order.
  static std::vector<std::string_view> Events(ReplayChannel channel);

  /// An outside check: recording notes a changed answer and returns `live`; playing returns
  /// the answer recorded at the same ask (and `live` before the first one).
  static int Answer(Question question, int live);
  /// Held: answers are the live ones and are not counted (a replay building its start, which the
  /// recording never asked).
  static void HoldAnswers(bool held);
};

}  // namespace tl
