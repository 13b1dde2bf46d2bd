// track-preview: a top-down map of a track description for authors.
//
//   track-preview content/tracks/sea1.json out.png [--size 1024]
//
// The road is drawn at its width, shaded by height (dark low, light high); gaps leave it out.
// Ramps yellow, flights (set-pieces) cyan with their start and end bars, tunnels dark blue,
// rails white edges; cones orange, crates brown, rocks grey, barriers red bars, NOS pickups
// blue, interstitial points magenta bars; start green, finish line checkered, finish spots
// white. The same checks as a scene load run first, so a bad track prints its error instead.
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "game/race/Track.h"

namespace {

using tl::Track;
using tl::TrackFeature;

struct Rgb {
  uint8_t r, g, b;
};

// An RGB picture of three bytes per pixel, rows from the top down without padding. Clipping
// happens in Set alone, so the shapes may reach past the edges.
class Canvas {
 public:
  // The products are computed as int, which the size limit in main keeps in range: 8192 × 8192 × 3
  // is about 201 million.
  Canvas(int w, int h, Rgb bg) : w_(w), h_(h), px_(size_t(w * h * 3)) {
    for (int i = 0; i < w * h; ++i) Set(i % w, i / w, bg);
  }
  void Set(int x, int y, Rgb c) {
    if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
    // In a picture 100 wide, pixel (5, 2) is number 205 and starts at byte 615.
    uint8_t* p = &px_[size_t((y * w_ + x) * 3)];
    p[0] = c.r, p[1] = c.g, p[2] = c.b;
  }
  // The centre is rounded to a whole pixel, and the extra 0.25 fills out small discs. Radius 1
  // gives a plus of five pixels, radius 1.5 a full 3 × 3 block, and radius 0.8 a single pixel.
  void Disc(float cx, float cy, float r, Rgb c) {
    const int r0 = int(std::ceil(r));
    for (int dy = -r0; dy <= r0; ++dy)
      for (int dx = -r0; dx <= r0; ++dx)
        if (float(dx * dx + dy * dy) <= r * r + 0.25f)
          Set(int(std::lround(cx)) + dx, int(std::lround(cy)) + dy, c);
  }
  // Stamps discs about half a pixel apart so that they merge into a stroke: a length of 10 gives
  // 20 steps and 21 discs. At least one step is taken, so a line of zero length does not divide by
  // zero.
  void Line(float x0, float y0, float x1, float y1, float r, Rgb c) {
    const float len = std::hypot(x1 - x0, y1 - y0);
    const int n = std::max(1, int(len * 2));
    for (int i = 0; i <= n; ++i) {
      const float t = float(i) / float(n);
      Disc(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, r, c);
    }
  }
  bool Save(const std::string& file) const {
    return stbi_write_png(file.c_str(), w_, h_, 3, px_.data(), w_ * 3) != 0;
  }

 private:
  int w_, h_;
  std::vector<uint8_t> px_;
};

}  // namespace

// Reads the arguments, loads the track, fits a scale to it and then paints in layers, where later
// marks cover earlier ones. Returns 2 for wrong usage and 1 when the track cannot be loaded or the
// picture cannot be written.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  int size = 1024;
  std::vector<std::string> files;
  // A --size with nothing after it is taken as a file name, so after two files it makes a third
  // and brings up the usage text. A size that is not a number reads as 0 and is raised to 128.
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--size" && i + 1 < args.size())
      size = std::clamp(std::atoi(args[++i].c_str()), 128, 8192);
    else
      files.push_back(args[i]);
  }
  if (files.size() != 2) {
    std::fprintf(stderr, "usage: track-preview TRACK.json OUT.png [--size PIXELS]\n");
    return 2;
  }
  Track t;
  try {
    t = Track::Load(files[0], files[0]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }

  // Fit the track and its road into the picture, north (+Z) up.
  float minX = 1e9f, maxX = -1e9f, minZ = 1e9f, maxZ = -1e9f, minY = 1e9f, maxY = -1e9f;
  for (const auto& s : t.samples) {
    minX = std::min(minX, s.position.x), maxX = std::max(maxX, s.position.x);
    minZ = std::min(minZ, s.position.z), maxZ = std::max(maxZ, s.position.z);
    minY = std::min(minY, s.position.y), maxY = std::max(maxY, s.position.y);
  }
  // The samples lie on the centre line, so the border adds half the road's width plus 12 units of
  // free space.
  const float margin = 12 + t.roadHalfWidth();
  minX -= margin, maxX += margin, minZ -= margin, maxZ += margin;
  // One scale serves both axes to keep the shape true, and the longer side gets the full size. An
  // area of 200 by 100 units at size 1024 gives 5.12 pixels per unit and a picture of 1024 × 512.
  const float scale = float(size) / std::max(maxX - minX, maxZ - minZ);
  // A track that is nearly straight along one axis still gets 64 pixels across.
  const int w = std::max(64, int((maxX - minX) * scale)), h = std::max(64, int((maxZ - minZ) * scale));
  Canvas c(w, h, {24, 30, 38});
  // Z is flipped because row 0 is the top of the picture: the largest Z lands on row 0.
  auto px = [&](glm::vec3 p) { return glm::vec2((p.x - minX) * scale, (maxZ - p.z) * scale); };
  // Keeps the road visible when a long track shrinks it to less than a pixel or two.
  const float roadR = std::max(1.5f, t.roadHalfWidth() * scale);
  // Paints a strip from path distance a up to but not including b, x units to the side of the
  // centre line. A feature of zero length therefore paints nothing.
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
    const float k = (t.At(s).position.y - minY) / span;
    // The lowest point gives 90, the middle 160 and the highest 230, which leaves room for the 20
    // added to blue.
    const uint8_t v = uint8_t(90 + 140 * k);
    const glm::vec2 p = px(t.PointAt(s));
    c.Disc(p.x, p.y, roadR, {v, v, uint8_t(std::min(255, v + 20))});
  }
  std::map<std::string, int> counts;
  const float mark = std::max(2.0f, 0.9f * scale);
  for (const TrackFeature& f : t.features) {
    // Counts types that have no drawing below as well, so the printed summary still lists them.
    // The map prints them in name order.
    ++counts[f.type];
    const glm::vec2 p = px(t.PointAt(f.at, f.x));
    // Draws a bar from one road edge to the other at path distance s.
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
      along(f.at, f.at + f.length, 0, roadR * 1.25f, {40, 60, 140});
      // The narrower, lighter strip goes on top of the wide one, leaving a dark band along both
      // sides.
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
      // A barrier's length runs across the road, centred on its x: at x 1 with length 4 it spans
      // −1 to 3.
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
  // Nine discs in alternating colours. Dividing by 4.5 keeps the outermost centres at about 0.89
  // of the half width, inside the road edge. The test for zero also works for negative k, where an
  // odd k leaves −1.
  for (int k = -4; k <= 4; ++k) {
    const glm::vec2 p = px(t.PointAt(line, float(k) * t.roadHalfWidth() / 4.5f));
    c.Disc(p.x, p.y, std::max(1.0f, scale * 0.6f), (k % 2 == 0) ? Rgb{255, 255, 255} : Rgb{10, 10, 10});
  }
  // Halving k in whole numbers puts the six spots in three rows of two, at 30, 22 and 14 units
  // past the line and 2 units to either side of the centre.
  for (int k = 0; k < 6; ++k) {
    const glm::vec2 p = px(t.PointAt(line + 30 - 8 * float(k / 2), k % 2 == 0 ? -2.0f : 2.0f));
    c.Disc(p.x, p.y, std::max(1.0f, scale * 0.5f), {255, 255, 255});
  }
  if (!c.Save(files[1])) {
    std::fprintf(stderr, "%s: cannot write the picture\n", files[1].c_str());
    return 1;
  }
  std::printf(
      "%s \"%s\": %.0f path units (%.0f along the slopes), width %.1f, height %.1f … %.1f; %d×%d px\n",
      files[0].c_str(), t.name.c_str(), t.length(), t.PathLength(), t.width, minY, maxY, w, h);
  std::printf("  features:");
  for (auto& [type, n] : counts) std::printf(" %s %d", type.c_str(), n);
  std::printf("\n");
  return 0;
}
