// turbolanes in a browser page: the same game and frame loop as the desktop, one frame per
// animation frame (requestAnimationFrame), drawn with WebGL 2, played by touch, mouse and
// keys, saved in IndexedDB. The page's address sets the run: ?seed=N, ?autoplay=N (the bot
// plays N levels on the fixed frame clock, as headless, and the report goes to the console
// and window.turbolanes.report), ?ads=accept, ?draw=0 (the bot's whole run in one go, undrawn
// and silent: the simulation's cost, comparable with a headless run), ?bench=N (time N drawn
// frames after the first kBenchSkip, one game frame per animation frame: window.turbolanes.bench),
// ?trace=1 (the desktop's --trace, as text in window.turbolanes.trace when the run is over).
#include <emscripten.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "app/Headless.h"
#include "app/Script.h"
#include "app/web/PageFrontEnd.h"
#include "engine/log/Log.h"
#include "engine/platform/web/WebSaves.h"
#include "engine/prefs/Preferences.h"
#include "engine/scenes/Assets.h"

namespace tl {
namespace {

constexpr double kBotBudgetMs = 12;  // the bot's frames per animation frame stop after this long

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

// A line across the top of the page (index.html's #notice), for what stops the game.
// clang-format off
EM_JS(void, ShowNotice, (const char* text), {
  var n = document.getElementById("notice");
  if (!n) return;
  n.textContent = UTF8ToString(text);
  n.style.display = "block";
});
// clang-format on

PageOptions ReadQuery(const std::string& query) {
  PageOptions p;
  size_t at = query.empty() || query[0] != '?' ? 0 : 1;
  while (at < query.size()) {
    const size_t end = std::min(query.find('&', at), query.size());
    const std::string pair = query.substr(at, end - at);
    const size_t eq = pair.find('=');
    const std::string key = pair.substr(0, eq), value = eq == std::string::npos ? "" : pair.substr(eq + 1);
    const long long n = std::strtoll(value.c_str(), nullptr, 10);
    if (key == "seed") p.seed = std::strtoull(value.c_str(), nullptr, 10);
    if (key == "autoplay") p.autoplay = int(std::clamp(n, 0LL, 1000LL));
    if (key == "ads") p.acceptAds = value == "accept";
    if (key == "draw") p.draw = value != "0";
    if (key == "bench") p.bench = int(std::clamp(n, 0LL, 100000LL));
    if (key == "trace") p.trace = value == "1";
    // A name in the saves' replays folder, nothing else: no folders, no way out of it.
    if (key == "replay" && !value.empty() && value.size() < 100 && value[0] != '.' &&
        std::all_of(value.begin(), value.end(), [](char c) {
          return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
        }))
      p.replay = value;
    if (key == "replayAt") p.replayAt = std::clamp(std::strtod(value.c_str(), nullptr), 0.0, 3600.0);
    at = end + 1;
  }
  return p;
}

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
  g.o.recordedBy = "page";
  if (!g.p.replay.empty()) {
    g.o.replay = std::filesystem::path(g.o.dataDir) / "replays" / g.p.replay;
    g.o.replayAt = g.p.replayAt;
  }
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
  if (!g.frontEnd->Open()) {
    ShowNotice("This browser cannot draw the game: it needs WebGL 2.");
    Publish("exitCode", "1");
    return 1;
  }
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
