#pragma once
// The headless front-end: the whole game with no window, a fixed frame time and no
// sleeping, so a run is reproducible from its seed, script, settings and data folder.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tl {

struct HeadlessOptions {
  std::filesystem::path script;    // empty: no script
  std::filesystem::path trace;     // empty: no trace
  std::filesystem::path dataDir;   // empty: $XDG_DATA_HOME/turbolanes
  std::filesystem::path settings;  // empty: <content>/settings.json
  std::filesystem::path content;   // empty: the built-in content folder
  std::uint64_t seed = 1;
  double frameTime = 1.0 / 60;    // seconds per frame
  std::optional<double> seconds;  // stop after this much frame time (default 10 s headless without a script)
  long long frames = -1;          // stop after this many frames (-1: no limit)
  bool quiet = false;             // no log lines on stderr
};

class AdOverlay;

/// What a windowed front-end adds to the one frame loop: real time, presentation, devices.
class FrontEnd {
 public:
  virtual ~FrontEnd() = default;
  /// The run's ad overlay, to draw (its pointer handling runs in both front-ends).
  virtual void UseOverlay(const AdOverlay& overlay) = 0;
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

}  // namespace tl
