#pragma once
// The web page's front-end around each frame of the one frame loop: the page's devices and
// WebGL 2 drawing, the browser's audio and vibration, the saves' copies to IndexedDB, the
// first drawn frame and the frame timings published on window.turbolanes.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "app/Headless.h"
#include "engine/platform/web/WebPage.h"
#include "engine/render/gl/GlRenderer.h"

namespace tl {

/// What the page's address asks of the run (see WebMain.cpp).
struct PageOptions {
  std::uint64_t seed = 1;
  int autoplay = 0;  // levels the bot plays; 0: a person plays
  bool acceptAds = false;
  bool draw = true;      // false: the bot's frames undrawn and silent
  int bench = 0;         // drawn frames to time
  bool trace = false;    // keep the desktop's trace
  std::string replay;    // a saved replay's file name (in the saves' replays/) to watch instead of playing
  double replayAt = -1;  // with replay: start paused this many seconds in
};

/// Sets window.turbolanes[key] to the parsed `json`.
void Publish(const char* key, const char* json);

class PageFrontEnd final : public FrontEnd {
 public:
  /// Keeps both for its life.
  PageFrontEnd(const PageOptions& page, const HeadlessOptions& run) : p_(page), o_(run) {}

  void UseOverlay(const AdOverlay& overlay) override { overlay_ = &overlay; }
  void UseTimeline(const ReplayTimeline* timeline) override { timeline_ = timeline; }
  /// Opens the canvas's WebGL 2 context and the devices; false (an error logged) without WebGL 2.
  bool Open();
  void Close();
  double BeginFrame() override;
  bool EndFrame() override;

  WebPage& page() { return page_; }
  /// The page was away: the next frame takes the default frame time, not the time it was gone.
  void Rest() { last_ = 0; }
  /// Whether the next frame is drawn (the bot's extra frames in an animation frame are not).
  void DrawNext(bool draw) { draw_ = draw; }
  /// The bot's frames: count, total, median and 95th percentile of the time in each (ms), and
  /// the wasm heap (MB).
  nlohmann::json FrameFigures() const;

 private:
  void Draw();
  void Measure();

  const PageOptions& p_;
  const HeadlessOptions& o_;
  WebPage page_;
  GlRenderer renderer_;
  const AdOverlay* overlay_ = nullptr;
  const ReplayTimeline* timeline_ = nullptr;  // a replay watched from the level-complete panel
  int render_ = 0, keys_ = 0;
  bool draw_ = true, drew_ = false, firstDrawn_ = false;
  long long drawn_ = 0;
  double last_ = 0, frameStart_ = 0, lastDrawn_ = 0, drawMs_ = 0;
  std::vector<double> interval_, work_, drawCalls_, raster_, ticks_;
};

}  // namespace tl
