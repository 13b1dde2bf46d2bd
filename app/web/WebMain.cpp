// turbolanes in a browser page: the same game and frame loop as the desktop, one frame per
// animation frame (requestAnimationFrame), drawn with WebGL 2, played by touch, mouse and
// keys, saved in IndexedDB. The page's address sets the run: ?seed=N, ?autoplay=N (the bot
// plays N levels on the fixed frame clock, as headless, and the report goes to the console
// and window.turbolanes.report), ?ads=accept, ?draw=0 (the bot's whole run in one go, undrawn
// and silent: the simulation's cost, comparable with a headless run), ?bench=N (time N drawn
// frames after the first kBenchSkip, one game frame per animation frame: window.turbolanes.bench),
// ?trace=1 (the desktop's --trace, as text in window.turbolanes.trace when the run is over).
#include <GLES3/gl3.h>
#include <emscripten.h>
#include <emscripten/html5.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/AdOverlay.h"
#include "app/Headless.h"
#include "app/Script.h"
#include "engine/audio/AudioSource.h"
#include "engine/frame/Engine.h"
#include "engine/input/Input.h"
#include "engine/log/Log.h"
#include "engine/objects/GameObject.h"
#include "engine/platform/web/WebPage.h"
#include "engine/platform/web/WebSaves.h"
#include "engine/prefs/Preferences.h"
#include "engine/render/gl/GlRenderer.h"
#include "engine/scenes/Assets.h"
#include "engine/ui/UI.h"
#include "services/haptics/Haptics.h"

namespace tl {
namespace {

constexpr const char* kNosButton = "Canvas/GameUI/NosButton";
constexpr double kBotBudgetMs = 12;   // the bot's frames per animation frame stop after this long
constexpr double kSavesLookMs = 250;  // how often the saves folder is checked for changes
constexpr int kBenchSkip = 420;       // drawn frames before the timed ones (the bot is racing by then)

// A string the page's script hands over (malloc'd there, freed here).
std::string Take(char* s) {
  std::string r = s ? s : "";
  std::free(s);
  return r;
}

EM_JS(char*, PageQuery, (), {
  var s = location.search;
  var n = lengthBytesUTF8(s) + 1;
  var p = _malloc(n);
  stringToUTF8(s, p, n);
  return p;
});

// window.turbolanes is the page's (index.html); these fill it in.
EM_JS(void, Publish, (const char* key, const char* json), {
  window.turbolanes = window.turbolanes || {};
  window.turbolanes[UTF8ToString(key)] = JSON.parse(UTF8ToString(json));
});

EM_JS(double, WasmMegabytes, (), { return HEAP8.length / 1048576; });

struct PageOptions {
  std::uint64_t seed = 1;
  int autoplay = 0;  // levels; 0: a person plays
  bool acceptAds = false;
  bool draw = true;
  int bench = 0;  // frames to time
  bool trace = false;
};

PageOptions ReadQuery(const std::string& query) {
  PageOptions p;
  size_t at = query.empty() || query[0] != '?' ? 0 : 1;
  while (at < query.size()) {
    const size_t end = std::min(query.find('&', at), query.size());
    const std::string pair = query.substr(at, end - at);
    const size_t eq = pair.find('=');
    const std::string key = pair.substr(0, eq), value = eq == std::string::npos ? "" : pair.substr(eq + 1);
    const long long n = std::strtoll(value.c_str(), nullptr, 10);
    if (key == "seed") p.seed = std::uint64_t(std::max(0LL, n));
    if (key == "autoplay") p.autoplay = int(std::clamp(n, 0LL, 1000LL));
    if (key == "ads") p.acceptAds = value == "accept";
    if (key == "draw") p.draw = value != "0";
    if (key == "bench") p.bench = int(std::clamp(n, 0LL, 100000LL));
    if (key == "trace") p.trace = value == "1";
    at = end + 1;
  }
  return p;
}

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

class PageFrontEnd final : public FrontEnd {
 public:
  PageFrontEnd(const PageOptions& p, const HeadlessOptions& o) : p_(p), o_(o) {}

  void UseOverlay(const AdOverlay& overlay) override { overlay_ = &overlay; }

  bool Open() {
    std::string why;
    if (!page_.Open({}, why) || !renderer_.Init(why)) {
      Log::Error("Cannot draw the game: {}", why);
      return false;
    }
    Log::Info("Canvas {}x{} pixels, {}", page_.drawableSize().x, page_.drawableSize().y, page_.glInfo());
    Input::SetSource(page_.input());  // the bot's run installs its own over it
    if (p_.draw) Audio::UseOpenAL();
    Haptics::SetBackend(std::make_shared<PageHaptics>(page_));
    render_ = Engine::AddSystem(Stage::Render, "page render", [this] { Draw(); });
    keys_ = Engine::AddSystem(Stage::PlatformEvents, "nos key", [] {
      if (!Input::KeyPressed(Key::N)) return;
      GameObject* nos = GameObject::Find(kNosButton);
      if (nos && nos->activeInHierarchy()) UI::ClickButton(kNosButton);
    });
    return true;
  }

  void Close() {
    Engine::RemoveSystem(render_);
    Engine::RemoveSystem(keys_);
    Haptics::SetBackend(nullptr);
    Audio::UseSilent();
    renderer_.Shutdown();
    page_.Close();
  }

  WebPage& page() { return page_; }
  /// The page was away: the next frame takes the default frame time, not the time it was gone.
  void Rest() { last_ = 0; }
  /// Every frame's time inside the game's frame (its drawing included when drawn), ms.
  nlohmann::json FrameFigures() const {
    double total = 0;
    for (double t : ticks_) total += t;
    return {{"frames", ticks_.size()},
            {"total_ms", total},
            {"median_ms", Percentile(ticks_, 0.5)},
            {"p95_ms", Percentile(ticks_, 0.95)},
            {"wasm_memory_mb", WasmMegabytes()}};
  }
  void DrawNext(bool draw) { draw_ = draw; }

  double BeginFrame() override {
    page_.PumpEvents();
    const double now = emscripten_get_now();
    frameStart_ = now;
    // The bot plays on the fixed frame clock, so its races are the desktop's; a person in real time.
    double dt = o_.frameTime;
    if (!p_.autoplay && last_ > 0) dt = (now - last_) / 1000;
    last_ = now;
    return dt;
  }

  bool EndFrame() override {
    ++frames_;
    ticks_.push_back(emscripten_get_now() - frameStart_);
    if (drew_ && !firstDrawn_) {
      firstDrawn_ = true;
      Publish("firstFrame", fmt::format("{:.1f}", emscripten_get_now()).c_str());
      Log::Info("First frame drawn {:.0f} ms after the page opened", emscripten_get_now());
    }
    if (p_.bench > 0 && drew_) Measure();
    drew_ = false;
    // A look at the saves costs a walk of the folder: four times a second is soon enough.
    if (emscripten_get_now() - lastSavesLook_ >= kSavesLookMs) {
      lastSavesLook_ = emscripten_get_now();
      WebSaves::SyncIfChanged();
    }
    return true;
  }

  // The time since the last drawn frame began, and the work inside this one: the game, the
  // draw calls and the rasteriser's work on them (a pixel read back waits for all of it; the
  // browser's glFinish does not).
  void Measure() {
    const double submitted = emscripten_get_now();
    unsigned char pixel[4];
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    const double finished = emscripten_get_now();
    if (lastDrawn_ > 0) {
      interval_.push_back(frameStart_ - lastDrawn_);
      work_.push_back(finished - frameStart_);
      draw_ms_.push_back(drawMs_);
      raster_.push_back(finished - submitted);
    }
    lastDrawn_ = frameStart_;
    if (++drawn_ <= kBenchSkip) {
      for (auto* v : {&interval_, &work_, &draw_ms_, &raster_}) v->clear();
    }
    if (int(interval_.size()) == p_.bench) {
      const glm::ivec2 size = page_.drawableSize();
      const nlohmann::json b = {
          {"frames", interval_.size()},
          {"width", size.x},
          {"height", size.y},
          {"interval_median_ms", Percentile(interval_, 0.5)},
          {"interval_p95_ms", Percentile(interval_, 0.95)},
          {"work_median_ms", Percentile(work_, 0.5)},
          {"work_p95_ms", Percentile(work_, 0.95)},
          {"draw_submit_median_ms", Percentile(draw_ms_, 0.5)},
          {"raster_median_ms", Percentile(raster_, 0.5)},
          {"raster_p95_ms", Percentile(raster_, 0.95)},
          {"wasm_memory_mb", WasmMegabytes()},
      };
      Publish("bench", b.dump().c_str());
    }
  }

 private:
  void Draw() {
    if (!draw_) return;
    const double t = emscripten_get_now();
    const glm::ivec2 size = page_.drawableSize();
    renderer_.DrawFrame(size.x, size.y);
    if (overlay_) overlay_->Draw(renderer_.overlay(), size);
    renderer_.FlushOverlay();
    drawMs_ = emscripten_get_now() - t;
    drew_ = true;
  }

  const PageOptions& p_;
  const HeadlessOptions& o_;
  WebPage page_;
  GlRenderer renderer_;
  const AdOverlay* overlay_ = nullptr;
  int render_ = 0, keys_ = 0;
  bool draw_ = true, drew_ = false, firstDrawn_ = false;
  long long frames_ = 0, drawn_ = 0;
  double last_ = 0, frameStart_ = 0, lastDrawn_ = 0, drawMs_ = 0, lastSavesLook_ = 0;
  std::vector<double> interval_, work_, draw_ms_, raster_, ticks_;
};

// The one run of the page, kept for the browser's animation frames.
struct Page {
  PageOptions p;
  HeadlessOptions o;
  std::unique_ptr<PageFrontEnd> frontEnd;
  std::unique_ptr<GameRun> run;
};
Page* g_run = nullptr;

void Over() {
  emscripten_cancel_main_loop();
  Page& g = *g_run;
  if (const Autoplay* a = g.run->autoplay()) Publish("report", a->Report().dump().c_str());
  Publish("frames", g.frontEnd->FrameFigures().dump().c_str());
  const int code = g.run->End();
  WebSaves::SyncNow();
  if (g.p.trace) {
    std::ifstream in(g.o.trace, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Publish("trace", nlohmann::json(text).dump().c_str());
  }
  Publish("exitCode", std::to_string(code).c_str());
  Log::Info("The run is over (exit code {}): reload the page to play again", code);
}

void OnAnimationFrame() {
  Page& g = *g_run;
  // A hidden page is a phone's app in the background: its frames stop (the browser stops
  // animation frames too, but not always at once) and time restarts when it shows again.
  if (g.frontEnd->page().hidden()) {
    g.frontEnd->Rest();
    return;
  }
  if (!g.p.autoplay || g.p.bench) {  // a person's frames, or the bot's when the frames are timed
    if (!g.run->Frame()) Over();
    return;
  }
  // The bot's frames are fixed steps of game time: as many as fit, the first one drawn (or,
  // undrawn, all of them now).
  const double start = emscripten_get_now();
  for (bool first = true; first || !g.p.draw || emscripten_get_now() - start < kBotBudgetMs; first = false) {
    g.frontEnd->DrawNext(first && g.p.draw);
    if (!g.run->Frame()) {
      Over();
      return;
    }
  }
}

}  // namespace
}  // namespace tl

// The read hook: what a script's "read" step of the target would write, as {"value": ...}
// or {"error": "..."}; window.turbolanes.read wraps it.
extern "C" EMSCRIPTEN_KEEPALIVE const char* tl_web_read(const char* target) {
  static std::string out;
  try {
    out = nlohmann::json{{"value", tl::Script::Read(nlohmann::json::parse(target))}}.dump();
  } catch (const std::exception& e) {
    out = nlohmann::json{{"error", e.what()}}.dump();
  }
  return out.c_str();
}

int main() {
  using namespace tl;
  g_run = new Page;
  Page& g = *g_run;
  g.p = ReadQuery(Take(PageQuery()));
  g.o.seed = g.p.seed;
  g.o.content = "/content";
  g.o.dataDir = WebSaves::folder();
  g.o.savesRefused = WebSaves::refused();
  if (g.p.trace) g.o.trace = "/trace.jsonl";  // in memory, not in the saves
  if (g.p.autoplay) {
    AutoplayOptions a;
    a.levels = g.p.autoplay;
    a.acceptAds = g.p.acceptAds;
    a.json = true;
    g.o.autoplay = a;
  }
  Assets::SetRoot(g.o.content);  // the renderer reads the font before the run starts
  g.frontEnd = std::make_unique<PageFrontEnd>(g.p, g.o);
  if (!g.frontEnd->Open()) return 1;
  g.run = std::make_unique<GameRun>(g.o, g.frontEnd.get());
  // Leaving or hiding the page: a frame delivers the pause (sound stops, the game sees it),
  // then what is saved goes to IndexedDB at once.
  g.frontEnd->page().SetOnHide([] {
    g_run->run->Frame();
    Preferences::Flush();
    WebSaves::SyncNow();
  });
  if (!g.run->Begin()) {
    Publish("exitCode", std::to_string(g.run->End()).c_str());
    return 1;
  }
  emscripten_set_main_loop(OnAnimationFrame, 0, false);
  return 0;
}
