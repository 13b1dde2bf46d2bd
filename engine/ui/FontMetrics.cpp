#include "engine/ui/FontMetrics.h"

#include <fmt/format.h>
#include <fmt/std.h>
#include <stb_truetype.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>

#include "engine/log/Log.h"
#include "engine/scenes/Assets.h"

namespace tl {
namespace {

// ASCII and the Latin-1 letters and signs a race game's text uses; baking all of Latin-1
// would double the renderer's start-up cost for characters no screen shows.
bool InUiSet(char32_t cp) {
  if (cp >= 32 && cp < 127) return true;
  for (char32_t c : std::u32string_view(
           U"\u00A9\u00AE\u00B0\u00B7\u00D7\u00E0\u00E4\u00E7\u00E8\u00E9\u00EA\u00F1\u00F6\u00FC"))
    if (c == cp) return true;
  return false;
}

}  // namespace

std::u32string DecodeUtf8(std::string_view s) {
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

bool FontMetrics::Load(const std::filesystem::path& file, std::string& why) {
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
  const float em = stbtt_ScaleForMappingEmToPixels(&info, 1);
  int a, d, g;
  stbtt_GetFontVMetrics(&info, &a, &d, &g);
  ascent = float(a) * em;
  descent = float(d) * em;
  lineGap = float(g) * em;
  advance_.assign(kCount, 0);
  has_.assign(kCount, false);
  for (char32_t i = 0; i < kCount; ++i) {
    const char32_t cp = kFirst + i;
    if (!InUiSet(cp) || !stbtt_FindGlyphIndex(&info, int(cp))) continue;
    int adv, lsb;
    stbtt_GetCodepointHMetrics(&info, int(cp), &adv, &lsb);
    advance_[i] = float(adv) * em;
    has_[i] = true;
  }
  kern_.assign(size_t(kCount) * kCount, 0);
  if (info.kern || info.gpos)
    for (char32_t i = 0; i < 96; ++i)  // ASCII pairs only: the rest rarely kern
      for (char32_t j = 0; j < 96; ++j)
        kern_[i * kCount + j] =
            float(stbtt_GetCodepointKernAdvance(&info, int(kFirst + i), int(kFirst + j))) * em;
  return true;
}

const FontMetrics* FontMetrics::Ui() {
  // By resolved path: tests and tools may point the content folder elsewhere.
  static std::map<std::filesystem::path, std::unique_ptr<FontMetrics>> loaded;
  const std::filesystem::path file = Assets::Resolve(kUiFont);
  auto it = loaded.find(file);
  if (it == loaded.end()) {
    auto m = std::make_unique<FontMetrics>();
    std::string why;
    if (!m->Load(file, why)) {
      Log::Error("UI font: {}; text is not measured", why);
      m.reset();
    }
    it = loaded.emplace(file, std::move(m)).first;
  }
  return it->second.get();
}

bool FontMetrics::Has(char32_t c) const {
  return c >= kFirst && c < kFirst + kCount && !has_.empty() && has_[c - kFirst];
}

float FontMetrics::Advance(char32_t c) const {
  const char32_t d = Drawn(c);
  return Has(d) ? advance_[d - kFirst] : 0;
}

float FontMetrics::Kern(char32_t a, char32_t b) const {
  a = Drawn(a);
  b = Drawn(b);
  if (!Has(a) || !Has(b)) return 0;
  return kern_[(a - kFirst) * kCount + (b - kFirst)];
}

float FontMetrics::Width(std::u32string_view line, float size) const {
  float w = 0;
  for (size_t i = 0; i < line.size(); ++i) w += Advance(line[i]) + (i ? Kern(line[i - 1], line[i]) : 0);
  return w * size;
}

}  // namespace tl
