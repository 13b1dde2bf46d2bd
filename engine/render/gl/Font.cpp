#include "engine/render/gl/Font.h"

#include <epoxy/gl.h>
#include <fmt/format.h>
#include <fmt/std.h>
#include <stb_truetype.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace tl::gl {

std::u32string Decode(std::string_view s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (extra < 0 || i + size_t(extra) >= s.size()) {
      out.push_back(U'?');
      ++i;
      continue;
    }
    char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + size_t(k)]) & 0x3F);
    out.push_back(cp);
    i += size_t(extra) + 1;
  }
  return out;
}

bool SdfFont::Load(const std::filesystem::path& file, std::string& why) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    why = fmt::format("cannot read the font {}", file);
    return false;
  }
  file_.assign(std::istreambuf_iterator<char>(in), {});
  stbtt_fontinfo info;
  if (file_.empty() || !stbtt_InitFont(&info, file_.data(), stbtt_GetFontOffsetForIndex(file_.data(), 0))) {
    why = fmt::format("{} is not a TrueType font", file);
    return false;
  }
  scale_ = stbtt_ScaleForMappingEmToPixels(&info, BakeSize);
  int a, d, g;
  stbtt_GetFontVMetrics(&info, &a, &d, &g);
  ascent = float(a) * scale_;
  descent = float(d) * scale_;
  lineGap = float(g) * scale_;

  // Shelf packing into a square atlas; 512² holds Latin-1 at this size.
  constexpr int W = 512, H = 512;
  std::vector<unsigned char> atlas(size_t(W) * H, 0);
  atlas[0] = 255;  // a white texel, so plain rectangles batch with text
  glyphs_.assign(Count, Glyph{});
  int x = 1, y = 1, shelf = 0;
  for (char32_t i = 0; i < Count; ++i) {
    const char32_t cp = First + i;
    if (cp >= 127 && cp < 160) continue;
    if (!stbtt_FindGlyphIndex(&info, int(cp))) continue;
    Glyph& gl = glyphs_[i];
    int adv, lsb;
    stbtt_GetCodepointHMetrics(&info, int(cp), &adv, &lsb);
    gl.advance = float(adv) * scale_;
    gl.present = true;
    int w = 0, h = 0, xo = 0, yo = 0;
    unsigned char* sdf = stbtt_GetCodepointSDF(&info, scale_, int(cp), Padding, (unsigned char)(OnEdge * 255),
                                               OnEdge * 255 / Padding, &w, &h, &xo, &yo);
    if (!sdf) continue;  // blank glyph (space)
    if (x + w + 1 > W) {
      x = 1;
      y += shelf + 1;
      shelf = 0;
    }
    if (y + h + 1 > H) {
      stbtt_FreeSDF(sdf, nullptr);
      break;  // atlas full: the rest draw as nothing
    }
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c) atlas[size_t(y + r) * W + size_t(x + c)] = sdf[r * w + c];
    stbtt_FreeSDF(sdf, nullptr);
    // The atlas is uploaded top row first, so v grows downwards in the bitmap.
    gl.uvMin = {float(x) / W, float(y + h) / H};
    gl.uvMax = {float(x + w) / W, float(y) / H};
    gl.size = {float(w), float(h)};
    gl.offset = {float(xo), -float(yo + h)};
    x += w + 1;
    shelf = std::max(shelf, h);
  }
  kern_.assign(size_t(Count) * Count, 0);
  if (info.kern || info.gpos)
    for (char32_t i = 0; i < 96; ++i)  // ASCII pairs only: the rest rarely kern
      for (char32_t j = 0; j < 96; ++j)
        kern_[i * Count + j] =
            float(stbtt_GetCodepointKernAdvance(&info, int(First + i), int(First + j))) * scale_;

  glGenTextures(1, &texture_);
  glBindTexture(GL_TEXTURE_2D, texture_);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, W, H, 0, GL_RED, GL_UNSIGNED_BYTE, atlas.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  const GLint swizzle[4] = {GL_RED, GL_RED, GL_RED, GL_RED};
  glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  whiteUv_ = {0.5f / W, 0.5f / H};
  return true;
}

const Glyph& SdfFont::At(char32_t c) const {
  static const Glyph none;
  if (c >= First && c < First + Count && glyphs_[c - First].present) return glyphs_[c - First];
  if (c != U'?') return At(U'?');
  return none;
}

float SdfFont::Kern(char32_t a, char32_t b) const {
  if (a < First || b < First || a >= First + Count || b >= First + Count) return 0;
  return kern_[(a - First) * Count + (b - First)];
}

float SdfFont::Width(std::string_view text, float size) const {
  float w = 0;
  char32_t prev = 0;
  for (char32_t c : Decode(text)) {
    if (c == U'\n') break;
    w += At(c).advance + (prev ? Kern(prev, c) : 0);
    prev = c;
  }
  return w * size / BakeSize;
}

void SdfFont::Release() {
  if (texture_) glDeleteTextures(1, &texture_);
  texture_ = 0;
}

}  // namespace tl::gl
