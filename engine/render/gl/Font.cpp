#include "engine/render/gl/Font.h"
#include "engine/render/gl/GlApi.h"

#include <fmt/format.h>
#include <fmt/std.h>
#include <stb_truetype.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

namespace tl::gl {
namespace {

// ASCII and the Latin-1 letters and signs a race game's text uses; baking all of Latin-1
// would double the start-up cost for characters no screen shows.
bool Baked(char32_t cp) {
  if (cp >= 32 && cp < 127) return true;
  for (char32_t c : std::u32string_view(
           U"\u00A9\u00AE\u00B0\u00B7\u00D7\u00E0\u00E4\u00E7\u00E8\u00E9\u00EA\u00F1\u00F6\u00FC"))
    if (c == cp) return true;
  return false;
}

}  // namespace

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
  scale_ = stbtt_ScaleForMappingEmToPixels(&info, kBakeSize);
  int a, d, g;
  stbtt_GetFontVMetrics(&info, &a, &d, &g);
  ascent = float(a) * scale_;
  descent = float(d) * scale_;
  lineGap = float(g) * scale_;

  // Distance fields are the slow part: make them on several threads, then pack in order.
  struct Field {
    unsigned char* sdf = nullptr;
    int w = 0, h = 0, xo = 0, yo = 0;
  };
  std::vector<Field> baked(kCount);
  glyphs_.assign(kCount, Glyph{});
  for (char32_t i = 0; i < kCount; ++i) {
    const char32_t cp = kFirst + i;
    if (!Baked(cp) || !stbtt_FindGlyphIndex(&info, int(cp))) continue;
    int adv, lsb;
    stbtt_GetCodepointHMetrics(&info, int(cp), &adv, &lsb);
    glyphs_[i].advance = float(adv) * scale_;
    glyphs_[i].present = true;
  }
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
        b.sdf =
            stbtt_GetCodepointSDF(&info, scale_, int(kFirst + i), kPadding, (unsigned char)(kOnEdge * 255),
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
  kern_.assign(size_t(kCount) * kCount, 0);
  if (info.kern || info.gpos)
    for (char32_t i = 0; i < 96; ++i)  // ASCII pairs only: the rest rarely kern
      for (char32_t j = 0; j < 96; ++j)
        kern_[i * kCount + j] =
            float(stbtt_GetCodepointKernAdvance(&info, int(kFirst + i), int(kFirst + j))) * scale_;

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
  if (c >= kFirst && c < kFirst + kCount && glyphs_[c - kFirst].present) return glyphs_[c - kFirst];
  if (c != U'?') return At(U'?');
  return none;
}

float SdfFont::Kern(char32_t a, char32_t b) const {
  if (a < kFirst || b < kFirst || a >= kFirst + kCount || b >= kFirst + kCount) return 0;
  return kern_[(a - kFirst) * kCount + (b - kFirst)];
}

float SdfFont::Width(std::string_view text, float size) const {
  float w = 0;
  char32_t prev = 0;
  for (char32_t c : Decode(text)) {
    if (c == U'\n') break;
    w += At(c).advance + (prev ? Kern(prev, c) : 0);
    prev = c;
  }
  return w * size / kBakeSize;
}

void SdfFont::Release() {
  if (texture_) glDeleteTextures(1, &texture_);
  texture_ = 0;
}

}  // namespace tl::gl
