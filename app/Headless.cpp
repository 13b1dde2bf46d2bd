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
#include "engine/frame/Engine.h"
#include "engine/input/Input.h"
#include "engine/json/JsonRead.h"
#include "engine/log/Log.h"
#include "engine/prefs/DataFolder.h"
#include "engine/prefs/Preferences.h"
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

struct RunSettings {
  analytics::DependencyStatus dependencyStatus = analytics::DependencyStatus::Available;
};

// The "analytics" part of the settings file; the rest belongs to other modules.
RunSettings ReadSettings(const std::filesystem::path& file, bool required) {
  RunSettings s;
  std::error_code ec;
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
    if (it.key() != "dependencyStatus")
      throw std::runtime_error(fmt::format(
          "settings {} at /analytics/{}: unknown key (expected dependencyStatus)", file, it.key()));
  }
  if (auto d = a->find("dependencyStatus"); d != a->end()) {
    using analytics::DependencyStatus;
    bool found = false;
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
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
    return std::filesystem::path(xdg) / "turbolanes";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::filesystem::path(home) / ".local" / "share" / "turbolanes";
  return std::filesystem::path("turbolanes-data");
}

int RunHeadless(const HeadlessOptions& o) { return RunGame(o, nullptr); }

int RunGame(const HeadlessOptions& o, FrontEnd* frontEnd) {
  MainThread::AdoptCurrentThread();
  Log::SetEcho(!o.quiet);
  if (!o.content.empty()) Assets::SetRoot(o.content);
  if (!(o.frameTime > 0 && o.frameTime <= 1.0 / 3)) {
    std::fprintf(stderr, "turbolanes: --frame-time must be above 0 and at most 1/3 s\n");
    return 1;
  }

  std::optional<Script> script;
  RunSettings settings;
  try {
    if (!o.script.empty()) script = Script::Load(o.script);
    settings = o.settings.empty() ? ReadSettings(Assets::Root() / "settings.json", false)
                                  : ReadSettings(o.settings, true);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "turbolanes: %s\n", e.what());
    return 1;
  }

  // The bot never plays into the player's save: without --data-dir it gets a fresh folder,
  // removed at the end (declared before everything that writes there, so it goes last).
  std::optional<ScratchFolder> botFolder;
  if (o.autoplay && o.dataDir.empty()) {
    try {
      botFolder.emplace("turbolanes-bot");
    } catch (const std::exception& e) {
      std::fprintf(stderr, "turbolanes: no data folder for the bot (%s); name one with --data-dir\n",
                   e.what());
      return 1;
    }
    if (!o.quiet)
      std::fprintf(
          stderr,
          "turbolanes: the bot plays from a fresh start in a fresh data folder, %s, removed at the end "
          "(--data-dir keeps its save)\n",
          botFolder->path().c_str());
  }
  const std::filesystem::path dataDir = !o.dataDir.empty() ? o.dataDir
                                        : botFolder        ? botFolder->path()
                                                           : DefaultDataDir();
  std::unique_ptr<Trace> trace;
  if (!o.trace.empty()) {
    try {
      trace = std::make_unique<Trace>(o.trace);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "turbolanes: %s\n", e.what());
      return 1;
    }
    trace->AttachEngine();
  }

  RegisterGameTypes();
  Random::Seed(o.seed);
  Preferences::SetErrorReporter([](std::string_view message) { Log::Error("{}", message); });
  // A frame's preference changes (a level's rewards set several) reach the disk in one
  // atomic write after the frame, instead of one write with two fsyncs each.
  Preferences::DeferWrites(true);
  // In a window that write goes to a writer thread: its fsyncs took up to 40 ms, more than a
  // frame's budget. Headless it ends before the frame does, so a failure shows in its frame.
  Preferences::WriteBehind(frontEnd != nullptr);
  // Held for the whole run: a second instance on this folder keeps its saves in memory.
  const DataFolder folder = DataFolder::Claim(dataDir);
  std::shared_ptr<analytics::EventAnalytics> events;
  std::shared_ptr<analytics::ProgressionAnalytics> progression;
  std::shared_ptr<analytics::CrashReporter> crashes;
  analytics::EventAnalyticsOptions eo;
  eo.checkOutcome = settings.dependencyStatus;
  std::string inMemory = folder.reason();
  if (folder.usable()) {
    Preferences::Open(dataDir / "prefs.json");
    try {
      events = std::make_shared<analytics::EventAnalytics>(
          std::make_shared<analytics::JsonLinesEventSink>(dataDir), eo);
      progression = std::make_shared<analytics::ProgressionAnalytics>(
          std::make_shared<analytics::JsonLinesProgressionSink>(dataDir));
      crashes = std::make_shared<analytics::CrashReporter>(dataDir);
    } catch (const std::exception& e) {
      inMemory = e.what();
    }
  } else {
    Preferences::OpenInMemory();
  }
  if (!inMemory.empty()) {
    Log::Error("Data folder not used ({}); saves and analytics stay in memory this run", inMemory);
    events =
        std::make_shared<analytics::EventAnalytics>(std::make_shared<analytics::MemoryEventRecorder>(), eo);
    progression = std::make_shared<analytics::ProgressionAnalytics>(
        std::make_shared<analytics::MemoryProgressionRecorder>());
  }
  Services::Install(events, progression, crashes);
  if (trace) trace->AttachAnalytics(events.get(), progression.get());
  try {
    AdSdk::InstallSimulated(o.settings.empty() ? Assets::Root() / "settings.json" : o.settings);
  } catch (const ads::AdSettingsError& e) {
    Log::Error("{}; no ads this run", e.what());
  }
  AdOverlay adOverlay;
  adOverlay.Install();
  if (frontEnd) frontEnd->UseOverlay(adOverlay);
  if (trace)
    AdSdk::SetTraceObserver([t = trace.get()](const ads::AdTrace& a) {
      Trace::Line line = Trace::Line::parse(ads::ToJson(a).dump());
      line["sdk"] = line["kind"];  // "call" or "event"; the line's own kind is "ad"
      line.erase("kind");
      t->Write("ad", std::move(line));
    });

  if (frontEnd)
    Log::Info("Turbo Lanes: seed {}", o.seed);
  else
    Log::Info("Turbo Lanes headless: seed {}, frame time {:.6f} s", o.seed, o.frameTime);
  try {
    ScriptableCar::Catalogue();  // bad car data shows at start, not mid-race
  } catch (const std::exception& e) {
    Log::Error("car catalogue: {}", e.what());
  }

  int code = 0;
  const auto& build = SceneManager::BuildScenes();
  if (build.empty() || !SceneManager::LoadSceneNow(build[0])) {
    Log::Error("no start scene: content/scenes/index.json must list the splash scene first");
    code = 1;
  } else {
    const double limit = o.seconds ? *o.seconds : (script || frontEnd || o.autoplay ? -1.0 : 10.0);
    long long maxFrames = limit < 0 || frontEnd ? -1 : std::llround(limit / o.frameTime);
    if (o.frames >= 0) maxFrames = maxFrames < 0 ? o.frames : std::min(maxFrames, o.frames);
    long long frames = 0;
    double elapsed = 0;  // windowed: seconds of real frame time
    std::unique_ptr<Autoplay> autoplay;
    auto frame = [&]() {
      if (Engine::quitRequested() || (maxFrames >= 0 && frames >= maxFrames)) return false;
      if (frontEnd && limit >= 0 && elapsed >= limit) return false;
      const double dt = frontEnd ? frontEnd->BeginFrame() : o.frameTime;
      elapsed += dt;
      if (autoplay) autoplay->BeginFrame(dt);  // in a window, the bot's clock is real time
      Engine::Tick(dt);
      Preferences::Flush();
      ++frames;
      // Service threads settle inside the frame they were started in, so the run
      // does not depend on how fast those threads are.
      events->WaitForChecks();
      if (trace) trace->Flush();
      return !frontEnd || frontEnd->EndFrame();
    };
    try {
      if (script) {
        script->Run(frame, trace.get());
      } else if (o.autoplay) {
        autoplay = std::make_unique<Autoplay>(*o.autoplay, o.frameTime);
        Input::SetSource(autoplay->bot());  // in a window too: the bot's hands, not the devices
        while (frame() && autoplay->AfterFrame()) {
        }
        code = autoplay->Finish();
        autoplay.reset();
      } else {
        while (frame()) {
        }
      }
    } catch (const ScriptError& e) {
      Log::Error("{}", e.what());  // into the trace; on stderr too, even when quiet
      if (o.quiet) std::fprintf(stderr, "turbolanes: %s\n", e.what());
      code = 1;
    }
    Log::Info("Run ended after {} frames at {:.3f} s of game time{}", Time::frameCount(),
              Time::timeAsDouble(), Engine::quitRequested() ? " (quit)" : "");
  }

  // Objects go while the engine's tables still exist (not in static destruction).
  adOverlay.Uninstall();
  Engine::Reset();
  Preferences::Flush();             // what the last frame and the objects' OnDestroy changed
  Preferences::WriteBehind(false);  // on disk before the run returns
  AdSdk::SetTraceObserver({});
  AdSdk::Clear();
  Services::Clear();
  events.reset();  // joins the check's worker before the trace goes
  progression.reset();
  if (trace) trace->Flush();
  if (botFolder) Preferences::OpenInMemory();  // nothing writes into the folder once it is gone
  return code;
}

}  // namespace tl
