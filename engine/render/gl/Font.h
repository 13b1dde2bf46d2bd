#pragma once
// Inside the GL renderer: a TrueType font baked once into a signed-distance atlas,
// so text stays sharp at every size from one texture.
#include <glm/glm.hpp>

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tl::gl {

struct Glyph {
  glm::vec2 uvMin{0}, uvMax{0};  // atlas texture coordinates
  glm::vec2 offset{0};           // bake pixels from the pen to the quad's lower-left, y up
  glm::vec2 size{0};             // bake pixels
  float advance = 0;             // bake pixels
  bool present = false;
};

class SdfFont {
 public:
  static constexpr float kBakeSize = 40;  // pixels per em of the atlas
  static constexpr int kPadding = 5;      // distance field spread, bake pixels
  static constexpr float kOnEdge = 0.7f;  // atlas value at the outline, 0…1

  /// Reads and bakes a font file; false with the reason on failure.
  bool Load(const std::filesystem::path& file, std::string& whyNot);
  const Glyph& At(char32_t c) const;
  /// Kerning between two characters, bake pixels.
  float Kern(char32_t a, char32_t b) const;
  /// Ascent, descent (negative) and line gap, bake pixels.
  float ascent = 0, descent = 0, lineGap = 0;
  /// One line's width at a font size, pixels.
  float Width(std::string_view text, float size) const;
  unsigned texture() const { return texture_; }
  /// The centre of the atlas's white texel.
  glm::vec2 whiteUv() const { return whiteUv_; }
  void Release();

 private:
  std::vector<unsigned char> file_;
  std::vector<Glyph> glyphs_;  // index: code point − kFirst
  std::vector<float> kern_;    // kCount × kCount
  unsigned texture_ = 0;
  float scale_ = 0;
  glm::vec2 whiteUv_{0};
  static constexpr char32_t kFirst = 32, kCount = 96 + 128;  // ASCII and Latin-1
};

/// UTF-8 to code points (bad bytes read as '?').
std::u32string Decode(std::string_view utf8);

}  // namespace tl::gl
