#pragma once
// Engine-internal: a font's first face opened with FreeType from bytes in memory, and closed
// with it. The UI font's metrics and its baked atlas both read the font through this, so
// they accept and refuse the same fonts and the same glyphs.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <span>
#include <string>

namespace tl {

class FreeTypeFace {
 public:
  FreeTypeFace() = default;
  FreeTypeFace(const FreeTypeFace&) = delete;
  FreeTypeFace& operator=(const FreeTypeFace&) = delete;
  ~FreeTypeFace();

  /// Opens a font with outlines and a Unicode map (closing an earlier one); `bytes` must outlive
  /// the face. False with why not, worded to follow the file's name ("is not a font ...").
  bool Open(std::span<const unsigned char> bytes, std::string& whyNot);
  /// The open face; null before Open succeeds.
  FT_Face face() const { return face_; }
  /// The glyph of a character, 0 when the font has none.
  unsigned GlyphOf(char32_t c) const;
  /// Loads a glyph's outline in font units into the face's slot; false when it cannot be read.
  bool LoadOutline(unsigned glyph) const;

 private:
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

}  // namespace tl
