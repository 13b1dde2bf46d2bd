/*
 * Connects the frame loop to the browser page: devices, drawing, sound, vibration and published
 * timings. Open registers two engine systems, one drawing in the render stage and one for the NOS
 * key, and Close takes them out again. In each frame BeginFrame stamps the start, Draw records
 * whether and how long it drew, and EndFrame reads both to publish the first frame and feed the
 * benchmark. Figures reach the page's script as JSON on one shared object.
 */
#include "app/web/PageFrontEnd.h"

#include "app/replay/ReplayViewer.h"

#include <GLES3/gl3.h>
#include <emscripten.h>
#include <fmt/format.h>

#include <algorithm>

#include "app/AdOverlay.h"
#include "engine/audio/AudioSource.h"
#include "engine/frame/Engine.h"
#include "engine/input/Input.h"
#include "engine/log/Log.h"
#include "engine/objects/GameObject.h"
#include "engine/platform/web/WebSaves.h"
#include "engine/ui/UI.h"
#include "services/haptics/Haptics.h"

namespace tl {
namespace {

constexpr const char* kNosButton = "Canvas/GameUI/NosButton";
constexpr int kBenchSkip = 420;  // drawn frames before the timed ones (the bot is racing by then)

// The object is created only if absent, so keys published earlier stay. The text must parse as
// JSON; a bare number such as 16.5 does.
EM_JS(void, PublishJson, (const char* key, const char* json), {
  window.turbolanes = window.turbolanes || {};
  window.turbolanes[UTF8ToString(key)] = JSON.parse(UTF8ToString(json));
});

// The whole heap's size, not the part in use: 16777216 bytes give 16.
EM_JS(double, WasmMegabytes, (), { return HEAP8.length / 1048576; });

// Sorts its own copy, so the caller's samples keep their order. It picks the nearest sample and
// never averages: with 5 values, 0.95 gives int(0.95 * 4 + 0.5) = 4, the largest, and with 4
// values the median is the upper middle one. No samples give 0.
double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

class PageHaptics final : public HapticBackend {
 public:
  explicit PageHaptics(WebPage& page) : page_(page) {}
  void Play(HapticType type) override {
    if (!page_.Vibrate(RumbleFor(type).milliseconds))
      Log::Info("Haptics: {} (no vibration)", HapticName(type));
  }

 private:
  WebPage& page_;
};

}  // namespace

void Publish(const char* key, const char* json) { PublishJson(key, json); }

bool PageFrontEnd::Open() {
  std::string why;
  // The page opens first because the renderer needs its context. On failure nothing has been
  // registered yet, and why holds the reason from whichever step failed.
  if (!page_.Open({}, why) || !renderer_.Init(why)) {
    Log::Error("Cannot draw the game: {}", why);
    return false;
  }
  Log::Info("Canvas {}x{} pixels, {}", page_.drawableSize().x, page_.drawableSize().y, page_.glInfo());
  Input::SetSource(page_.input());  // the bot's run installs its own over it
  if (p_.draw) Audio::UseOpenAL();
  Haptics::SetBackend(std::make_shared<PageHaptics>(page_));
  render_ = Engine::AddSystem(Stage::Render, "page render", [this] { Draw(); });
  // N presses the NOS button, read from the input source as the window does.
  keys_ = Engine::AddSystem(Stage::PlatformEvents, "nos key", [] {
    if (!Input::KeyPressed(Key::N)) return;
    GameObject* nos = GameObject::Find(kNosButton);
    // A missing or inactive button makes the key do nothing, so N works only while the button is
    // up.
    if (nos && nos->activeInHierarchy()) UI::ClickButton(kNosButton);
  });
  return true;
}

void PageFrontEnd::Close() {
  // The systems go first, as the drawing one holds this object and uses the renderer shut down
  // below.
  Engine::RemoveSystem(render_);
  Engine::RemoveSystem(keys_);
  Haptics::SetBackend(nullptr);
  Audio::UseSilent();
  renderer_.Shutdown();
  page_.Close();
}

// Samples are taken only when the bot plays, so for a person the count and times are 0.
nlohmann::json PageFrontEnd::FrameFigures() const {
  double total = 0;
  for (double t : ticks_) total += t;
  return {{"frames", ticks_.size()},
          {"total_ms", total},
          {"median_ms", Percentile(ticks_, 0.5)},
          {"p95_ms", Percentile(ticks_, 0.95)},
          {"wasm_memory_mb", WasmMegabytes()}};
}

double PageFrontEnd::BeginFrame() {
  page_.PumpEvents();
  const double now = emscripten_get_now();
  frameStart_ = now;
  // The bot plays on the fixed frame clock, so its races are the desktop's; a person in real time.
  double dt = o_.frameTime;
  // The clock is in milliseconds and the result in seconds. When last_ is 0, on the first frame or
  // after Rest, the fixed frame time stands.
  if (!p_.autoplay && last_ > 0) dt = (now - last_) / 1000;
  last_ = now;
  return dt;
}

bool PageFrontEnd::EndFrame() {
  if (p_.autoplay) ticks_.push_back(emscripten_get_now() - frameStart_);
  if (drew_ && !firstDrawn_) {
    firstDrawn_ = true;
    Publish("firstFrame", fmt::format("{:.1f}", emscripten_get_now()).c_str());
    Log::Info("First frame drawn {:.0f} ms after the page opened", emscripten_get_now());
  }
  // Must come before drew_ is cleared; undrawn frames are left out of the benchmark.
  if (p_.bench > 0 && drew_) Measure();
  drew_ = false;
  WebSaves::AfterFrame();
  return true;
}

// The time since the last drawn frame began, and the work inside this one: the game, the
// draw calls and the rasteriser's work on them (a pixel read back waits for all of it; the
// browser's glFinish does not).
void PageFrontEnd::Measure() {
  // Taken before the read back, so the difference to the time after it is the wait for the
  // rasteriser.
  const double submitted = emscripten_get_now();
  unsigned char pixel[4];
  glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  const double finished = emscripten_get_now();
  // The first drawn frame has no earlier one to measure from. The four lists grow together and
  // stay equally long.
  if (lastDrawn_ > 0) {
    interval_.push_back(frameStart_ - lastDrawn_);
    work_.push_back(finished - frameStart_);
    drawCalls_.push_back(drawMs_);
    raster_.push_back(finished - submitted);
  }
  lastDrawn_ = frameStart_;
  // Samples are thrown away up to drawn frame 420, so the first one kept is from frame 421. With
  // bench at 100 the figures go out at frame 520.
  if (++drawn_ <= kBenchSkip) {
    for (auto* v : {&interval_, &work_, &drawCalls_, &raster_}) v->clear();
  }
  // Equality makes this publish once: later frames push the count past bench.
  if (int(interval_.size()) != p_.bench) return;
  const glm::ivec2 size = page_.drawableSize();
  const nlohmann::json b = {
      {"frames", interval_.size()},
      {"width", size.x},
      {"height", size.y},
      {"interval_median_ms", Percentile(interval_, 0.5)},
      {"interval_p95_ms", Percentile(interval_, 0.95)},
      {"work_median_ms", Percentile(work_, 0.5)},
      {"work_p95_ms", Percentile(work_, 0.95)},
      {"draw_submit_median_ms", Percentile(drawCalls_, 0.5)},
      {"raster_median_ms", Percentile(raster_, 0.5)},
      {"raster_p95_ms", Percentile(raster_, 0.95)},
      {"wasm_memory_mb", WasmMegabytes()},
  };
  Publish("bench", b.dump().c_str());
}

void PageFrontEnd::Draw() {
  // Leaves drew_ false, so EndFrame counts no drawn frame.
  if (!draw_) return;
  const double t = emscripten_get_now();
  const glm::ivec2 size = page_.drawableSize();
  renderer_.DrawFrame(size.x, size.y);
  if (overlay_) overlay_->Draw(renderer_.overlay(), size);
  // Added after the ad overlay and before the one flush that serves both.
  if (timeline_) DrawItems(renderer_.overlay(), timeline_->Items(size));
  renderer_.FlushOverlay();
  // Covers the time spent issuing the draw calls; Measure times the rasteriser separately.
  drawMs_ = emscripten_get_now() - t;
  drew_ = true;
}

}  // namespace tl
