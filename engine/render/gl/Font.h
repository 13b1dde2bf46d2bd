#pragma once
// Inside the GL renderer: the UI font's glyphs baked once into a signed-distance atlas,
// so text stays sharp at every size from one texture. Advances, kerning and line metrics
// are the font's FontMetrics, which the layout of text uses too.
#include <glm/glm.hpp>

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/render/FontAtlas.h"
#include "engine/ui/FontMetrics.h"

namespace tl::gl {

/// A character's place in the atlas.
using Glyph = FontGlyph;

class SdfFont {
 public:
  static constexpr float kBakeSize = 40;  // pixels per em of the atlas
  static constexpr int kPadding = 5;      // distance field spread, bake pixels
  static constexpr float kOnEdge = 0.7f;  // atlas value at the outline, 0…1

  /// Bakes the glyphs of a font's metrics (kept by reference); false with the reason on failure,
  /// every glyph then absent (text takes its room and draws nothing).
  bool Load(const FontMetrics& metrics, std::string& whyNot);
  /// The atlas glyph drawn for a character ('?' for one the font lacks, an empty one when
  /// neither is there).
  const Glyph& At(char32_t c) const;
  /// The metrics the glyphs were baked from; null before Load.
  const FontMetrics* metrics() const { return metrics_; }
  /// One line's width at a font size, pixels.
  float Width(std::string_view text, float size) const;
  unsigned texture() const { return texture_; }
  /// The centre of the atlas's white texel.
  glm::vec2 whiteUv() const { return whiteUv_; }
  void Release();

 private:
  const FontMetrics* metrics_ = nullptr;
  std::vector<Glyph> glyphs_;  // index: code point − kFirst
  unsigned texture_ = 0;
  glm::vec2 whiteUv_{0};
  static constexpr char32_t kFirst = FontMetrics::kFirst, kCount = FontMetrics::kCount;
};

}  // namespace tl::gl
