// turbolanes: the game's command line. The only file that sees CLI11.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>

#include "app/Headless.h"
#include "app/Windowed.h"
#include "engine/platform/Platform.h"

namespace {
// Whether a window can be shown: an X or Wayland display, or a video driver named for SDL
// (SDL_VIDEODRIVER=offscreen draws without one).
bool HasDisplay() {
  // A variable that is set but empty counts as missing: with DISPLAY="" and nothing else set the
  // answer is false.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"})
    if (const char* v = std::getenv(name); v && *v) return true;
  return false;
}
}  // namespace

// Parses into local variables and the option structs, turns down combinations that contradict each
// other with exit code 1, then hands over to one of the two runners, whose result becomes the exit
// code.
int main(int argc, char** argv) {
  CLI::App cli{"Turbo Lanes, an arcade car-racing game"};
  tl::WindowedOptions w;
  // A reference into w, not a copy: what is set through o reaches RunWindowed(w) as well as
  // RunHeadless(o), so the shared options are filled once.
  tl::HeadlessOptions& o = w.game;
  bool headless = false, offline = false;
  std::string vsync = "on", screenshot, benchFile;
  std::string script, trace, dataDir, settings, content;
  // -1 means the option was not given. The NonNegativeNumber check keeps a user from typing it, so
  // 0 remains a real limit.
  double seconds = -1;
  cli.add_flag("--headless", headless, "Run with no window, a fixed frame time and no sleeping");
  cli.add_option("--script", script, "Replay a JSON timeline of steps (see app/Script.h)")
      ->check(CLI::ExistingFile);
  cli.add_option("--trace", trace,
                 "Write scene loads, analytics events, preference writes and log lines as JSON lines");
  cli.add_option("--data-dir", dataDir,
                 "Folder for saved progress and analytics (default $XDG_DATA_HOME/turbolanes; with "
                 "--autoplay a fresh temporary folder, removed at the end)");
  cli.add_option("--seed", o.seed, "Seed of the game's random numbers")->capture_default_str();
  cli.add_option("--settings", settings, "Build settings file (default <content>/settings.json)")
      ->check(CLI::ExistingFile);
  cli.add_option("--content", content, "Content folder (default: the source tree's content/)")
      ->check(CLI::ExistingDirectory);
  cli.add_option("--seconds", seconds,
                 "Stop after this many seconds of frame time (default 10 without a script or autoplay)")
      ->check(CLI::NonNegativeNumber);
  cli.add_option("--frame-time", o.frameTime, "Seconds per headless frame")->capture_default_str();
  cli.add_flag("--quiet", o.quiet, "No log lines on stderr");
  cli.add_option("--frames", o.frames, "Stop after this many frames")->check(CLI::NonNegativeNumber);
  cli.add_flag("--offline", offline, "The game sees no network, whatever the machine has");
  cli.add_option("--screenshot", screenshot,
                 "Windowed: write the last frame (see --frames) as a PNG and quit");
  cli.add_option("--bench-frames", w.benchFrames,
                 "Windowed: time this many frames and print their median, percentiles and longest frame")
      ->check(CLI::NonNegativeNumber);
  cli.add_option("--bench-file", benchFile,
                 "Windowed: with --bench-frames, write each timed frame's times as CSV");
  cli.add_option("--vsync", vsync,
                 "Windowed: wait for the display between frames; where the display does not wait, at most 60 "
                 "frames a second (off: no wait and no cap, for benchmarks)")
      ->check(CLI::IsMember({"on", "off"}))
      ->capture_default_str();
  cli.add_option("--width", w.window.width, "Windowed: window width in screen points")->capture_default_str();
  cli.add_option("--height", w.window.height, "Windowed: window height in screen points")
      ->capture_default_str();
  bool autoplay = false;
  tl::AutoplayOptions ap;
  // These defaults have to agree with AutoplayOptions and with the IsMember lists below, since the
  // texts are only compared with "accept" and "json" after parsing.
  std::string ads = "decline", report = "text", reportFile;
  cli.add_flag("--autoplay", autoplay,
               "Let the bot play whole levels from the saved level on (a fresh start without --data-dir); "
               "in the window when there is a display, unless --headless");
  cli.add_option("--levels", ap.levels,
                 "Levels the bot plays from the saved level on (a retried level counts again)")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  cli.add_option("--ads", ads, "Whether the bot takes the rewarded-ad offers")
      ->check(CLI::IsMember({"accept", "decline"}))
      ->capture_default_str();
  cli.add_option("--report", report, "Autoplay report on stdout: text lines or a JSON document")
      ->check(CLI::IsMember({"text", "json"}))
      ->capture_default_str();
  cli.add_option("--report-file", reportFile, "Also write the autoplay report as JSON to this file");
  std::string replay, recordDir;
  cli.add_option("--replay", replay,
                 "Play a race's replay (the data folder's replays/ keeps the last 20): in the window with "
                 "pause, seek and speed keys, or headless to its end");
  cli.add_flag("--verify", o.verify,
               "With --replay: run the race again and check it ends as recorded (exit 1 with the first frame "
               "that differs)");
  cli.add_option("--record", recordDir, "Record every race's replay in this folder (all kept)");
  cli.add_option("--replay-at", o.replayAt, "With --replay in the window: start paused this many seconds in")
      ->check(CLI::NonNegativeNumber);
  // The macro returns from main on a parse error and after --help, with CLI11's own exit code. The
  // bound variables hold the user's values only from here on, so whatever reads them has to stay
  // below.
  CLI11_PARSE(cli, argc, argv);
  o.replay = replay;
  o.recordDir = recordDir;
  // Has to come before the choice of runner, because --verify alone is enough to select the
  // headless one.
  if (o.verify && replay.empty()) {
    std::fprintf(stderr, "turbolanes: --verify checks a replay: name it with --replay\n");
    return 1;
  }
  // A replay, a script and the bot would each drive the run, so a replay is refused beside either
  // of the others; the next block refuses the remaining pair.
  if (!replay.empty() && (autoplay || !script.empty())) {
    std::fprintf(stderr,
                 "turbolanes: --replay plays a recorded race; it cannot run with --autoplay or --script\n");
    return 1;
  }
  if (autoplay) {
    if (!script.empty()) {
      std::fprintf(stderr, "turbolanes: --autoplay and --script cannot run together\n");
      return 1;
    }
    ap.acceptAds = ads == "accept";
    ap.json = report == "json";
    ap.reportFile = reportFile;
    // Copied last, once ap is complete: later changes to ap would not reach the runner. Setting
    // o.autoplay also marks the run as an autoplay one, which the choice of runner tests; without
    // --autoplay it is left alone.
    o.autoplay = ap;
  }

  o.script = script;
  o.trace = trace;
  o.dataDir = dataDir;
  o.settings = settings;
  o.content = content;
  // Without --seconds the field keeps its own default, so a runner can tell "not given" from a
  // limit of 0.
  if (seconds >= 0) o.seconds = seconds;
  // Set before either runner starts, so the game never begins with the machine's real network
  // state when --offline was given.
  tl::Application::SetForcedOffline(offline);
  // The bot plays in the window when there is a display to watch it on (at real speed, or
  // on --frame-time); --headless, or no display, plays at full speed.
  if (headless || o.verify || ((o.autoplay || !replay.empty()) && !HasDisplay())) return tl::RunHeadless(o);
  // Reached only for a windowed run; a headless one has already returned and keeps the field's
  // default. For example, --replay with --verify goes headless even with a display, --autoplay
  // does so only without one, and a plain run comes here whether or not a display was found.
  o.recordedBy = "window";
  w.screenshot = screenshot;
  w.benchFile = benchFile;
  w.window.vsync = vsync == "on";
  // Asks whether the option was typed, not what it holds: --frame-time given with its default
  // value still fixes the window's frame time, while leaving it out does not.
  w.fixedFrameTime = cli.count("--frame-time") > 0;
  return tl::RunWindowed(w);
}
