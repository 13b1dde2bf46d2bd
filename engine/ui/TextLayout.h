#pragma once
// How a text is set in its rectangle: broken into lines at newlines, and at spaces where
// a line would run past the width, then placed by its alignment. The renderer draws
// these lines; a layout check measures them.
#include <glm/glm.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "engine/ui/UI.h"

namespace tl {

class FontMetrics;

struct TextLine {
  std::u32string text;
  float width = 0;      // at the block's size
  glm::vec2 pen{0.0f};  // where the line starts on its baseline
};

struct TextBlock {
  std::vector<TextLine> lines;
  float lineHeight = 0;  // baseline to baseline
  /// The lines' boxes together: from the left of the widest line to its right, from the
  /// top of the first line box to the bottom of the last (ascent, descent and gap included).
  glm::vec2 min{0.0f}, max{0.0f};
};

/// Sets `text` at font `size` in the rectangle rectMin…rectMax (y up, the size's units).
/// A word that alone is wider than the rectangle keeps its line and runs past it.
TextBlock SetText(const FontMetrics& font, std::string_view text, float size, glm::vec2 rectMin,
                  glm::vec2 rectMax, TextAlign align);

}  // namespace tl
