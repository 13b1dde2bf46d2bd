/*
 * Breaks a text into lines by measured width, then stacks them in the rectangle by alignment and
 * gathers their common box. A space, a newline or the end of the text flushes the current word
 * onto the last line or a new one.
 */
#include "engine/ui/TextLayout.h"

#include <algorithm>

#include "engine/ui/FontMetrics.h"

namespace tl {

TextBlock SetText(const FontMetrics& font, std::string_view text, float size, glm::vec2 a, glm::vec2 b,
                  TextAlign align) {
  TextBlock block;
  block.lineHeight = font.LineHeight() * size;
  // A little slack, so a line measured to fit exactly never wraps on rounding.
  const float maxW = (b.x - a.x) * 1.02f;
  std::vector<std::u32string> lines(1);
  std::u32string word;
  auto flushWord = [&] {
    if (word.empty()) return;
    // Single spaces are put back here, so runs of spaces, and those at a line's ends, disappear.
    std::u32string joined = lines.back().empty() ? word : lines.back() + U' ' + word;
    if (!lines.back().empty() && font.Width(joined, size) > maxW)
      lines.push_back(word);
    else
      lines.back() = std::move(joined);
    word.clear();
  };
  for (char32_t c : DecodeUtf8(text)) {
    if (c == U'\n') {
      flushWord();
      // Added even after an empty line, so two newlines in a row leave a blank line that counts in
      // the height.
      lines.emplace_back();
    } else if (c == U' ') {
      flushWord();
    } else {
      word.push_back(c);
    }
  }
  flushWord();

  const int col = int(align) % 3, row = int(align) / 3;  // 0 left/upper … 2 right/lower
  const float lineH = block.lineHeight;
  const float blockH = lineH * float(lines.size());
  const float top = row == 0 ? b.y : row == 1 ? (a.y + b.y + blockH) * 0.5f : a.y + blockH;
  // The caps sit optically centred: the line box holds the descent below the baseline.
  const float ascent = font.ascent * size, descent = font.descent * size;
  // The sides start swapped, so the first line with text sets both; if none does, they stay
  // crossed for the check after the loop.
  block.min = {b.x, top - blockH};
  block.max = {a.x, top};
  for (size_t i = 0; i < lines.size(); ++i) {
    TextLine line;
    line.width = font.Width(lines[i], size);
    const float x = col == 0 ? a.x : col == 1 ? (a.x + b.x - line.width) * 0.5f : b.x - line.width;
    // Half the line gap goes above the ascent: with a line of 12, ascent 8 and descent -2, the
    // baseline lies 1 + 8 = 9 below the line's top.
    line.pen = {x, top - float(i) * lineH - (lineH - (ascent - descent)) * 0.5f - ascent};
    line.text = std::move(lines[i]);
    if (!line.text.empty()) {
      block.min.x = std::min(block.min.x, x);
      block.max.x = std::max(block.max.x, x + line.width);
    }
    block.lines.push_back(std::move(line));
  }
  if (block.min.x > block.max.x) block.min.x = block.max.x = (a.x + b.x) * 0.5f;  // no visible line
  return block;
}

}  // namespace tl
