/*
 * Opens one face at a time from the caller's bytes, through a FreeType library that the first Open
 * starts and later ones reuse. Glyph lookups and outline loads go to that face, and answer 0 or
 * false while none is open.
 */
#include "engine/ui/FreeTypeFace.h"

namespace tl {

FreeTypeFace::~FreeTypeFace() {
  // The face closes before its library: FT_Done_FreeType also destroys the faces it still holds,
  // so the other order would free this one twice.
  if (face_) FT_Done_Face(face_);
  if (library_) FT_Done_FreeType(library_);
}

bool FreeTypeFace::Open(std::span<const unsigned char> bytes, std::string& why) {
  auto refuse = [&](const char* reason) {
    if (face_) FT_Done_Face(face_);
    face_ = nullptr;
    why = reason;
    return false;
  };
  refuse("");  // an earlier face closes first
  if (!library_ && FT_Init_FreeType(&library_) != 0) {
    library_ = nullptr;
    return refuse("cannot be read: the font library did not start");
  }
  if (bytes.empty() || FT_New_Memory_Face(library_, bytes.data(), FT_Long(bytes.size()), 0, &face_) != 0) {
    face_ = nullptr;
    return refuse("is not a font (TrueType, OpenType or another kind FreeType reads)");
  }
  if (!FT_IS_SCALABLE(face_) || face_->units_per_EM == 0)
    return refuse("has no outlines, only bitmaps of fixed sizes");
  // FreeType selects a Unicode map itself when it opens a face that has one, so the call runs only
  // when nothing was chosen.
  if (!face_->charmap && FT_Select_Charmap(face_, FT_ENCODING_UNICODE) != 0)
    return refuse("has no Unicode character map");
  return true;
}

unsigned FreeTypeFace::GlyphOf(char32_t c) const { return face_ ? FT_Get_Char_Index(face_, FT_ULong(c)) : 0; }

bool FreeTypeFace::LoadOutline(unsigned glyph) const {
  // Unscaled, so unhinted: the font's own programs never run.
  return face_ && glyph != 0 &&
         FT_Load_Glyph(face_, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM) == 0;
}

}  // namespace tl
