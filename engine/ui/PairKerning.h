#pragma once
// Engine-internal: the UI font's kerning from its GPOS table.
//
// Most current fonts keep their kerning only in GPOS, as pair adjustments of the 'kern'
// feature, which FreeType does not read. The table comes from a font file the player may
// have replaced, so every offset and count is checked against its bytes, and the work one
// table can ask for is capped.

#include <span>
#include <vector>

namespace tl {

/// Advance adjustments in font units between ordered pairs of `glyphs` (glyph ids):
/// [i * n + j] is added after glyphs[i] when glyphs[j] follows. Empty when the table holds
/// no 'kern' pair adjustments or cannot be read.
std::vector<int> GposPairKerning(std::span<const unsigned char> gpos, std::span<const unsigned> glyphs);

}  // namespace tl
