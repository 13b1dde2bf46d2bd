#pragma once
// The headless front-end: the whole game with no window, a fixed frame time and no
// sleeping, so a run is reproducible from its seed, script, settings and data folder.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/autoplay/Autoplay.h"

namespace tl {

struct HeadlessOptions {
  std::filesystem::path script;    // empty: no script
  std::filesystem::path trace;     // empty: no trace
  std::filesystem::path dataDir;   // empty: $XDG_DATA_HOME/turbolanes
  std::filesystem::path settings;  // empty: <content>/settings.json
  std::filesystem::path content;   // empty: the built-in content folder
  std::uint64_t seed = 1;
  double frameTime = 1.0 / 60;  // seconds per frame
  std::optional<double>
      seconds;  // stop after this much frame time (default 10 s headless without a script or autoplay)
  long long frames = -1;                    // stop after this many frames (-1: no limit)
  bool quiet = false;                       // no log lines on stderr
  std::optional<AutoplayOptions> autoplay;  // the bot plays; none: the script or nothing does
  std::string savesRefused;                 // not empty: saves and analytics stay in memory, for this reason
  std::filesystem::path replay;             // not empty: play this replay instead of the game
  bool verify = false;                      // with replay: check its end, exit 1 where it differs
  double replayAt = -1;                     // with replay in a window: start paused this many seconds in
  std::filesystem::path recordDir;          // not empty: races are recorded here (default <data>/replays)
  std::string recordedBy = "headless";      // which front-end records, for the replay's header
};

class AdOverlay;
class ReplayPlayer;
class ReplayTimeline;

/// What a windowed front-end adds to the one frame loop: real time, presentation, devices.
class FrontEnd {
 public:
  virtual ~FrontEnd() = default;
  /// The run's ad overlay, to draw (its pointer handling runs in both front-ends).
  virtual void UseOverlay(const AdOverlay& overlay) = 0;
  /// A replay's timeline, to draw over the game (nullptr: none).
  virtual void UseTimeline(const ReplayTimeline* timeline) { (void)timeline; }
  /// Before each frame: handles device events; returns the frame's time in seconds.
  virtual double BeginFrame() = 0;
  /// After each frame: presents it; false ends the run (a screenshot written, a benchmark done).
  virtual bool EndFrame() = 0;
};

/// The data folder when none is given: $XDG_DATA_HOME/turbolanes, else ~/.local/share/turbolanes.
std::filesystem::path DefaultDataDir();

/// Runs the game headless; returns the process exit code (0: ran to the end or quit).
int RunHeadless(const HeadlessOptions& options);
/// Runs the game with a front-end around each frame (nullptr: headless); returns the exit code.
int RunGame(const HeadlessOptions& options, FrontEnd* frontEnd);

/// One run of the game a frame at a time, for a platform that calls each frame itself (the
/// browser's animation frames). RunGame is Begin, Play and End.
class GameRun {
 public:
  /// Keeps `options` and `frontEnd` (nullptr: headless) for the whole run.
  GameRun(const HeadlessOptions& options, FrontEnd* frontEnd);
  ~GameRun();
  GameRun(const GameRun&) = delete;
  GameRun& operator=(const GameRun&) = delete;

  /// Sets up the services and loads the start scene; false when there is nothing to run.
  bool Begin();
  /// One frame, and the bot's look at the game after it; false once the run is over.
  bool Frame();
  /// Every frame to the end; a script's steps drive them when there is one.
  void Play();
  /// Tears the run down (once; the destructor does it too); returns the exit code.
  int End();
  /// The bot's run when it plays, else none.
  const Autoplay* autoplay() const;
  /// The replay being played (--replay), else none.
  ReplayPlayer* replay();

 private:
  bool BeginReplay();
  int FinishReplay();
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace tl
