#include "engine/render/FontAtlas.h"

#include <ft2build.h>
#include FT_OUTLINE_H

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <span>
#include <thread>
#include <utility>

#include "engine/ui/FontMetrics.h"
#include "engine/ui/FreeTypeFace.h"

namespace tl {
namespace {

// What one glyph may ask for; past these it is drawn as nothing (its advance still counts).
constexpr int kMaxGlyphSide = 256;  // bake pixels, padding included
constexpr std::size_t kMaxGlyphSegments = 1 << 14;
constexpr std::size_t kMaxGlyphWork = 1 << 20;  // pixel visits of one distance field
constexpr float kFlatness = 0.02f;              // bake pixels a curve's segments may stray from it

struct Segment {
  float ax, ay, bx, by;
};

// A glyph's outline as straight segments in its bitmap's pixels (y down), and the bitmap's place.
struct GlyphShape {
  int x0 = 0, y0 = 0, w = 0, h = 0;  // pen to the bitmap's top-left corner, and its size
  std::vector<Segment> segments;
  bool evenOdd = false;  // the fill rule; TrueType's is non-zero
  bool drawn = false;    // false: nothing to draw (a space, or a glyph past the limits)
};

// Turns FreeType's outline walk into segments, curves cut finely enough to stay within kFlatness.
struct Flattener {
  double scale, x0, y0;
  std::vector<Segment>* out;
  float px = 0, py = 0;  // the pen

  void Point(const FT_Vector* v, float& x, float& y) const {
    x = float(double(v->x) * scale - x0);
    y = float(-double(v->y) * scale - y0);
  }
  bool Line(float x, float y) {
    if (out->size() >= kMaxGlyphSegments) return false;
    out->push_back({px, py, x, y});
    px = x;
    py = y;
    return true;
  }
  // Evaluates a curve at n even steps; `at` gives the point at t.
  template <typename At>
  bool Steps(float bend, float factor, At at) {
    const int n = std::clamp(int(std::ceil(std::sqrt(factor * bend / kFlatness))), 1, 64);
    for (int i = 1; i <= n; ++i) {
      const auto [x, y] = at(float(i) / float(n));
      if (!Line(x, y)) return false;
    }
    return true;
  }

  static Flattener& Of(void* user) { return *static_cast<Flattener*>(user); }
  static int MoveTo(const FT_Vector* to, void* user) {
    Flattener& f = Of(user);
    f.Point(to, f.px, f.py);
    return 0;
  }
  static int LineTo(const FT_Vector* to, void* user) {
    Flattener& f = Of(user);
    float x, y;
    f.Point(to, x, y);
    return f.Line(x, y) ? 0 : 1;
  }
  static int ConicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
    Flattener& f = Of(user);
    float cx, cy, x, y;
    f.Point(control, cx, cy);
    f.Point(to, x, y);
    const float sx = f.px, sy = f.py;
    // A quadratic strays from its chords by at most |p0 − 2c + p1| / 4n².
    const float bend = std::hypot(sx - 2 * cx + x, sy - 2 * cy + y);
    return f.Steps(bend, 0.25f,
                   [&](float t) {
                     const float u = 1 - t;
                     return std::pair{u * u * sx + 2 * u * t * cx + t * t * x,
                                      u * u * sy + 2 * u * t * cy + t * t * y};
                   })
               ? 0
               : 1;
  }
  static int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    Flattener& f = Of(user);
    float ax, ay, bx, by, x, y;
    f.Point(c1, ax, ay);
    f.Point(c2, bx, by);
    f.Point(to, x, y);
    const float sx = f.px, sy = f.py;
    // A cubic strays by at most 3/4 of its larger second difference over n².
    const float bend = std::max(std::hypot(sx - 2 * ax + bx, sy - 2 * ay + by),
                                std::hypot(ax - 2 * bx + x, ay - 2 * by + y));
    return f.Steps(bend, 0.75f,
                   [&](float t) {
                     const float u = 1 - t, a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t,
                                 d = t * t * t;
                     return std::pair{a * sx + b * ax + c * bx + d * x, a * sy + b * ay + c * by + d * y};
                   })
               ? 0
               : 1;
  }
};

// The glyph loaded in the face's slot as a shape; a glyph past the limits is left undrawn.
GlyphShape ShapeOf(const FT_GlyphSlot slot, double scale, int padding) {
  GlyphShape s;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE || slot->outline.n_points <= 0) return s;
  FT_BBox box;
  FT_Outline_Get_CBox(&slot->outline, &box);
  // Whole pixels round the outline, as the bitmap box of a rasteriser would be, then the padding.
  const double left = std::floor(double(box.xMin) * scale), top = std::floor(-double(box.yMax) * scale);
  const double right = std::ceil(double(box.xMax) * scale), bottom = std::ceil(-double(box.yMin) * scale);
  const double w = right - left + 2 * padding, h = bottom - top + 2 * padding;
  if (!(right > left && bottom > top && w <= kMaxGlyphSide && h <= kMaxGlyphSide)) return s;
  if (!(std::abs(left) < 1e6 && std::abs(top) < 1e6)) return s;
  s.x0 = int(left) - padding;
  s.y0 = int(top) - padding;
  s.w = int(w);
  s.h = int(h);
  s.evenOdd = (slot->outline.flags & FT_OUTLINE_EVEN_ODD_FILL) != 0;
  Flattener f{scale, double(s.x0), double(s.y0), &s.segments};
  const FT_Outline_Funcs walk = {
      &Flattener::MoveTo, &Flattener::LineTo, &Flattener::ConicTo, &Flattener::CubicTo, 0, 0};
  if (FT_Outline_Decompose(&slot->outline, &walk, &f) != 0) s.segments.clear();
  s.drawn = !s.segments.empty();
  return s;
}

float ToSegment(float x, float y, const Segment& s) {
  const float dx = s.bx - s.ax, dy = s.by - s.ay, len2 = dx * dx + dy * dy;
  const float t = len2 > 0 ? std::clamp(((x - s.ax) * dx + (y - s.ay) * dy) / len2, 0.0f, 1.0f) : 0.0f;
  return std::hypot(s.ax + dx * t - x, s.ay + dy * t - y);
}

// The signed distance field of a shape, sampled at pixel centres: `onEdge` on the outline, rising
// by `perPixel` a pixel inwards and falling outwards, clamped to a byte. Empty when it would cost
// more than one glyph may.
std::vector<unsigned char> DistanceField(const GlyphShape& s, int padding, unsigned char onEdge,
                                         float perPixel) {
  const float reach = float(padding);  // beyond it, outside reads 0 and inside 255
  // Each segment visits the pixels within reach of it; each row looks at every segment.
  std::size_t work = std::size_t(s.h) * s.segments.size();
  for (const Segment& g : s.segments) {
    const float w = std::min(std::abs(g.bx - g.ax) + 2 * reach + 2, float(s.w));
    const float h = std::min(std::abs(g.by - g.ay) + 2 * reach + 2, float(s.h));
    work += std::size_t(w * h);
    if (work > kMaxGlyphWork) return {};
  }
  std::vector<float> distance(std::size_t(s.w) * std::size_t(s.h), reach + 1);
  for (const Segment& g : s.segments) {
    const int xa = std::max(0, int(std::floor(std::min(g.ax, g.bx) - reach)));
    const int xb = std::min(s.w, int(std::ceil(std::max(g.ax, g.bx) + reach)));
    const int ya = std::max(0, int(std::floor(std::min(g.ay, g.by) - reach)));
    const int yb = std::min(s.h, int(std::ceil(std::max(g.ay, g.by) + reach)));
    for (int y = ya; y < yb; ++y)
      for (int x = xa; x < xb; ++x) {
        float& d = distance[std::size_t(y) * std::size_t(s.w) + std::size_t(x)];
        d = std::min(d, ToSegment(float(x) + 0.5f, float(y) + 0.5f, g));
      }
  }
  std::vector<unsigned char> field(distance.size());
  std::vector<std::pair<float, int>> crossings;
  for (int y = 0; y < s.h; ++y) {
    // Inside or out: the outline's crossings of the row through the pixel centres, left to right.
    const float yc = float(y) + 0.5f;
    crossings.clear();
    for (const Segment& g : s.segments)
      if ((g.ay <= yc && yc < g.by) || (g.by <= yc && yc < g.ay))
        crossings.push_back({g.ax + (yc - g.ay) * (g.bx - g.ax) / (g.by - g.ay), g.by > g.ay ? 1 : -1});
    std::sort(crossings.begin(), crossings.end());
    std::size_t next = 0;
    int winding = 0, crossed = 0;
    for (int x = 0; x < s.w; ++x) {
      for (const float xc = float(x) + 0.5f; next < crossings.size() && crossings[next].first < xc; ++next) {
        winding += crossings[next].second;
        ++crossed;
      }
      const bool inside = s.evenOdd ? crossed % 2 != 0 : winding != 0;
      const std::size_t i = std::size_t(y) * std::size_t(s.w) + std::size_t(x);
      const float value = float(onEdge) + perPixel * (inside ? distance[i] : -distance[i]);
      field[i] = static_cast<unsigned char>(std::clamp(value, 0.0f, 255.0f));
    }
  }
  return field;
}

}  // namespace

bool BakeFontAtlas(const FontMetrics& metrics, const FontBakeOptions& options, FontAtlas& out,
                   std::string& why) {
  constexpr char32_t kFirst = FontMetrics::kFirst, kCount = FontMetrics::kCount;
  out = FontAtlas{};
  out.glyphs.assign(kCount, FontGlyph{});
  const std::vector<unsigned char>& file = metrics.file();
  FreeTypeFace font;
  if (!font.Open(file, why)) return false;
  const FT_Face face = font.face();
  const double scale = double(options.pixelsPerEm) / double(face->units_per_EM);

  // Outlines from FreeType, one glyph at a time (a face is not shared between threads).
  std::vector<GlyphShape> shapes(kCount);
  for (char32_t i = 0; i < kCount; ++i) {
    if (!metrics.Has(kFirst + i)) continue;
    out.glyphs[i].present = true;
    if (font.LoadOutline(font.GlyphOf(kFirst + i))) shapes[i] = ShapeOf(face->glyph, scale, options.padding);
  }

  // Distance fields are the slow part: made on several threads, then packed in order.
  const auto onEdge = static_cast<unsigned char>(options.onEdge * 255);
  const float perPixel = options.onEdge * 255 / float(options.padding);
  std::vector<std::vector<unsigned char>> fields(kCount);
  {
    std::atomic<std::size_t> next{0};
    auto work = [&] {
      for (std::size_t i; (i = next++) < shapes.size();)
        if (shapes[i].drawn) fields[i] = DistanceField(shapes[i], options.padding, onEdge, perPixel);
    };
#ifdef TL_NO_THREADS
    work();  // the browser's page has no threads: all on this one
#else
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < std::max(options.threads, 1u); ++t) pool.emplace_back(work);
    work();
    for (auto& t : pool) t.join();
#endif
  }

  // Shelf packing into the square atlas, a white texel first so plain rectangles batch with text.
  constexpr int W = FontAtlas::kSize, H = FontAtlas::kSize;
  out.pixels.assign(std::size_t(W) * H, 0);
  out.pixels[0] = 255;
  out.whiteUv = {0.5f / W, 0.5f / H};
  int x = 1, y = 1, shelf = 0;
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    if (fields[i].empty()) continue;  // blank glyph (space), none, or past the limits
    const int w = shapes[i].w, h = shapes[i].h;
    if (x + w + 1 > W) {
      x = 1;
      y += shelf + 1;
      shelf = 0;
    }
    if (y + h + 1 > H) continue;  // a full atlas draws the rest as nothing
    for (int r = 0; r < h; ++r)
      std::copy_n(fields[i].begin() + std::ptrdiff_t(r) * w, w,
                  out.pixels.begin() + std::ptrdiff_t(y + r) * W + x);
    FontGlyph& g = out.glyphs[i];
    // The atlas is uploaded top row first, so v grows downwards in the bitmap.
    g.uvMin = {float(x) / W, float(y + h) / H};
    g.uvMax = {float(x + w) / W, float(y) / H};
    g.size = {float(w), float(h)};
    g.offset = {float(shapes[i].x0), -float(shapes[i].y0 + h)};
    x += w + 1;
    shelf = std::max(shelf, h);
  }
  return true;
}

}  // namespace tl
