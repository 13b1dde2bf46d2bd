#include "app/Headless.h"

#include <fmt/format.h>
#include <fmt/std.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "app/AdOverlay.h"
#include "app/ScratchFolder.h"
#include "app/Script.h"
#include "app/Trace.h"
#include "app/autoplay/Bot.h"
#include "app/replay/RaceRecorder.h"
#include "app/replay/ReplayPlayer.h"
#include "app/replay/ReplayViewer.h"
#include "engine/audio/AudioSource.h"
#include "engine/frame/Engine.h"
#include "engine/input/Input.h"
#include "engine/json/JsonRead.h"
#include "engine/log/Log.h"
#include "engine/prefs/DataFolder.h"
#include "engine/prefs/Preferences.h"
#include "engine/replay/ReplayLog.h"
#include "engine/scenes/Assets.h"
#include "engine/scenes/SceneManager.h"
#include "engine/time/MainThread.h"
#include "engine/time/Random.h"
#include "engine/time/Time.h"
#include "game/GameTypes.h"
#include "game/core/ScriptableCar.h"
#include "game/core/Services.h"
#include "game/monetisation/AdSdk.h"

namespace tl {
namespace {

// The outcome that the analytics dependency check is made to report.
struct RunSettings {
  analytics::DependencyStatus dependencyStatus = analytics::DependencyStatus::Available;
};

// The "analytics" part of the settings file; the rest belongs to other modules.
RunSettings ReadSettings(const std::filesystem::path& file, bool required) {
  // A missing file is an error only when `required` is set, that is, when the caller named the
  // file; otherwise the defaults apply.
  RunSettings s;
  std::error_code ec;
  // The error_code overload does not throw: a path that cannot be examined counts as missing.
  if (!std::filesystem::exists(file, ec)) {
    if (required) throw std::runtime_error(fmt::format("cannot read the settings file {}", file));
    return s;
  }
  nlohmann::json doc;
  if (auto problem = ReadJsonFile(file, doc)) {
    // The parser's text may quote the SDK key: only the place is passed on.
    const bool syntax = problem->byte > 0;
    throw std::runtime_error(
        fmt::format("settings {}{}: {}", file, problem->path.empty() ? "" : " at " + problem->path,
                    syntax ? fmt::format("not valid JSON (near byte {})", problem->byte) : problem->what));
  }
  if (!doc.is_object()) throw std::runtime_error(fmt::format("settings {}: expected an object", file));
  auto a = doc.find("analytics");
  if (a == doc.end()) return s;
  if (!a->is_object())
    throw std::runtime_error(fmt::format("settings {} at /analytics: expected an object", file));
  for (auto it = a->begin(); it != a->end(); ++it) {
    // Unknown keys are refused, so a misspelt one cannot be ignored silently and leave the default
    // in force.
    if (it.key() != "dependencyStatus")
      throw std::runtime_error(fmt::format(
          "settings {} at /analytics/{}: unknown key (expected dependencyStatus)", file, it.key()));
  }
  if (auto d = a->find("dependencyStatus"); d != a->end()) {
    using analytics::DependencyStatus;
    bool found = false;
    // The names come from ToString, so the file uses the same spelling as the enum's text form. A
    // value that is not a string matches none and ends in the same message.
    for (auto st : {DependencyStatus::Available, DependencyStatus::Missing, DependencyStatus::OutOfDate,
                    DependencyStatus::Disabled, DependencyStatus::NoPermission, DependencyStatus::Failed})
      if (d->is_string() && d->get<std::string>() == analytics::ToString(st)) {
        s.dependencyStatus = st;
        found = true;
      }
    if (!found)
      throw std::runtime_error(fmt::format(
          "settings {} at /analytics/dependencyStatus: expected Available, Missing, OutOfDate, Disabled, "
          "NoPermission or Failed",
          file));
  }
  return s;
}

}  // namespace

std::filesystem::path DefaultDataDir() {
  // An empty variable is treated like an unset one.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
    return std::filesystem::path(xdg) / "turbolanes";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::filesystem::path(home) / ".local" / "share" / "turbolanes";
  // Without either variable the folder is relative to the current directory.
  return std::filesystem::path("turbolanes-data");
}

int RunHeadless(const HeadlessOptions& o) { return RunGame(o, nullptr); }

int RunGame(const HeadlessOptions& o, FrontEnd* frontEnd) {
  GameRun run(o, frontEnd);
  if (run.Begin()) run.Play();
  return run.End();
}

// What a run holds from Begin to End.
struct GameRun::State {
  State(const HeadlessOptions& options, FrontEnd* f) : o(options), frontEnd(f) {}
  const HeadlessOptions& o;
  FrontEnd* frontEnd;
  std::optional<ScratchFolder> botFolder;  // first, so everything that writes there goes before it
  std::optional<Script> script;
  std::unique_ptr<Trace> trace;
  std::optional<DataFolder> folder;
  std::shared_ptr<analytics::EventAnalytics> events;
  std::shared_ptr<analytics::ProgressionAnalytics> progression;
  std::shared_ptr<analytics::CrashReporter> crashes;
  AdOverlay adOverlay;
  std::optional<Autoplay> autoplay;
  std::optional<RaceRecorder> recorder;
  std::unique_ptr<ReplayPlayer> player;
  std::unique_ptr<ReplayViewer> viewer;
  // Watching the race just played from the level-complete panel: what the game goes back to.
  struct InGameReplay {
    size_t returnAt = 0;  // the frame the Replay button was clicked in
    std::shared_ptr<InputSource> input;
    std::shared_ptr<analytics::EventAnalytics> events;
    std::shared_ptr<analytics::ProgressionAnalytics> progression;
  };
  std::optional<InGameReplay> inGame;
  bool replayAsked = false;
  std::filesystem::path prefsFile;  // the preference store's file (empty: saves stay in memory)
  bool started = false, loaded = false, ended = false, over = false;
  int code = 0;
  long long maxFrames = -1;
  double limit = -1;
  long long frames = 0;
  double elapsed = 0;  // windowed: seconds of real frame time

  bool ReplayTick();
  void StartInGameReplay();
  void EndInGameReplay();
  // One frame of the loop; false when the run must stop (quit or a limit).
  bool Tick() {
    if (inGame) return ReplayTick();
    if (Engine::quitRequested() || (maxFrames >= 0 && frames >= maxFrames)) return false;
    if (frontEnd && limit >= 0 && elapsed >= limit) return false;
    double dt = frontEnd ? frontEnd->BeginFrame() : o.frameTime;
    // Real frame times go in whole microseconds, as a replay keeps them.
    if (frontEnd && dt != o.frameTime) dt = std::round(dt * 1e6) / 1e6;
    elapsed += dt;
    if (autoplay) autoplay->BeginFrame(dt);  // in a window, the bot's clock is real time
    ReplayLog::BeginFrame(dt);
    Engine::Tick(dt);
    Preferences::Flush();
    ++frames;
    // Service threads settle inside the frame they were started in, so the run
    // does not depend on how fast those threads are.
    events->WaitForChecks();
    if (recorder) recorder->AfterFrame();
    if (replayAsked) StartInGameReplay();
    if (trace) trace->Flush();
    return !frontEnd || frontEnd->EndFrame();
  }
};

// A replay starts long after the splash readied the analytics: they are ready for it too.
static void ServicesAsAfterTheSplash() {
  if (auto& progression = Services::progression()) progression->Initialize();
  if (auto& events = Services::events()) {
    events->CheckDependenciesAsync([](analytics::DependencyStatus) {});
    events->WaitForChecks();
  }
}

// A replay's frame: the recording's next frame headless; in a window, what the viewer asks for.
bool GameRun::State::ReplayTick() {
  if (Engine::quitRequested() || (maxFrames >= 0 && frames >= maxFrames)) return false;
  if (!frontEnd) {
    ++frames;
    const bool more = player->Step();
    if (trace) trace->Flush();
    if (inGame && (player->at() >= player->endFrame() || !more)) EndInGameReplay();
    return more || inGame.has_value() || !player;
  }
  const double dt = frontEnd->BeginFrame();
  ++frames;
  if (!viewer->Frame(dt)) Engine::Redraw();  // paused: the same frame again, with the timeline over it
  if (trace) trace->Flush();
  if (inGame && viewer->done()) EndInGameReplay();
  return frontEnd->EndFrame();
}

// After the frame the Replay button was clicked in: the race from its start, watched; then the
// frames after its end up to that click, unseen, so the game goes on exactly where it was.
void GameRun::State::StartInGameReplay() {
  replayAsked = false;
  Replay replay;
  try {
    replay = recorder->Snapshot();
  } catch (const std::exception& e) {
    Log::Error("The race cannot be watched again: {}", e.what());
    return;
  }
  Log::Info("Replay of the race just played: {}", recorder->current().string());
  InGameReplay g;
  g.returnAt = replay.frames.size() - 1;
  g.input = Input::sharedSource();
  g.events = events;
  g.progression = progression;
  // Nothing of the replay reaches the saves or the analytics: the game has already seen it.
  Preferences::Flush();
  Preferences::WriteBehind(false);
  Services::Install(
      std::make_shared<analytics::EventAnalytics>(std::make_shared<analytics::MemoryEventRecorder>()),
      std::make_shared<analytics::ProgressionAnalytics>(
          std::make_shared<analytics::MemoryProgressionRecorder>()),
      crashes);
  ServicesAsAfterTheSplash();
  inGame = std::move(g);
  player =
      std::make_unique<ReplayPlayer>(std::move(replay), [](std::string_view step) { Script::Apply(step); });
  if (!player->Restart()) Log::Error("The race's replay could not start; back to the panel");
  if (frontEnd) {
    viewer = std::make_unique<ReplayViewer>(*player, player->endFrame());
    frontEnd->UseTimeline(&viewer->timeline());
  }
}

void GameRun::State::EndInGameReplay() {
  InGameReplay g = std::move(*inGame);
  Engine::SetDrawing(false);
  Audio::Hold(true);
  player->SeekTo(g.returnAt);  // the Replay click comes again here: still watching, it asks for nothing
  Engine::SetDrawing(true);
  Audio::Hold(false);
  inGame.reset();
  replayAsked = false;
  if (player->difference())
    Log::Error("The race's replay went another way ({}); the game goes on from it", *player->difference());
  if (frontEnd) frontEnd->UseTimeline(nullptr);
  viewer.reset();
  player.reset();  // the log stops playing
  if (!prefsFile.empty()) {
    Preferences::Open(prefsFile);
  } else {
    const auto values = Preferences::Store().values();
    Preferences::OpenInMemory();
    for (const auto& [k, v] : values) Preferences::Store().SetInt(k, v);
  }
  Preferences::WriteBehind(frontEnd != nullptr);
  Services::Install(g.events, g.progression, crashes);
  Input::SetSource(g.input);
  recorder->Resume();
  Log::Info("Back to the level-complete panel");
}

GameRun::GameRun(const HeadlessOptions& options, FrontEnd* frontEnd)
    : s_(std::make_unique<State>(options, frontEnd)) {}

GameRun::~GameRun() { End(); }

const Autoplay* GameRun::autoplay() const { return s_->autoplay ? &*s_->autoplay : nullptr; }
ReplayPlayer* GameRun::replay() { return s_->player.get(); }

bool GameRun::Begin() {
  State& s = *s_;
  const HeadlessOptions& o = s.o;
  s.code = 1;
  MainThread::AdoptCurrentThread();
  Log::SetEcho(!o.quiet);
  if (!o.content.empty()) Assets::SetRoot(o.content);
  if (!(o.frameTime > 0 && o.frameTime <= 1.0 / 3)) {
    std::fprintf(stderr, "turbolanes: --frame-time must be above 0 and at most 1/3 s\n");
    return false;
  }

  RunSettings settings;
  try {
    if (!o.script.empty()) s.script = Script::Load(o.script);
    settings = o.settings.empty() ? ReadSettings(Assets::Root() / "settings.json", false)
                                  : ReadSettings(o.settings, true);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "turbolanes: %s\n", e.what());
    return false;
  }

  // The bot never plays into the player's save: without --data-dir it gets a fresh folder,
  // removed at the end (held first in the run's state, so it goes last).
  if (o.autoplay && o.dataDir.empty()) {
    try {
      s.botFolder.emplace("turbolanes-bot");
    } catch (const std::exception& e) {
      std::fprintf(stderr, "turbolanes: no data folder for the bot (%s); name one with --data-dir\n",
                   e.what());
      return false;
    }
    if (!o.quiet)
      std::fprintf(
          stderr,
          "turbolanes: the bot plays from a fresh start in a fresh data folder, %s, removed at the end "
          "(--data-dir keeps its save)\n",
          s.botFolder->path().c_str());
  }
  const std::filesystem::path dataDir = !o.dataDir.empty() ? o.dataDir
                                        : s.botFolder      ? s.botFolder->path()
                                                           : DefaultDataDir();
  if (!o.trace.empty()) {
    try {
      s.trace = std::make_unique<Trace>(o.trace);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "turbolanes: %s\n", e.what());
      return false;
    }
    s.trace->AttachEngine();
  }
  s.started = true;
  s.code = 0;

  RegisterGameTypes();
  Random::Seed(o.seed);
  Preferences::SetErrorReporter([](std::string_view message) { Log::Error("{}", message); });
  // A frame's preference changes (a level's rewards set several) reach the disk in one
  // atomic write after the frame, instead of one write with two fsyncs each.
  Preferences::DeferWrites(true);
  // In a window that write goes to a writer thread: its fsyncs took up to 40 ms, more than a
  // frame's budget. Headless it ends before the frame does, so a failure shows in its frame.
  Preferences::WriteBehind(s.frontEnd != nullptr);
  // Held for the whole run: a second instance on this folder keeps its saves in memory.
  const DataFolder& folder = s.folder.emplace(DataFolder::Claim(dataDir));
  analytics::EventAnalyticsOptions eo;
  eo.checkOutcome = settings.dependencyStatus;
  const bool replaying = !o.replay.empty();
  bool analyticsInMemory = !folder.usable() || !o.savesRefused.empty() || replaying;
  if (replaying) {
    Preferences::OpenInMemory();  // a replay plays from the state it recorded and saves nothing
  } else if (folder.usable() && o.savesRefused.empty()) {
    Preferences::Open(dataDir / "prefs.json");
    s.prefsFile = dataDir / "prefs.json";
    try {
      s.events = std::make_shared<analytics::EventAnalytics>(
          std::make_shared<analytics::JsonLinesEventSink>(dataDir), eo);
      s.progression = std::make_shared<analytics::ProgressionAnalytics>(
          std::make_shared<analytics::JsonLinesProgressionSink>(dataDir));
      s.crashes = std::make_shared<analytics::CrashReporter>(dataDir);
    } catch (const std::exception& e) {
      analyticsInMemory = true;
      // The preference store reported its own trouble, if it had any: say where saves go.
      const std::filesystem::path saves = Preferences::SavedTo();
      Log::Error("Analytics files not used ({}); analytics stay in memory this run, {}", e.what(),
                 saves.empty() ? "and so do saves" : "saves go to " + saves.string());
    }
  } else {
    Preferences::OpenInMemory();
    Log::Error("Data folder not used ({}); saves and analytics stay in memory this run",
               o.savesRefused.empty() ? folder.reason() : o.savesRefused);
  }
  if (analyticsInMemory) {
    s.events =
        std::make_shared<analytics::EventAnalytics>(std::make_shared<analytics::MemoryEventRecorder>(), eo);
    s.progression = std::make_shared<analytics::ProgressionAnalytics>(
        std::make_shared<analytics::MemoryProgressionRecorder>());
  }
  Services::Install(s.events, s.progression, s.crashes);
  if (s.trace) s.trace->AttachAnalytics(s.events.get(), s.progression.get());
  try {
    AdSdk::InstallSimulated(o.settings.empty() ? Assets::Root() / "settings.json" : o.settings);
  } catch (const ads::AdSettingsError& e) {
    Log::Error("{}; no ads this run", e.what());
  }
  s.adOverlay.Install();
  if (s.frontEnd) s.frontEnd->UseOverlay(s.adOverlay);
  if (s.trace)
    AdSdk::SetTraceObserver([t = s.trace.get()](const ads::AdTrace& a) {
      Trace::Line line = Trace::Line::parse(ads::ToJson(a).dump());
      line["sdk"] = line["kind"];  // "call" or "event"; the line's own kind is "ad"
      line.erase("kind");
      t->Write("ad", std::move(line));
    });

  if (s.frontEnd)
    Log::Info("Turbo Lanes: seed {}", o.seed);
  else
    Log::Info("Turbo Lanes headless: seed {}, frame time {:.6f} s", o.seed, o.frameTime);
  try {
    ScriptableCar::Catalogue();  // bad car data shows at start, not mid-race
  } catch (const std::exception& e) {
    Log::Error("car catalogue: {}", e.what());
  }

  if (replaying) return BeginReplay();
  if ((folder.usable() && o.savesRefused.empty()) || !o.recordDir.empty()) {
    RecorderOptions ro;
    ro.folder = o.recordDir.empty() ? dataDir / "replays" : o.recordDir;
    ro.keep = o.recordDir.empty() ? 20 : 0;
    ro.seed = o.seed;
    ro.frameTime = s.frontEnd ? 0 : o.frameTime;
    ro.recordedBy = o.recordedBy;
    // A crash report names the replay of the race it happened in.
    if (s.crashes)
      ro.onReplay = [](const std::filesystem::path& f) {
        analytics::CrashReporter::SetContext(f.empty() ? std::string() : "replay: " + f.string());
      };
    s.recorder.emplace(std::move(ro));
    Services::SetRaceReplay([&s] { return !s.inGame && s.recorder && s.recorder->ended(); },
                            [&s] { s.replayAsked = !s.inGame; });
  }

  const auto& build = SceneManager::BuildScenes();
  if (build.empty() || !SceneManager::LoadSceneNow(build[0])) {
    Log::Error("no start scene: content/scenes/index.json must list the splash scene first");
    s.code = 1;
    return false;
  }
  s.loaded = true;
  s.limit = o.seconds ? *o.seconds : (s.script || s.frontEnd || o.autoplay ? -1.0 : 10.0);
  s.maxFrames = s.limit < 0 || s.frontEnd ? -1 : std::llround(s.limit / o.frameTime);
  if (o.frames >= 0) s.maxFrames = s.maxFrames < 0 ? o.frames : std::min(s.maxFrames, o.frames);
  if (o.autoplay) {
    s.autoplay.emplace(*o.autoplay, o.frameTime);
    Input::SetSource(s.autoplay->bot());  // in a window too: the bot's hands, not the devices
  }
  return true;
}

bool GameRun::BeginReplay() {
  State& s = *s_;
  const HeadlessOptions& o = s.o;
  s.code = 1;
  Replay replay;
  try {
    replay = ReadReplay(o.replay);
  } catch (const ReplayError& e) {
    std::fprintf(stderr, "turbolanes: %s\n", e.what());
    return false;
  }
  if (auto why = ReplayPlayer::Refusal(replay)) {
    std::fprintf(stderr, "turbolanes: cannot play the replay %s: %s\n", o.replay.c_str(), why->c_str());
    return false;
  }
  if (replay.cutShortAt)
    Log::Info(
        "The replay {} ends inside a second of frames at byte {} (the run that recorded it stopped there); "
        "it plays up to there",
        o.replay.string(), *replay.cutShortAt);
  s.player =
      std::make_unique<ReplayPlayer>(std::move(replay), [](std::string_view step) { Script::Apply(step); });
  s.player->AdoptScreen(!s.frontEnd);
  ServicesAsAfterTheSplash();
  if (!s.player->Restart()) return false;
  if (s.frontEnd) {
    s.viewer = std::make_unique<ReplayViewer>(*s.player);
    if (o.replayAt >= 0) s.viewer->PauseAt(o.replayAt);
    s.frontEnd->UseTimeline(&s.viewer->timeline());
  }
  s.code = 0;
  s.loaded = true;
  s.maxFrames = o.frames;
  return true;
}

// How the replay went: its end as recorded and as replayed; with --verify, 1 where they part.
int GameRun::FinishReplay() {
  State& s = *s_;
  const ReplayPlayer& p = *s.player;
  const std::string name = s.o.replay.string();
  auto describe = [](const nlohmann::json& end) {
    if (!end.is_object()) return std::string("no end");
    return fmt::format("{} place {}/{} in {:.3f} s, coins {}, crashes {}", end.value("result", "?"),
                       end.value("place", 0), end.value("cars", 0), end.value("time_ms", 0) / 1000.0,
                       end.value("coins", 0), end.value("crashes", 0));
  };
  // What the recording saw after the race's end (the panel) is compared too, but the race is what is checked.
  if (p.difference() && (p.recordedEnd().is_null() || p.differenceFrame() <= p.endFrame())) {
    std::printf("replay %s: %s\n", name.c_str(), p.difference()->c_str());
    return s.o.verify ? 1 : 0;
  }
  if (p.recordedEnd().is_null()) {
    std::printf("replay %s: played %zu frames; the recording has no end to check (%s)\n", name.c_str(),
                p.at(), p.replay().cutShortAt ? "it was cut short" : "the race was left before it ended");
    return s.o.verify ? 1 : 0;
  }
  if (p.at() < p.endFrame()) {
    std::printf("replay %s: stopped at frame %zu, before the race's end at frame %zu\n", name.c_str(), p.at(),
                p.endFrame());
    return s.o.verify ? 1 : 0;
  }
  if (p.recordedEnd() != p.replayedEnd()) {
    std::printf("replay %s: the race ended otherwise: the recording saw %s; the replay saw %s\n",
                name.c_str(), describe(p.recordedEnd()).c_str(), describe(p.replayedEnd()).c_str());
    return s.o.verify ? 1 : 0;
  }
  std::printf("replay %s: matches the recording: %s\n", name.c_str(), describe(p.replayedEnd()).c_str());
  if (p.difference())
    std::printf("replay %s: after the race's end (frame %zu), %s\n", name.c_str(), p.endFrame(),
                p.difference()->c_str());
  return 0;
}

bool GameRun::Frame() {
  State& s = *s_;
  if (s.over || !s.loaded || s.ended) return false;
  if (s.player && !s.inGame) {
    s.over = !s.ReplayTick();
    if (s.over) s.code = FinishReplay();
    return !s.over;
  }
  s.over = !(s.Tick() && (!s.autoplay || s.autoplay->AfterFrame()));
  if (s.over && s.autoplay) s.code = s.autoplay->Finish();
  return !s.over;
}

void GameRun::Play() {
  State& s = *s_;
  if (!s.loaded) return;
  try {
    if (s.script) {
      s.script->Run([&] { return s.Tick(); }, s.trace.get());
    } else {
      while (Frame()) {
      }
    }
  } catch (const ScriptError& e) {
    Log::Error("{}", e.what());  // into the trace; on stderr too, even when quiet
    if (s.o.quiet) std::fprintf(stderr, "turbolanes: %s\n", e.what());
    s.code = 1;
  }
  s.over = true;
}

int GameRun::End() {
  State& s = *s_;
  if (!s.started || s.ended) return s.code;
  s.ended = true;
  if (s.loaded)
    Log::Info("Run ended after {} frames at {:.3f} s of game time{}", Time::frameCount(),
              Time::timeAsDouble(), Engine::quitRequested() ? " (quit)" : "");
  // Objects go while the engine's tables still exist (not in static destruction).
  s.adOverlay.Uninstall();
  Services::SetRaceReplay({}, {});
  s.viewer.reset();
  s.player.reset();
  s.recorder.reset();  // the race's replay is finished before the objects go
  Engine::Reset();
  Preferences::Flush();             // what the last frame and the objects' OnDestroy changed
  Preferences::WriteBehind(false);  // on disk before the run returns
  AdSdk::SetTraceObserver({});
  AdSdk::Clear();
  Services::Clear();
  s.events.reset();  // joins the check's worker before the trace goes
  s.progression.reset();
  if (s.trace) s.trace->Flush();
  if (s.botFolder) Preferences::OpenInMemory();  // nothing writes into the folder once it is gone
  return s.code;
}

}  // namespace tl
