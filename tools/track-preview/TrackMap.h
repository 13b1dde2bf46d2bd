#pragma once
// The top-down map of a track that the authoring tools draw (track-preview, balance-picture):
// an RGB picture with a few drawing calls, and the track drawn into one, north (+Z) up.
#include <glm/glm.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "game/race/Track.h"

namespace tl::tools {

/// One pixel colour.
struct Rgb {
  uint8_t r, g, b;
};

/// An RGB picture, 8 bits a channel, rows from the top.
class Canvas {
 public:
  /// A w × h picture filled with `bg`.
  Canvas(int w, int h, Rgb bg);
  int width() const { return w_; }
  int height() const { return h_; }
  /// Sets one pixel; outside the picture does nothing.
  void Set(int x, int y, Rgb c);
  /// Blends one pixel toward `c` by `a` (0 … 1).
  void Blend(int x, int y, Rgb c, float a);
  /// A filled disc of radius r pixels.
  void Disc(float cx, float cy, float r, Rgb c);
  /// A line of discs of radius r from (x0, y0) to (x1, y1).
  void Line(float x0, float y0, float x1, float y1, float r, Rgb c);
  /// A filled rectangle, corners included.
  void Rect(int x0, int y0, int x1, int y1, Rgb c);
  /// Copies another picture in with its top-left corner at (x, y).
  void Blit(const Canvas& from, int x, int y);
  /// Writes a PNG; false when the file cannot be written.
  bool Save(const std::string& file) const;

 private:
  int w_, h_;
  std::vector<uint8_t> px_;
};

/// A track's map: the picture and how path points land on it.
struct TrackMap {
  Canvas canvas{1, 1, {0, 0, 0}};
  float minX = 0, maxZ = 0, scale = 1;  // world to pixels: ((x - minX), (maxZ - z)) × scale
  /// The pixel of a world point.
  glm::vec2 Pixel(glm::vec3 p) const { return {(p.x - minX) * scale, (maxZ - p.z) * scale}; }
};

/// Draws the track to fit `size` pixels along its longer side: road shaded by height, gaps left
/// out, ramps, flights, tunnels, rails, obstacles, pickups, ad points, start and finish.
TrackMap DrawTrack(const Track& t, int size);

}  // namespace tl::tools
