// What recording and replaying races cost, on races the bot plays and records first (20
// levels from a fresh start, seed 1, rewarded ads declined, into a scratch folder):
//  - per frame of recording: the frame records' encoding, the replay log taking each frame's
//    time, input and events, the whole path into a replay file, and the race watch's marks;
//  - replay size per minute of play;
//  - seeking in the longest race (START to finish): from a fresh start to its middle and to its end.
// The budget for recording is 1 µs per frame.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/Headless.h"
#include "app/ScratchFolder.h"
#include "app/replay/RaceWatch.h"
#include "app/replay/ReplayFile.h"
#include "app/replay/ReplayPlayer.h"
#include "engine/input/Input.h"
#include "engine/replay/ReplayLog.h"

namespace tl {
namespace {

namespace fs = std::filesystem;

constexpr int kLevels = 20;
constexpr size_t kMinute = 3600;  // frames of a minute at the headless 60 Hz
constexpr int kRuns = 5;

struct Recorded {
  fs::path file;
  Replay replay;
  std::uintmax_t bytes = 0;
  std::uintmax_t header = 0;  // the file's start: magic, format, the header's length, checksum and JSON
  double seconds = 0;         // frame time from the load to the last frame
  double race = 0;            // seconds from the START tap to the finish, as its end mark says
};

double RaceSeconds(const Replay& replay) {
  for (const ReplayFrame& f : replay.frames)
    for (const ReplayEvent& e : f.events)
      if (e.channel == ReplayChannel::Mark)
        if (Mark m = ParseMark(e.data); m.kind == "end") {
          const auto end = nlohmann::json::parse(m.rest, nullptr, false);
          return end.is_object() ? end.value("time_ms", 0) / 1000.0 : 0;
        }
  return 0;
}

std::uintmax_t HeaderBytes(const fs::path& file) {
  unsigned char start[16] = {};
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return 0;
  const size_t got = std::fread(start, 1, sizeof start, f);
  std::fclose(f);
  if (got < sizeof start) return 0;
  return 20 + (std::uintmax_t(start[12]) | std::uintmax_t(start[13]) << 8 | std::uintmax_t(start[14]) << 16 |
               std::uintmax_t(start[15]) << 24);
}

std::unique_ptr<ScratchFolder> g_folder;
std::vector<Recorded> g_races;
const Recorded* g_longest = nullptr;
std::vector<ReplayFrame> g_minute;

void RecordRaces() {
  g_folder = std::make_unique<ScratchFolder>("tl-bench-replay");
  HeadlessOptions o;
  o.quiet = true;
  o.seed = 1;
  o.dataDir = g_folder->path() / "data";
  o.recordDir = g_folder->path() / "replays";
  AutoplayOptions a;
  a.levels = kLevels;
  a.acceptAds = false;
  o.autoplay = a;
  std::printf("The bot's races (%d levels, seed 1, rewarded ads declined), recorded:\n", kLevels);
  std::fflush(stdout);
  if (RunHeadless(o) != 0) std::fprintf(stderr, "tl_bench_replay: the bot's run did not end cleanly\n");
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(o.recordDir)) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const fs::path& f : files) {
    Recorded r{f, ReadReplay(f), fs::file_size(f), HeaderBytes(f), 0, 0};
    for (size_t i = 1; i < r.replay.frames.size(); ++i) r.seconds += r.replay.frames[i].seconds;
    r.race = RaceSeconds(r.replay);
    g_races.push_back(std::move(r));
  }
  g_longest = &*std::max_element(g_races.begin(), g_races.end(),
                                 [](const Recorded& a, const Recorded& b) { return a.race < b.race; });
  const auto& frames = g_longest->replay.frames;
  g_minute.assign(frames.begin() + 1, frames.begin() + std::ptrdiff_t(std::min(frames.size(), kMinute + 1)));
}

void PerFrame(benchmark::State& state) {
  state.counters["per_frame"] = benchmark::Counter(
      double(g_minute.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The frame records of a minute of the longest race, encoded as the writer does.
void BM_EncodeMinute(benchmark::State& state) {
  std::string out;
  for (auto _ : state) {
    out.clear();
    FrameEncoder encoder;
    for (const ReplayFrame& f : g_minute) encoder.Add(f, out);
    encoder.Flush(out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = double(out.size());
  PerFrame(state);
}

// One frame as the front-end runs it around Engine::Tick: the frame's input polled (the
// scripted source standing in for the bot or the devices) and, recording, the log taking the
// frame's time, input and events and handing the frame to `sink`.
template <typename Sink>
void LogMinute(bool recording, Sink&& sink) {
  auto source = std::make_shared<ScriptedInput>();
  Input::SetSource(source);
  if (recording) ReplayLog::Record([&](ReplayFrame&& f) { sink(std::move(f)); });
  for (const ReplayFrame& f : g_minute) {
    source->state = f.input;
    if (!recording) {
      Input::BeginFrame();
      continue;
    }
    ReplayLog::BeginFrame(f.seconds);
    Input::BeginFrame();
    for (const ReplayEvent& e : f.events) ReplayLog::Note(e.channel, e.data);  // a copy, as callers make them
    ReplayLog::EndFrame();
  }
  ReplayLog::StopRecording();
  Input::SetSource(nullptr);
}

// Arg 0: input only (the frame loop without a recording); 1: the replay log recording too.
void BM_LogMinute(benchmark::State& state) {
  const bool recording = state.range(0) != 0;
  ReplayFrame kept;
  for (auto _ : state) LogMinute(recording, [&](ReplayFrame&& f) { kept = std::move(f); });
  benchmark::DoNotOptimize(kept.seconds);
  state.SetLabel(recording ? "input and the replay log" : "input only");
  PerFrame(state);
}

// The whole path: the log's frames into a replay file, cut into checked chunks and written
// each second (the file's creation and its final flush to disk are not timed).
void BM_RecordMinute(benchmark::State& state) {
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path file = g_folder->path() / fmt::format("minute-{}.tlreplay", n++);
    auto writer = std::make_unique<ReplayWriter>(file, g_longest->replay.header);
    state.ResumeTiming();
    LogMinute(true, [&](ReplayFrame&& f) { writer->Add(f); });
    state.PauseTiming();
    writer->Finish();
    writer.reset();
    fs::remove(file);
    state.ResumeTiming();
  }
  state.SetLabel("input, the replay log and the file");
  PerFrame(state);
}

template <typename T>
T Median(std::vector<T> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double MillisSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void PrintSizes() {
  std::uintmax_t bytes = 0, headers = 0;
  double seconds = 0;
  std::printf(
      "\nReplay sizes (%zu races; seconds: frame time from the scene's load, race: START to finish):\n"
      "%-22s %8s %8s %6s %9s %9s %8s\n",
      g_races.size(), "replay", "frames", "seconds", "race", "bytes", "header", "KB/min");
  for (const Recorded& r : g_races) {
    std::printf("%-22s %8zu %8.1f %6.1f %9ju %9ju %8.1f\n", r.file.filename().c_str(),
                r.replay.frames.size() - 1, r.seconds, r.race, r.bytes, r.header,
                double(r.bytes) / 1024 / (r.seconds / 60));
    bytes += r.bytes;
    headers += r.header;
    seconds += r.seconds;
  }
  const double minutes = seconds / 60;
  std::printf(
      "all: %.1f min of frame time, %.1f KB: %.1f KB per minute (frames alone %.1f KB per minute, "
      "headers %.1f KB each)\n",
      minutes, double(bytes) / 1024, double(bytes) / 1024 / minutes, double(bytes - headers) / 1024 / minutes,
      double(headers) / 1024 / double(g_races.size()));
}

// Seeks in the longest race, each from a fresh Restart; and the race watch's cost per frame
// while the whole race plays (the recorder runs the same watch after each frame).
void TimeSeeks() {
  HeadlessOptions o;
  o.quiet = true;
  o.replay = g_longest->file;
  o.dataDir = g_folder->path() / "replay-data";
  GameRun run(o, nullptr);
  if (!run.Begin() || !run.replay()) {
    std::fprintf(stderr, "tl_bench_replay: the longest race does not play\n");
    return;
  }
  ReplayPlayer& p = *run.replay();
  const size_t end = p.frames(), middle = end / 2;
  std::vector<double> restart, toMiddle, toEnd, watchNs;
  for (int i = 0; i < kRuns; ++i) {
    auto t = std::chrono::steady_clock::now();
    p.Restart();
    restart.push_back(MillisSince(t));
    t = std::chrono::steady_clock::now();
    p.SeekTo(middle);
    toMiddle.push_back(MillisSince(t));
    p.Restart();
    t = std::chrono::steady_clock::now();
    p.SeekTo(end);
    toEnd.push_back(MillisSince(t));
  }
  for (int i = 0; i < kRuns; ++i) {
    p.Restart();
    RaceWatch watch;
    std::chrono::steady_clock::duration watched{};
    while (p.Step()) {
      const auto t = std::chrono::steady_clock::now();
      {
        std::vector<std::string> marks = watch.AfterFrame();
        benchmark::DoNotOptimize(marks.data());
      }
      watched += std::chrono::steady_clock::now() - t;
    }
    watchNs.push_back(double(std::chrono::duration_cast<std::chrono::nanoseconds>(watched).count()) /
                      double(end));
  }
  std::printf(
      "\nSeeking in %s: the race %.1f s from START to finish, %zu frames, %.1f s of frame time; %s. "
      "Medians of %d:\n",
      g_longest->file.filename().c_str(), g_longest->race, end, p.SecondsAt(end),
      p.difference() ? p.difference()->c_str() : "it replays as recorded", kRuns);
  std::printf("  Restart (a fresh world, the scene loaded)  %8.2f ms\n", Median(restart));
  std::printf("  SeekTo(%5zu), the middle, after Restart  %8.2f ms\n", middle, Median(toMiddle));
  std::printf("  SeekTo(%5zu), the end, after Restart     %8.2f ms\n", end, Median(toEnd));
  std::printf("  race watch per frame (the recording's marks) %6.0f ns, the mean over the replay's frames\n",
              Median(watchNs));
  run.End();
}

}  // namespace
}  // namespace tl

int main(int argc, char** argv) {
  using namespace tl;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RecordRaces();
  std::printf("\nRecording a minute of %s (%zu frames):\n", g_longest->file.filename().c_str(),
              g_minute.size());
  std::fflush(stdout);
  for (auto* b : {benchmark::RegisterBenchmark("BM_EncodeMinute", BM_EncodeMinute),
                  benchmark::RegisterBenchmark("BM_LogMinute", BM_LogMinute)->Arg(0)->Arg(1),
                  benchmark::RegisterBenchmark("BM_RecordMinute", BM_RecordMinute)})
    b->Unit(benchmark::kMicrosecond)->Repetitions(kRuns)->ReportAggregatesOnly(true);
  benchmark::RunSpecifiedBenchmarks();
  PrintSizes();
  TimeSeeks();
  benchmark::Shutdown();
  g_races.clear();
  g_folder.reset();
  return 0;
}
