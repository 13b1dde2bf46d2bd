#pragma once
// Engine-internal: the UI font's glyphs baked into a signed-distance atlas, without GL (the
// renderer uploads it; a fuzzer feeds it fonts).
//
// The glyphs are the ones the font's FontMetrics found present, read with FreeType; only their
// outlines are taken from the font, and the distance fields are computed here from the
// outlines' segments, within limits on the size and the work of each glyph. A glyph past the
// limits is left blank; its advance still counts.
#include <glm/glm.hpp>

#include <string>
#include <vector>

namespace tl {

class FontMetrics;

/// One character's place in the atlas.
struct FontGlyph {
  glm::vec2 uvMin{0}, uvMax{0};  // atlas texture coordinates
  glm::vec2 offset{0};           // bake pixels from the pen to the quad's lower-left, y up
  glm::vec2 size{0};             // bake pixels; 0 for a glyph with nothing to draw
  bool present = false;          // the font has it (else '?' is drawn)
};

/// How to bake.
struct FontBakeOptions {
  float pixelsPerEm = 40;
  int padding = 5;       // distance field spread, bake pixels
  float onEdge = 0.7f;   // atlas value at the outline, 0…1
  unsigned threads = 1;  // distance fields made on this many threads (one where there are none)
};

/// A baked font: a square single-channel atlas (top row first) and its glyph table.
struct FontAtlas {
  static constexpr int kSize = 512;  // texels a side; holds Latin-1 at 40 pixels per em
  std::vector<unsigned char> pixels;
  std::vector<FontGlyph> glyphs;  // index: character − FontMetrics::kFirst
  glm::vec2 whiteUv{0};           // the centre of a white texel, for plain rectangles
};

/// Bakes the glyphs of a font's metrics from its file; false with why not (worded to follow
/// the file's name), the glyph table then all absent.
bool BakeFontAtlas(const FontMetrics& metrics, const FontBakeOptions& options, FontAtlas& out,
                   std::string& whyNot);

}  // namespace tl
