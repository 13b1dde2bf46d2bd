#include "engine/render/gl/Font.h"
#include "engine/render/gl/GlApi.h"

#include <stb_truetype.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace tl::gl {

bool SdfFont::Load(const FontMetrics& metrics, std::string& why) {
  metrics_ = &metrics;
  const std::vector<unsigned char>& file = metrics.file();
  stbtt_fontinfo info;
  if (file.empty() || !stbtt_InitFont(&info, file.data(), stbtt_GetFontOffsetForIndex(file.data(), 0))) {
    why = "the UI font is not a TrueType font";
    return false;
  }
  const float scale = stbtt_ScaleForMappingEmToPixels(&info, kBakeSize);

  // Distance fields are the slow part: make them on several threads, then pack in order.
  struct Field {
    unsigned char* sdf = nullptr;
    int w = 0, h = 0, xo = 0, yo = 0;
  };
  std::vector<Field> baked(kCount);
  glyphs_.assign(kCount, Glyph{});
  for (char32_t i = 0; i < kCount; ++i) glyphs_[i].present = metrics.Has(kFirst + i);
  {
#ifdef TL_NO_THREADS
    const unsigned threads = 1;  // the browser's page has no threads: all on this one
#else
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
#endif
    std::atomic<unsigned> next{0};
    auto work = [&] {
      for (unsigned i; (i = next++) < kCount;) {
        if (!glyphs_[i].present) continue;
        Field& b = baked[i];
        b.sdf = stbtt_GetCodepointSDF(&info, scale, int(kFirst + i), kPadding, (unsigned char)(kOnEdge * 255),
                                      kOnEdge * 255 / kPadding, &b.w, &b.h, &b.xo, &b.yo);
      }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (auto& t : pool) t.join();
  }

  // Shelf packing into a square atlas; 512² holds Latin-1 at this size.
  constexpr int W = 512, H = 512;
  std::vector<unsigned char> atlas(size_t(W) * H, 0);
  atlas[0] = 255;  // a white texel, so plain rectangles batch with text
  int x = 1, y = 1, shelf = 0;
  for (char32_t i = 0; i < kCount; ++i) {
    Field& b = baked[i];
    if (!b.sdf) continue;  // blank glyph (space) or none
    const int w = b.w, h = b.h;
    if (x + w + 1 > W) {
      x = 1;
      y += shelf + 1;
      shelf = 0;
    }
    if (y + h + 1 <= H) {  // a full atlas draws the rest as nothing
      for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) atlas[size_t(y + r) * W + size_t(x + c)] = b.sdf[r * w + c];
      Glyph& gl = glyphs_[i];
      // The atlas is uploaded top row first, so v grows downwards in the bitmap.
      gl.uvMin = {float(x) / W, float(y + h) / H};
      gl.uvMax = {float(x + w) / W, float(y) / H};
      gl.size = {float(w), float(h)};
      gl.offset = {float(b.xo), -float(b.yo + h)};
      x += w + 1;
      shelf = std::max(shelf, h);
    }
    stbtt_FreeSDF(b.sdf, nullptr);
  }
  glGenTextures(1, &texture_);
  glBindTexture(GL_TEXTURE_2D, texture_);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, W, H, 0, GL_RED, GL_UNSIGNED_BYTE, atlas.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
#ifndef TL_GLES  // WebGL has no swizzle; the text shader reads the red channel alone anyway
  const GLint swizzle[4] = {GL_RED, GL_RED, GL_RED, GL_RED};
  glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
#endif
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  whiteUv_ = {0.5f / W, 0.5f / H};
  return true;
}

const Glyph& SdfFont::At(char32_t c) const {
  static const Glyph none;
  if (c >= kFirst && c < kFirst + kCount && size_t(c - kFirst) < glyphs_.size() &&
      glyphs_[c - kFirst].present)
    return glyphs_[c - kFirst];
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
