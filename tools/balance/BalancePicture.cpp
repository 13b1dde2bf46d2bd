// balance-picture: the picture of a balance run (tools/balance/balance.py writes its input).
//
//   balance-picture balance.json out.png [--font content/fonts/Comfortaa-Bold.ttf]
//
// On top, per level: the share of races won (bar in the theme's colour), the share lost (red
// bar beside it) and crashes per race (white line, right-hand scale). Below, every track's map
// with the spots where the player's car crashed: red for hard obstacles, orange for the road
// lost (off the edge, pushed away), and the opponents' crashes as small violet dots, all drawn
// see-through so that spots hit often show stronger.
#include <stb_truetype.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game/race/Track.h"
#include "tools/track-preview/TrackMap.h"

namespace {

using tl::tools::Canvas;
using tl::tools::Rgb;

// Turns the JSON summary of a balance run into one PNG. main reads the arguments and the JSON,
// loads the font into a Writer and sizes the Canvas from the number of tracks; then Chart, Maps
// and the legend draw into that one canvas before it is saved. Maps gives each track a small
// canvas of its own, marks the crashes there and copies it into its cell. The font must have
// loaded before anything is drawn, since Width and Draw use it without a check.
constexpr int kWidth = 1500;
constexpr int kChartHeight = 560;
constexpr int kCell = 296;  // pixels per track map, title included
// Five cells of 296 pixels plus the 14-pixel left margin in Maps take 1494 of the 1500 pixels in
// kWidth, so a wider cell or a sixth column needs a wider picture.
constexpr int kMapsPerRow = 5;
constexpr Rgb kBackground{18, 22, 30}, kGrid{52, 60, 74}, kText{225, 230, 240}, kLost{230, 60, 60};
constexpr Rgb kCrashLine{250, 250, 250}, kObstacleSpot{255, 40, 40}, kRoadSpot{255, 160, 30};
constexpr Rgb kRivalSpot{190, 120, 255};

Rgb ThemeColour(const std::string& theme) {
  if (theme == "sea") return {60, 150, 230};
  if (theme == "meta") return {200, 70, 230};
  if (theme == "desert") return {230, 160, 60};
  if (theme == "cloud") return {150, 200, 240};
  return {140, 140, 140};
}

// Text drawn with the game's font, blended by the glyphs' coverage.
class Writer {
 public:
  explicit Writer(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    ok_ = !bytes_.empty() &&
          stbtt_InitFont(&font_, bytes_.data(), stbtt_GetFontOffsetForIndex(bytes_.data(), 0));
  }
  bool ok() const { return ok_; }

  // Width in pixels of `s` at `px` pixels high.
  float Width(const std::string& s, float px) const {
    const float scale = stbtt_ScaleForPixelHeight(&font_, px);
    float w = 0;
    // Each byte is taken as one code point; unsigned char keeps bytes above 127 from turning
    // negative. Kerning is left out here and in Draw alike, so the measured width matches what
    // Draw advances.
    for (unsigned char ch : s) {
      int advance = 0, bearing = 0;
      stbtt_GetCodepointHMetrics(&font_, ch, &advance, &bearing);
      w += float(advance) * scale;
    }
    return w;
  }

  // Draws `s` with its top-left corner at (x, y); align 0 left, 0.5 centred, 1 right.
  void Draw(Canvas& c, float x, float y, float px, const std::string& s, Rgb colour, float align = 0) const {
    const float scale = stbtt_ScaleForPixelHeight(&font_, px);
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&font_, &ascent, &descent, &gap);
    // Shifts the start left by the aligned share of the width: text 80 pixels wide with align 0.5
    // starts 40 pixels before x, and with align 1 it ends at x.
    x -= Width(s, px) * align;
    const float baseline = y + float(ascent) * scale;
    for (unsigned char ch : s) {
      int advance = 0, bearing = 0;
      stbtt_GetCodepointHMetrics(&font_, ch, &advance, &bearing);
      int x0, y0, x1, y1;
      stbtt_GetCodepointBitmapBox(&font_, ch, scale, scale, &x0, &y0, &x1, &y1);
      const int w = x1 - x0, h = y1 - y0;
      if (w > 0 && h > 0) {
        std::vector<unsigned char> glyph(size_t(w) * size_t(h));
        stbtt_MakeCodepointBitmap(&font_, glyph.data(), w, h, w, scale, scale, ch);
        for (int j = 0; j < h; ++j)
          for (int i = 0; i < w; ++i)
            c.Blend(int(std::lround(x)) + x0 + i, int(std::lround(baseline)) + y0 + j, colour,
                    float(glyph[size_t(j) * size_t(w) + size_t(i)]) / 255.0f);
      }
      x += float(advance) * scale;
    }
  }

 private:
  // font_ holds a pointer into these bytes, not a copy, so they must stay unchanged while the
  // Writer is used; a copied Writer would still point into the first one's bytes.
  std::vector<unsigned char> bytes_;
  stbtt_fontinfo font_{};
  bool ok_ = false;
};

std::string Percent(double v) { return std::to_string(int(std::lround(v * 100))) + "%"; }

void Chart(Canvas& c, const Writer& text, const nlohmann::json& doc) {
  const auto& levels = doc["levels"];
  const int n = int(levels.size());
  // The plot is 360 rows high, from y 110 to 470, and y grows downward, so a share of 0.5 sits at
  // 470 - 360 × 0.5 = 290.
  const float left = 90, right = float(kWidth) - 90, top = 110, bottom = float(kChartHeight) - 90;
  text.Draw(c, left, 12, 30, doc.value("title", std::string("balance")), kText);
  double maxCrashes = 0;
  for (const auto& l : levels) maxCrashes = std::max(maxCrashes, l.value("crashes", 0.0));
  // Rounded up to a whole number and at least 3, so the divisions by it further down never meet
  // zero: a highest value of 4.2 gives an axis up to 5, and 0.8 one up to 3.
  maxCrashes = std::max(3.0, std::ceil(maxCrashes));  // one scale for pictures to compare
  for (int k = 0; k <= 4; ++k) {
    const float y = bottom - (bottom - top) * float(k) / 4;
    c.Rect(int(left), int(y), int(right), int(y), kGrid);
    text.Draw(c, left - 10, y - 10, 18, std::to_string(k * 25) + "%", kText, 1);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", maxCrashes * k / 4);
    text.Draw(c, right + 10, y - 10, 18, buf, kCrashLine);
  }
  text.Draw(c, left - 60, top - 52, 18, "won / lost", kText, 0);
  text.Draw(c, right + 60, top - 52, 18, "crashes per race", kCrashLine, 1);
  const float slot = (right - left) / float(std::max(n, 1));
  std::vector<glm::vec2> line;
  std::string lastTheme;
  float themeStart = left;
  // Names the run of levels that ends at `until`, centred under it. It reads lastTheme and
  // themeStart by reference, so it must be called before they change to the next run.
  auto themeLabel = [&](float until) {
    if (!lastTheme.empty())
      text.Draw(c, (themeStart + until) / 2, bottom + 40, 22, lastTheme, ThemeColour(lastTheme), 0.5f);
  };
  for (int i = 0; i < n; ++i) {
    const auto& l = levels[size_t(i)];
    const float x0 = left + slot * float(i);
    const std::string theme = l.value("theme", std::string());
    if (theme != lastTheme) {
      themeLabel(x0);
      lastTheme = theme, themeStart = x0;
      if (i > 0) c.Rect(int(x0), int(top), int(x0), int(bottom + 30), kGrid);
    }
    const double win = l.value("win", 0.0), lost = l.value("lost", 0.0);
    const float barW = slot * 0.5f;
    const float wx = x0 + slot * 0.12f;
    c.Rect(int(wx), int(bottom - (bottom - top) * float(win)), int(wx + barW), int(bottom),
           ThemeColour(theme));
    // Rect includes both corners, so a share of zero would still paint a red row on the baseline.
    if (lost > 0)
      c.Rect(int(wx + barW + 2), int(bottom - (bottom - top) * float(lost)), int(wx + barW + slot * 0.2f),
             int(bottom), kLost);
    text.Draw(c, wx + barW / 2, bottom - (bottom - top) * float(win) - 22, 16, Percent(win), kText, 0.5f);
    text.Draw(c, x0 + slot / 2, bottom + 8, 20, l.value("label", std::to_string(i + 1)), kText, 0.5f);
    line.push_back({x0 + slot / 2, bottom - (bottom - top) * float(l.value("crashes", 0.0) / maxCrashes)});
  }
  // The loop labels a theme only when the next one begins, so the last run is closed here.
  themeLabel(right);
  for (size_t i = 0; i + 1 < line.size(); ++i)
    c.Line(line[i].x, line[i].y, line[i + 1].x, line[i + 1].y, 1.2f, kCrashLine);
  for (const glm::vec2& p : line) c.Disc(p.x, p.y, 4, kCrashLine);
}

void Maps(Canvas& c, const Writer& text, const nlohmann::json& doc, const std::string& root) {
  const auto& tracks = doc["tracks"];
  for (size_t k = 0; k < tracks.size(); ++k) {
    const auto& entry = tracks[k];
    const int col = int(k) % kMapsPerRow, row = int(k) / kMapsPerRow;
    const int x = 14 + col * kCell, y = kChartHeight + row * kCell;
    const std::string file = entry.value("file", std::string());
    text.Draw(c, float(x + 4), float(y + 2), 20, entry.value("title", file), kText);
    tl::Track t;
    try {
      t = tl::Track::Load(root + "/" + file, file);
    } catch (const std::exception& e) {
      // A track that fails to load costs only its own cell; the others are still drawn.
      text.Draw(c, float(x + 4), float(y + 40), 16, "cannot read the track", kLost);
      continue;
    }
    tl::tools::TrackMap map = tl::tools::DrawTrack(t, kCell - 40);
    // Marks go onto the track's own canvas, through the same Pixel mapping as the road, and Blend
    // drops what falls outside it, so no spot spills into a neighbouring cell. Rivals come first
    // so that the player's spots lie over them.
    for (const auto& spot : entry.value("rivals", nlohmann::json::array())) {
      const glm::vec2 p = map.Pixel(t.PointAt(spot.at(0).get<float>(), spot.at(1).get<float>()));
      for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
          if (dx * dx + dy * dy <= 5) map.canvas.Blend(int(p.x) + dx, int(p.y) + dy, kRivalSpot, 0.3f);
    }
    for (const auto& spot : entry.value("spots", nlohmann::json::array())) {
      const float at = spot.at(0).get<float>(), across = spot.at(1).get<float>();
      const bool obstacle = spot.at(2).get<int>() != 0;
      const glm::vec2 p = map.Pixel(t.PointAt(at, across));
      const Rgb colour = obstacle ? kObstacleSpot : kRoadSpot;
      // Each hit covers 35% of what still shows through: two on the same pixel give 1 - 0.65² =
      // 58%, three about 73%.
      for (int dy = -5; dy <= 5; ++dy)
        for (int dx = -5; dx <= 5; ++dx)
          if (dx * dx + dy * dy <= 25) map.canvas.Blend(int(p.x) + dx, int(p.y) + dy, colour, 0.35f);
    }
    const int mx = x + (kCell - 12 - map.canvas.width()) / 2, my = y + 30;
    c.Blit(map.canvas, mx, my);
    text.Draw(c, float(x + kCell - 18), float(y + 4), 16, entry.value("note", std::string()), kText, 1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc), files;
  std::string font = "content/fonts/Comfortaa-Bold.ttf", root = "content";
  for (size_t i = 0; i < args.size(); ++i) {
    // An option without its value falls through to files, so "in.json out.png --font" counts three
    // files and ends in the usage text.
    if (args[i] == "--font" && i + 1 < args.size())
      font = args[++i];
    else if (args[i] == "--content" && i + 1 < args.size())
      root = args[++i];
    else
      files.push_back(args[i]);
  }
  if (files.size() != 2) {
    std::fprintf(stderr, "usage: balance-picture BALANCE.json OUT.png [--font TTF] [--content DIR]\n");
    return 2;
  }
  nlohmann::json doc;
  try {
    std::ifstream in(files[0]);
    doc = nlohmann::json::parse(in);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", files[0].c_str(), e.what());
    return 1;
  }
  const Writer text(font);
  if (!text.ok()) {
    std::fprintf(stderr, "%s: cannot read the font\n", font.c_str());
    return 1;
  }
  // Rounds up: 11 tracks give (11 + 4) / 5 = 3 rows. On this non-const document a missing "tracks"
  // is added as null and counts zero, so Maps, which looks it up through a const reference, finds
  // it.
  const int rows = (int(doc["tracks"].size()) + kMapsPerRow - 1) / kMapsPerRow;
  Canvas c(kWidth, kChartHeight + rows * kCell + 40, kBackground);
  Chart(c, text, doc);
  Maps(c, text, doc, root);
  text.Draw(c, 14, float(c.height() - 34), 18,
            "player's crashes: red = hard obstacle, orange = road lost; violet = opponents' crashes; bars: "
            "won, lost (red)",
            kText);
  if (!c.Save(files[1])) {
    std::fprintf(stderr, "%s: cannot write the picture\n", files[1].c_str());
    return 1;
  }
  return 0;
}
