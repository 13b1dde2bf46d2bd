/*
 * Runs the game in an SDL window drawn with OpenGL and, when asked, times its frames. RunWindowed
 * opens a Window, hands it to RunGame as the front-end, then prints the figures and closes it. In
 * a frame, BeginFrame paces, reads input and gives the time step, the render system registered by
 * Open calls Draw during the tick, and EndFrame takes the screenshot, swaps and stores timings.
 * The per-frame vectors share one index, so they must grow and be trimmed together. Report needs
 * the window still open, as it asks for its size.
 */
#include "app/Windowed.h"

#include <epoxy/gl.h>
#include <fmt/format.h>
#include <fmt/std.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/AdOverlay.h"
#include "app/FramePacer.h"
#include "app/replay/ReplayViewer.h"
#include "engine/audio/AudioSource.h"
#include "engine/frame/Engine.h"
#include "engine/input/Input.h"
#include "engine/log/Log.h"
#include "engine/objects/GameObject.h"
#include "engine/render/gl/GlRenderer.h"
#include "engine/scenes/Assets.h"
#include "engine/scenes/SceneManager.h"
#include "engine/ui/UI.h"
#include "services/haptics/Haptics.h"

namespace tl {
namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kNosButton = "Canvas/GameUI/NosButton";
const Clock::time_point g_processStart = Clock::now();  // as near to the process start as we get

double Ms(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// Rumble on a gamepad; without one, the feedback is a log line.
class WindowHaptics final : public HapticBackend {
 public:
  explicit WindowHaptics(SdlWindow& w) : window_(w) {}
  void Play(HapticType type) override {
    const Rumble r = RumbleFor(type);
    if (!window_.Rumble(r.lowFrequency, r.highFrequency, r.milliseconds))
      Log::Info("Haptics: {} (no gamepad to rumble)", HapticName(type));
  }

 private:
  SdlWindow& window_;
};

// Resident memory now and at its peak, megabytes (Linux /proc).
std::pair<double, double> ResidentMegabytes() {
  // The label is six characters, stod skips the blanks and stops before the unit, and 1024 turns
  // kilobytes into megabytes: 20480 kB reads as 20. Without /proc the stream does not open and
  // both figures stay 0.
  std::ifstream in("/proc/self/status");
  std::string line;
  double rss = 0, peak = 0;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) rss = std::stod(line.substr(6)) / 1024;
    if (line.rfind("VmHWM:", 0) == 0) peak = std::stod(line.substr(6)) / 1024;
  }
  return {rss, peak};
}

// Nearest rank, on a sorted copy so the caller keeps its frame order. With 5 values, p 0.95 gives
// 0.95 * 4 + 0.5 = 4.3, index 4; with 4 values, p 0.5 gives index 2, the upper of the middle two.
double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
  return v[i];
}

class Window final : public FrontEnd {
 public:
  explicit Window(const WindowedOptions& o) : o_(o) {}

  void UseOverlay(const AdOverlay& overlay) override { overlay_ = &overlay; }
  void UseTimeline(const ReplayTimeline* timeline) override { timeline_ = timeline; }

  // On failure says why on stderr and returns false, leaving what did open for Close to release.
  // The renderer comes after the window, whose OpenGL context it needs.
  bool Open() {
    std::string why;
    if (!window_.Open(o_.window, why)) {
      std::fprintf(stderr, "turbolanes: cannot open a window: %s\n", why.c_str());
      return false;
    }
    const auto opened = Clock::now();
    if (!renderer_.Init(why)) {
      std::fprintf(stderr, "turbolanes: renderer: %s\n", why.c_str());
      return false;
    }
    Log::Info("Window {}x{} pixels, {}; window and context after {:.0f} ms, renderer {:.0f} ms",
              Screen::width, Screen::height, window_.glInfo(), Ms(g_processStart, opened),
              Ms(opened, Clock::now()));
    // Replaces the placeholder pacer, now that the window can tell whether vsync was taken and how
    // fast the display refreshes.
    pacer_ = FramePacer(o_.window.vsync, window_.vsyncTaken(), window_.refreshRate());
    Input::SetSource(window_.input());
    Audio::UseOpenAL();
    Haptics::SetBackend(std::make_shared<WindowHaptics>(window_));
    // The callback holds this object's address, so Close must remove the system before the object
    // goes away.
    render_ = Engine::AddSystem(Stage::Render, "window render", [this] { Draw(); });
    // N (gamepad A) presses the NOS button, read from the input source so a recording replays it.
    keys_ = Engine::AddSystem(Stage::PlatformEvents, "nos key", [] {
      if (!Input::KeyPressed(Key::N)) return;
      GameObject* nos = GameObject::Find(kNosButton);
      if (nos && nos->activeInHierarchy()) UI::ClickButton(kNosButton);
    });
    return true;
  }

  // Also follows a failed Open, when both system ids are still 0. The systems go first, since Draw
  // uses the renderer, and the renderer goes before the window that holds its context.
  void Close() {
    Engine::RemoveSystem(render_);
    Engine::RemoveSystem(keys_);
    Haptics::SetBackend(nullptr);
    Audio::UseSilent();
    renderer_.Shutdown();
    window_.Close();
  }

  double BeginFrame() override {
    if (frames_ > 0) {
      const bool wasCapped = pacer_.capped();
      // The pacer is given the time since the last frame began, so work already done counts
      // towards the interval.
      const double wait = pacer_.WaitBefore(std::chrono::duration<double>(Clock::now() - lastStart_).count());
      if (pacer_.capped() && !wasCapped)
        Log::Info("Frames capped at 60 a second: {}",
                  window_.vsyncTaken() ? "the display does not pace them" : "no vsync");
      if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
    }
    // Taken after the sleep: the benchmark's frame time leaves the pacing wait out, while dt
    // below, from start to start, includes it. Input handling comes after this point and so counts
    // as game time in the figures.
    frameStart_ = Clock::now();
    if (o_.benchFrames >= 0) sceneAtStart_ = SceneManager::activeSceneName();
    window_.PumpEvents();
    // The first frame has no earlier start to measure from, so it takes the configured frame time
    // even in a real-time run.
    double dt = o_.game.frameTime;
    if (!o_.fixedFrameTime && frames_ > 0)
      dt = std::chrono::duration<double>(frameStart_ - lastStart_).count();
    lastStart_ = frameStart_;
    return dt;
  }

  bool EndFrame() override {
    ++frames_;
    const auto ticked = Clock::now();
    // The frame limit itself is the frame loop's (RunGame), as headless; this is its last frame.
    const bool last = o_.game.frames >= 0 && frames_ >= o_.game.frames;
    // Must come before Swap, after which OpenGL leaves the back buffer undefined. In a benchmark
    // the time spent saving lands in the raster figure.
    if (!o_.screenshot.empty() && (last || Engine::quitRequested())) {
      std::string why;
      const glm::ivec2 size = window_.drawableSize();
      if (renderer_.SavePng(o_.screenshot, size.x, size.y, why))
        Log::Info("Screenshot of frame {} written to {}", frames_, o_.screenshot);
      else
        Log::Error("Screenshot: {}", why);
    }
    const bool bench = o_.benchFrames >= 0;
    if (bench) glFinish();  // the software rasteriser works until here; count it in the frame
    const auto finished = Clock::now();
    window_.Swap();
    const auto end = Clock::now();
    if (frames_ == 1) firstFrameMs_ = Ms(g_processStart, end);
    if (bench) {
      const FrameStats& s = renderer_.stats();
      frameMs_.push_back(Ms(frameStart_, end));
      // The tick includes Draw, so the submit times are taken out to leave the game's share: a 9
      // ms tick with 2 ms scene, 1 ms ui and 0.5 ms overlay leaves 5.5 ms.
      tickMs_.push_back(Ms(frameStart_, ticked) - s.sceneMs - s.uiMs - overlayMs_);
      sceneMs_.push_back(s.sceneMs);
      uiMs_.push_back(s.uiMs + overlayMs_);
      rasterMs_.push_back(Ms(ticked, finished));
      swapMs_.push_back(Ms(finished, end));
      drawCalls_.push_back(s.drawCalls);
      meshes_.push_back(s.meshes);
      culled_.push_back(s.culled);
      glyphs_.push_back(s.glyphs);
      particles_.push_back(s.particles);
      sceneOf_.push_back(SceneLabel());
    }
    return true;
  }

  void Report() {
    if (o_.benchFrames < 0) return;
    // Keeps the last benchFrames entries of each: 1000 timed frames with benchFrames 300 lose the
    // first 700. Shorter vectors stay whole.
    for (auto* v : {&frameMs_, &tickMs_, &sceneMs_, &uiMs_, &rasterMs_, &swapMs_, &drawCalls_, &meshes_,
                    &culled_, &glyphs_, &particles_})
      if (v->size() > size_t(o_.benchFrames)) v->erase(v->begin(), v->end() - o_.benchFrames);
    // Trimmed apart because it holds ints, but by the same amount, or frames would be matched with
    // the wrong scenes.
    if (sceneOf_.size() > size_t(o_.benchFrames))
      sceneOf_.erase(sceneOf_.begin(), sceneOf_.end() - o_.benchFrames);
    const auto [rss, peak] = ResidentMegabytes();
    const glm::ivec2 size = window_.drawableSize();
    std::printf("bench-frames: %zu frames at %dx%d, vsync %s\n", frameMs_.size(), size.x, size.y,
                o_.window.vsync ? "on" : "off");
    std::printf("frame time: median %.2f ms, p95 %.2f ms, max %.2f ms\n", Percentile(frameMs_, 0.5),
                Percentile(frameMs_, 0.95), Percentile(frameMs_, 1.0));
    const auto over = [&](double ms) {
      return std::count_if(frameMs_.begin(), frameMs_.end(), [&](double f) { return f > ms; });
    };
    std::printf("frame time: p99 %.2f ms, p99.9 %.2f ms; %td frames over 16.7 ms, %td over 33.3 ms\n",
                Percentile(frameMs_, 0.99), Percentile(frameMs_, 0.999), over(16.7), over(33.3));
    if (!frameMs_.empty()) {
      // The first of equal maxima. Its frame number counts back from the end: with 1000 frames run
      // and 300 kept, index 0 is 1000 - 300 + 1 = 701 and index 299 is 1000.
      const size_t i = size_t(std::max_element(frameMs_.begin(), frameMs_.end()) - frameMs_.begin());
      std::printf(
          "longest frame: %.2f ms, frame %lld in %s: game %.2f ms, scene submit %.2f ms, ui submit %.2f ms, "
          "raster (glFinish) %.2f ms, swap %.2f ms\n",
          frameMs_[i], frames_ - (long long)(frameMs_.size() - i) + 1,
          sceneLabels_[size_t(sceneOf_[i])].c_str(), tickMs_[i], sceneMs_[i], uiMs_[i], rasterMs_[i],
          swapMs_[i]);
    }
    if (!o_.benchFile.empty()) WriteFrames();
    std::printf("time to first frame: %.1f ms\n", firstFrameMs_);
    std::printf("resident memory: %.1f MB now, %.1f MB peak\n", rss, peak);
    // Each median is taken on its own, so the parts need not add up to the median frame time.
    std::printf(
        "median split: game %.2f ms, scene submit %.2f ms, ui submit %.2f ms, raster (glFinish) %.2f ms, "
        "swap %.2f ms\n",
        Percentile(tickMs_, 0.5), Percentile(sceneMs_, 0.5), Percentile(uiMs_, 0.5),
        Percentile(rasterMs_, 0.5), Percentile(swapMs_, 0.5));
    std::printf(
        "median per frame: %.0f draw calls, %.0f meshes drawn, %.0f culled, %.0f glyphs, %.0f particles\n",
        Percentile(drawCalls_, 0.5), Percentile(meshes_, 0.5), Percentile(culled_, 0.5),
        Percentile(glyphs_, 0.5), Percentile(particles_, 0.5));
  }

 private:
  // The frame's scene by index into sceneLabels_; a frame that ends in another scene than it
  // began in is the hand-over frame of that load ("Garage -> GamePlaySea").
  int SceneLabel() {
    // A label is added only when it differs from the last one: Garage, the load and GamePlaySea
    // get 0, 1 and 2, and a later return to Garage gets a new entry.
    const std::string& now = SceneManager::activeSceneName();
    const std::string label = now == sceneAtStart_ ? now : sceneAtStart_ + " -> " + now;
    if (sceneLabels_.empty() || sceneLabels_.back() != label) sceneLabels_.push_back(label);
    return int(sceneLabels_.size()) - 1;
  }

  void WriteFrames() const {
    std::ofstream out(o_.benchFile);
    out << "frame,scene,ms,game,scene_submit,ui_submit,raster,swap\n";
    const long long first = frames_ - (long long)frameMs_.size() + 1;
    for (size_t i = 0; i < frameMs_.size(); ++i)
      out << fmt::format("{},{},{:.3f},{:.3f},{:.3f},{:.3f},{:.3f},{:.3f}\n", first + (long long)i,
                         sceneLabels_[size_t(sceneOf_[i])], frameMs_[i], tickMs_[i], sceneMs_[i], uiMs_[i],
                         rasterMs_[i], swapMs_[i]);
    if (!out) Log::Error("bench-file: cannot write {}", o_.benchFile);
  }

  // The ad overlay is drawn over the game and the timeline over the ad. overlayMs_ covers both and
  // the flush, and EndFrame adds it to the ui time.
  void Draw() {
    const glm::ivec2 size = window_.drawableSize();
    renderer_.DrawFrame(size.x, size.y);
    const auto t = Clock::now();
    if (overlay_) overlay_->Draw(renderer_.overlay(), size);
    if (timeline_) DrawItems(renderer_.overlay(), timeline_->Items(size));
    renderer_.FlushOverlay();
    overlayMs_ = Ms(t, Clock::now());
  }

  const WindowedOptions& o_;
  SdlWindow window_;
  GlRenderer renderer_;
  const AdOverlay* overlay_ = nullptr;  // the run's, set by RunGame
  const ReplayTimeline* timeline_ = nullptr;
  FramePacer pacer_{false, false, 0};  // set when the window opens
  int render_ = 0, keys_ = 0;
  long long frames_ = 0;
  double overlayMs_ = 0, firstFrameMs_ = 0;
  Clock::time_point frameStart_, lastStart_;
  std::string sceneAtStart_;
  std::vector<std::string> sceneLabels_;  // one per stretch of frames in one scene, in order
  std::vector<int> sceneOf_;              // per timed frame, its index in sceneLabels_
  // One entry per timed frame in each, at the same index as sceneOf_. Counts are stored as doubles
  // so that Percentile takes them too.
  std::vector<double> frameMs_, tickMs_, sceneMs_, uiMs_, rasterMs_, swapMs_, drawCalls_, meshes_, culled_,
      glyphs_, particles_;
};

}  // namespace

int RunWindowed(const WindowedOptions& options) {
  // A copy, because the frame limit may be filled in below and Window keeps a reference to it.
  WindowedOptions o = options;
  // Without --frames the benchmark's frames are the run; with it, the last of them are timed.
  if (o.game.frames < 0 && o.benchFrames >= 0) o.game.frames = o.benchFrames;
  Log::SetEcho(!o.game.quiet);
  // The renderer reads the UI font as it opens, before RunGame: the content folder comes first.
  if (!o.game.content.empty()) Assets::SetRoot(o.game.content);
  Window window(o);
  if (!window.Open()) {
    window.Close();
    return 1;
  }
  const int code = RunGame(o.game, &window);
  window.Report();
  window.Close();
  return code;
}

}  // namespace tl
