/*
 * Reads a font through FreeType into tables of advances and pair kerning, then measures text from
 * them. Load fetches the bytes and Read parses them, working in local tables that become members
 * only once everything has succeeded. Values are kept as fractions of the em, so Width applies the
 * font size once, at the end. Ui keeps one result per resolved font path.
 */
#include "engine/ui/FontMetrics.h"

#include <fmt/format.h>
#include <fmt/std.h>
#include <ft2build.h>
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <algorithm>
#include <map>
#include <memory>

#include "engine/json/InputFile.h"
#include "engine/log/Log.h"
#include "engine/scenes/Assets.h"
#include "engine/ui/FreeTypeFace.h"
#include "engine/ui/PairKerning.h"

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

constexpr char32_t kKernedCount = 96;  // ASCII pairs only: the rest rarely kern
// 16 MiB; a larger GPOS table is skipped and the older kerning lookup is used.
constexpr std::size_t kMaxGposBytes = std::size_t{16} << 20;

// Kerning in font units between the glyphs `ids` (0: absent), n × n: the GPOS table's pairs,
// or the older 'kern' table's when it has none.
std::vector<int> KerningOf(FT_Face face, const std::vector<unsigned>& ids) {
  FT_ULong length = 0;
  // With a null buffer and a length of 0, FreeType only reports the table's size; the second call
  // copies the data.
  if (FT_Load_Sfnt_Table(face, TTAG_GPOS, 0, nullptr, &length) == 0 && length > 0 &&
      length <= kMaxGposBytes) {
    std::vector<unsigned char> gpos(length);
    if (FT_Load_Sfnt_Table(face, TTAG_GPOS, 0, gpos.data(), &length) == 0) {
      std::vector<int> kern = GposPairKerning(gpos, ids);
      // An empty result falls through to the 'kern' lookup below.
      if (!kern.empty()) return kern;
    }
  }
  const std::size_t n = ids.size();
  std::vector<int> kern(n * n, 0);
  if (!FT_HAS_KERNING(face)) return kern;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) {
      FT_Vector v{0, 0};
      // Unscaled mode gives font units, so the caller can scale the result by the em like the GPOS
      // values.
      if (ids[i] && ids[j] && FT_Get_Kerning(face, ids[i], ids[j], FT_KERNING_UNSCALED, &v) == 0)
        kern[i * n + j] = int(std::clamp<FT_Pos>(v.x, -32768, 32767));
    }
  return kern;
}

}  // namespace

// The high bits of the lead byte tell how many bytes follow it. A bad lead byte or a sequence cut
// off by the end of the text gives one '?' and skips a single byte, so decoding resumes at the
// next one.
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
    // The mask keeps the lead byte's payload bits. For C3 A9, extra is 1 and the mask 0x1F,
    // leaving 3; then 3 << 6 | 0x29 gives U+00E9.
    char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + size_t(k)]) & 0x3F);
    out.push_back(cp);
    i += size_t(extra) + 1;
  }
  return out;
}

// Both read failures reset the object here because they return before Read, which does its own
// reset; a failed load therefore keeps nothing of an earlier font.
bool FontMetrics::Load(const std::filesystem::path& file, std::string& why) {
  std::string bytes, failure;
  switch (ReadInputFile(file, kMaxFileBytes, bytes, failure)) {
    case InputFileResult::Ok:
      break;
    case InputFileResult::Missing:
      *this = FontMetrics{};
      why = fmt::format("cannot read the font {}: no such file", file);
      return false;
    case InputFileResult::Failed:
      *this = FontMetrics{};
      why = fmt::format("cannot read the font {}: {}", file, failure);
      return false;
  }
  if (Read(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()), why)) return true;
  // Read's reason is worded to follow the file name, as in "has none of the characters the UI
  // draws".
  why = fmt::format("{} {}", file, why);
  return false;
}

bool FontMetrics::Read(std::span<const unsigned char> bytes, std::string& why) {
  *this = FontMetrics{};  // a refused font leaves every character absent
  FreeTypeFace font;
  if (!font.Open(bytes, why)) return false;
  const FT_Face face = font.face();
  // Font units to em fractions: an advance of 512 in a 2048-unit font becomes 0.25, or 5 at size
  // 20.
  const double em = 1.0 / double(face->units_per_EM);
  if (const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA))) {
    ascent = float(hhea->Ascender * em);
    descent = float(hhea->Descender * em);
    lineGap = float(hhea->Line_Gap * em);
  } else {
    ascent = float(face->ascender * em);
    descent = float(face->descender * em);
    // The descender is negative below the baseline, so adding it subtracts the depth: height 1200,
    // ascender 900 and descender -200 leave a gap of 100.
    lineGap = float((face->height - face->ascender + face->descender) * em);
  }

  // A character counts as present only when its outline loads, so the atlas can draw every
  // character measured here.
  std::vector<float> advance(kCount, 0);
  std::vector<bool> has(kCount, false);
  std::vector<unsigned> ids(kKernedCount, 0);
  bool any = false;
  for (char32_t i = 0; i < kCount; ++i) {
    const char32_t cp = kFirst + i;
    if (!InUiSet(cp)) continue;
    const unsigned id = font.GlyphOf(cp);
    if (!font.LoadOutline(id)) continue;
    advance[i] = float(double(face->glyph->metrics.horiAdvance) * em);
    has[i] = any = true;
    // Characters skipped above keep id 0, which KerningOf takes as absent and leaves unkerned.
    if (i < kKernedCount) ids[i] = id;
  }
  if (!any) {
    why = "has none of the characters the UI draws";
    // The line metrics were set before the glyph loop, so they have to be cleared again on this
    // refusal.
    ascent = descent = lineGap = 0;
    return false;
  }
  // The two tables have different row lengths: pair (2, 3) is read at 2 * 96 + 3 and written at 2
  // * kCount + 3. Pairs outside the kerned block stay 0.
  std::vector<float> kern(size_t(kCount) * kCount, 0);
  const std::vector<int> pairs = KerningOf(face, ids);
  for (char32_t i = 0; i < kKernedCount; ++i)
    for (char32_t j = 0; j < kKernedCount; ++j)
      kern[i * kCount + j] = float(double(pairs[i * kKernedCount + j]) * em);
  // Copies the bytes, since the span belongs to the caller; in Load it views a local string.
  file_.assign(bytes.begin(), bytes.end());
  advance_ = std::move(advance);
  has_ = std::move(has);
  kern_ = std::move(kern);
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
    // A failed load is stored as null too, so the error is logged once per path and callers must
    // expect a null pointer. Entries are never erased, so returned pointers stay valid.
    it = loaded.emplace(file, std::move(m)).first;
  }
  return it->second.get();
}

bool FontMetrics::Has(char32_t c) const {
  // The range tests come first so the subtraction cannot wrap; has_ is empty until a font has
  // loaded.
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
  // The row is the left character and the column the right one, so swapping the arguments reads a
  // different pair.
  return kern_[(a - kFirst) * kCount + (b - kFirst)];
}

float FontMetrics::Width(std::u32string_view line, float size) const {
  float w = 0;
  // Kerning is added from the second character on. Advances 0.6 and 0.5 with kerning -0.1 make 1.0
  // em, or 20 at size 20; an empty line gives 0.
  for (size_t i = 0; i < line.size(); ++i) w += Advance(line[i]) + (i ? Kern(line[i - 1], line[i]) : 0);
  return w * size;
}

}  // namespace tl
