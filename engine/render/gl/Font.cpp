/*
 * Bakes a font's glyphs into one single-channel texture and answers glyph and width lookups. Load
 * needs a current GL context and fills the glyph table and texture that the drawing code reads.
 * Width relies on the metrics alone, so text still measures correctly after a failed bake. Release
 * deletes the texture but leaves the glyph table and metrics in place.
 */
#include "engine/render/gl/Font.h"
#include "engine/render/gl/GlApi.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace tl::gl {

bool SdfFont::Load(const FontMetrics& metrics, std::string& why) {
  metrics_ = &metrics;
  glyphs_.assign(kCount, Glyph{});
  FontBakeOptions options;
  options.pixelsPerEm = kBakeSize;
  options.padding = kPadding;
  options.onEdge = kOnEdge;
  // hardware_concurrency may return 0 when the count is unknown; the clamp makes that one thread.
  options.threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  FontAtlas atlas;
  if (!BakeFontAtlas(metrics, options, atlas, why)) {
    why = "the font file " + why;
    return false;
  }
  glyphs_ = std::move(atlas.glyphs);
  whiteUv_ = atlas.whiteUv;
  constexpr int W = FontAtlas::kSize, H = FontAtlas::kSize;
  glGenTextures(1, &texture_);
  glBindTexture(GL_TEXTURE_2D, texture_);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, W, H, 0, GL_RED, GL_UNSIGNED_BYTE, atlas.pixels.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
#ifndef TL_GLES  // WebGL has no swizzle; the text shader reads the red channel alone anyway
  const GLint swizzle[4] = {GL_RED, GL_RED, GL_RED, GL_RED};
  glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
#endif
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  return true;
}

const Glyph& SdfFont::At(char32_t c) const {
  static const Glyph none;
  if (c >= kFirst && c < kFirst + kCount && size_t(c - kFirst) < glyphs_.size() &&
      glyphs_[c - kFirst].present)
    return glyphs_[c - kFirst];
  // A missing '?' fails the test above and skips this line, so the retry goes one level deep at
  // most.
  if (c != U'?') return At(U'?');
  return none;
}

float SdfFont::Width(std::string_view text, float size) const {
  if (!metrics_) return 0;
  const std::u32string all = DecodeUtf8(text);
  return metrics_->Width(std::u32string_view(all).substr(0, all.find(U'\n')), size);
}

void SdfFont::Release() {
  if (texture_) glDeleteTextures(1, &texture_);
  texture_ = 0;
}

}  // namespace tl::gl
