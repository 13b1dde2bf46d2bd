// Drawing for the authoring tools' track maps.
#include "tools/track-preview/TrackMap.h"

#include <stb_image_write.h>

#include <algorithm>
#include <cmath>

namespace tl::tools {

// Holds a small RGB picture and draws a track's map into one. Set and Blend drop pixels outside
// the picture, and the other drawing calls write through Set, so shapes may hang over an edge and
// callers needn't clip. DrawTrack first fixes the mapping from world to pixels in the TrackMap,
// then paints in layers, road, features, start and finish, where later ones cover earlier ones.
Canvas::Canvas(int w, int h, Rgb bg) : w_(w), h_(h), px_(size_t(w) * size_t(h) * 3) {
  for (int i = 0; i < w * h; ++i) Set(i % w, i / w, bg);
}

void Canvas::Set(int x, int y, Rgb c) {
  if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
  uint8_t* p = &px_[(size_t(y) * size_t(w_) + size_t(x)) * 3];
  p[0] = c.r, p[1] = c.g, p[2] = c.b;
}

void Canvas::Blend(int x, int y, Rgb c, float a) {
  if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
  uint8_t* p = &px_[(size_t(y) * size_t(w_) + size_t(x)) * 3];
  // Keeps the result between the old and the new value, so the casts can't wrap: 100 toward 200 by
  // 0.35 gives 135.
  a = std::clamp(a, 0.0f, 1.0f);
  p[0] = uint8_t(std::lround(p[0] + (c.r - p[0]) * a));
  p[1] = uint8_t(std::lround(p[1] + (c.g - p[1]) * a));
  p[2] = uint8_t(std::lround(p[2] + (c.b - p[2]) * a));
}

void Canvas::Disc(float cx, float cy, float r, Rgb c) {
  const int r0 = int(std::ceil(r));
  // The added 0.25 fills out small discs: radius 1.4 allows dx² + dy² up to 2.21, so the diagonal
  // neighbours, at 2, are in and the disc is a 3 × 3 block.
  for (int dy = -r0; dy <= r0; ++dy)
    for (int dx = -r0; dx <= r0; ++dx)
      if (float(dx * dx + dy * dy) <= r * r + 0.25f)
        Set(int(std::lround(cx)) + dx, int(std::lround(cy)) + dy, c);
}

void Canvas::Line(float x0, float y0, float x1, float y1, float r, Rgb c) {
  const float len = std::hypot(x1 - x0, y1 - y0);
  // About two discs a pixel leave no holes; at least one step keeps t from dividing by zero when
  // both ends meet.
  const int n = std::max(1, int(len * 2));
  for (int i = 0; i <= n; ++i) {
    const float t = float(i) / float(n);
    Disc(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, r, c);
  }
}

void Canvas::Rect(int x0, int y0, int x1, int y1, Rgb c) {
  for (int y = std::min(y0, y1); y <= std::max(y0, y1); ++y)
    for (int x = std::min(x0, x1); x <= std::max(x0, x1); ++x) Set(x, y, c);
}

void Canvas::Blit(const Canvas& from, int x, int y) {
  for (int j = 0; j < from.h_; ++j)
    for (int i = 0; i < from.w_; ++i) {
      const uint8_t* p = &from.px_[(size_t(j) * size_t(from.w_) + size_t(i)) * 3];
      Set(x + i, y + j, {p[0], p[1], p[2]});
    }
}

bool Canvas::Save(const std::string& file) const {
  return stbi_write_png(file.c_str(), w_, h_, 3, px_.data(), w_ * 3) != 0;
}

TrackMap DrawTrack(const Track& t, int size) {
  float minX = 1e9f, maxX = -1e9f, minZ = 1e9f, maxZ = -1e9f, minY = 1e9f, maxY = -1e9f;
  for (const auto& s : t.samples) {
    minX = std::min(minX, s.position.x), maxX = std::max(maxX, s.position.x);
    minZ = std::min(minZ, s.position.z), maxZ = std::max(maxZ, s.position.z);
    minY = std::min(minY, s.position.y), maxY = std::max(maxY, s.position.y);
  }
  const float margin = 12 + t.roadHalfWidth();
  minX -= margin, maxX += margin, minZ -= margin, maxZ += margin;
  TrackMap m;
  m.minX = minX, m.maxZ = maxZ;
  // The longer side fills `size`: 400 × 200 units at 256 give a scale of 0.64 and about 256 × 128
  // pixels. A side under 64 pixels is widened below without changing the scale, which leaves blank
  // space at the right or bottom.
  m.scale = float(size) / std::max(maxX - minX, maxZ - minZ);
  const float scale = m.scale;
  const int w = std::max(64, int((maxX - minX) * scale)), h = std::max(64, int((maxZ - minZ) * scale));
  m.canvas = Canvas(w, h, {24, 30, 38});
  Canvas& c = m.canvas;
  auto px = [&](glm::vec3 p) { return m.Pixel(p); };
  const float roadR = std::max(1.5f, t.roadHalfWidth() * scale);
  auto along = [&](float a, float b, float x, float r, Rgb col) {
    for (float s = a; s < b; s += 0.5f) {
      const glm::vec2 p = px(t.PointAt(s, x));
      c.Disc(p.x, p.y, r, col);
    }
  };

  // Road, shaded by height.
  const float span = std::max(1.0f, maxY - minY);
  for (float s = 0; s <= t.length(); s += 0.5f) {
    if (t.InGap(s)) continue;
    // Height as a share of the track's range; span is at least 1, so a flat track gives 0 and not
    // a division by zero. Halfway up, the grey is 90 + 70 = 160, with blue at 180.
    const float k = (t.At(s).position.y - minY) / span;
    const uint8_t v = uint8_t(90 + 140 * k);
    const glm::vec2 p = px(t.PointAt(s));
    c.Disc(p.x, p.y, roadR, {v, v, uint8_t(std::min(255, v + 20))});
  }
  const float mark = std::max(2.0f, 0.9f * scale);
  for (const TrackFeature& f : t.features) {
    const glm::vec2 p = px(t.PointAt(f.at, f.x));
    auto across = [&](float s, float r, Rgb col) {
      const glm::vec2 a = px(t.PointAt(s, -t.roadHalfWidth())), b = px(t.PointAt(s, t.roadHalfWidth()));
      c.Line(a.x, a.y, b.x, b.y, r, col);
    };
    if (f.type == "ramp") {
      along(f.at, f.at + f.length, 0, roadR * 0.8f, {240, 200, 60});
    } else if (f.type == "gap") {
      across(f.at, 1, {220, 40, 40});
      across(f.at + f.length, 1, {220, 40, 40});
    } else if (f.type == "flight") {
      along(f.at, f.at + f.length, 0, std::max(1.0f, roadR * 0.35f), {60, 220, 240});
      across(f.at, 1.5f, {60, 220, 240});
      across(f.at + f.length + 2, 1.5f, {60, 220, 240});
    } else if (f.type == "tunnel") {
      // The wide dark pass must come first: the narrow lighter one then leaves its edges showing.
      along(f.at, f.at + f.length, 0, roadR * 1.25f, {40, 60, 140});
      along(f.at, f.at + f.length, 0, roadR * 0.6f, {90, 110, 200});
    } else if (f.type == "rails") {
      along(f.at, f.at + f.length, -t.roadHalfWidth(), 0.8f, {235, 240, 255});
      along(f.at, f.at + f.length, t.roadHalfWidth(), 0.8f, {235, 240, 255});
    } else if (f.type == "cone") {
      c.Disc(p.x, p.y, mark * 0.6f, {255, 122, 26});
    } else if (f.type == "crate") {
      c.Disc(p.x, p.y, mark * 0.8f, {168, 116, 60});
    } else if (f.type == "rock") {
      c.Disc(p.x, p.y, mark, {150, 145, 140});
    } else if (f.type == "barrier") {
      // Here length runs across the road, not along it as for ramps: x = 1 with length 4 spans -1
      // to 3.
      const glm::vec2 a = px(t.PointAt(f.at, f.x - f.length / 2)),
                      b = px(t.PointAt(f.at, f.x + f.length / 2));
      c.Line(a.x, a.y, b.x, b.y, mark * 0.5f, {232, 50, 43});
    } else if (f.type == "nos") {
      c.Disc(p.x, p.y, mark * 0.8f, {32, 216, 255});
    } else if (f.type == "ad") {
      across(f.at, 1, {230, 60, 230});
    }
  }
  // Start, finish line and spots.
  const glm::vec2 start = px(t.PointAt(0));
  c.Disc(start.x, start.y, roadR * 1.4f, {60, 200, 90});
  const float line = t.finishAt();
  // Nine discs from side to side; dividing by 4.5 keeps the centres of the outer ones inside the
  // road edge, at 4 / 4.5 of the half width.
  for (int k = -4; k <= 4; ++k) {
    const glm::vec2 p = px(t.PointAt(line, float(k) * t.roadHalfWidth() / 4.5f));
    c.Disc(p.x, p.y, std::max(1.0f, scale * 0.6f), (k % 2 == 0) ? Rgb{255, 255, 255} : Rgb{10, 10, 10});
  }
  for (int k = 0; k < 6; ++k) {
    // Pairs share a row because k / 2 is an integer division: 30, 22 and 14 units past the line, 2
    // units either side of the middle.
    const glm::vec2 p = px(t.PointAt(line + 30 - 8 * float(k / 2), k % 2 == 0 ? -2.0f : 2.0f));
    c.Disc(p.x, p.y, std::max(1.0f, scale * 0.5f), {255, 255, 255});
  }
  return m;
}

}  // namespace tl::tools
