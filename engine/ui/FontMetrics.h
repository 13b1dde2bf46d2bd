#pragma once
// The metrics of a font as the screen UI sets text with it: advances, kerning and the line's
// ascent, descent and gap, in ems, for the characters the UI draws (ASCII and the few Latin-1
// signs its texts use; any other reads as '?'). The renderer bakes its glyphs from these and
// lays text out with them, so a check that measures text here sees what the screen shows.
// No GPU needed.
//
// The font comes from the content folder, which a player can change, so it is read with
// FreeType, which is made for fonts from anywhere, and its GPOS kerning with a reader that
// checks every offset (PairKerning.h). A font that cannot be read, or has none of the
// characters the UI draws, is refused with the reason.
#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tl {

/// The UI font's content path (the only font the screen UI draws).
inline constexpr const char* kUiFont = "fonts/Comfortaa-Bold.ttf";

class FontMetrics {
 public:
  /// Reads a font file (TrueType, OpenType or another kind FreeType reads); false with the
  /// reason on failure, which names the file.
  bool Load(const std::filesystem::path& file, std::string& whyNot);
  /// Reads a font from its bytes (kept); false with the reason, worded to follow the file's name.
  bool Read(std::span<const unsigned char> bytes, std::string& whyNot);
  /// The UI font from the content folder, read once; null (with one error line) when it cannot be read.
  static const FontMetrics* Ui();

  /// Whether the font draws this character itself (else it draws '?').
  bool Has(char32_t c) const;
  /// The character actually drawn for c: c itself, or '?'.
  char32_t Drawn(char32_t c) const { return Has(c) ? c : U'?'; }
  /// Pen advance of a character, ems.
  float Advance(char32_t c) const;
  /// Kerning between two neighbours, ems.
  float Kern(char32_t a, char32_t b) const;
  /// One line's width at a font size, in the size's units (newlines are not lines here).
  float Width(std::u32string_view line, float size) const;
  /// Distance between baselines, ems.
  float LineHeight() const { return ascent - descent + lineGap; }

  float ascent = 0, descent = 0, lineGap = 0;  // ems; descent below the baseline is negative
  /// The font file's bytes (the renderer bakes its atlas from them).
  const std::vector<unsigned char>& file() const { return file_; }
  /// The first code point and how many follow that the metrics cover.
  static constexpr char32_t kFirst = 32, kCount = 96 + 128;
  /// Bytes a font file may hold (a whole CJK font is about 20 MB; the UI's is 135 kB).
  static constexpr std::size_t kMaxFileBytes = std::size_t{32} << 20;

 private:
  std::vector<unsigned char> file_;
  std::vector<float> advance_;  // ems, index code point − kFirst; 0 where the glyph is absent
  std::vector<bool> has_;
  std::vector<float> kern_;  // ems, kCount × kCount
};

/// UTF-8 to code points (bad bytes read as '?').
std::u32string DecodeUtf8(std::string_view utf8);

}  // namespace tl
