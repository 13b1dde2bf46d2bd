// The UI font's atlas, baked without GL: the shipped font's outlines as distance fields, the
// same atlas on one thread as on several, and damaged copies of the font read and baked or
// refused, never a crash (the sanitizer builds check every read).
#include "engine/render/FontAtlas.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/ui/FontMetrics.h"

namespace tl::test {
namespace {

using FontBytes = std::vector<unsigned char>;

FontBytes ShippedFont() {
  std::ifstream in(std::filesystem::path(TL_TEST_CONTENT_DIR) / kUiFont, std::ios::binary);
  return FontBytes((std::istreambuf_iterator<char>(in)), {});
}

// The window's bake: 40 pixels per em, a 5-pixel spread.
bool BakeOn(const FontMetrics& m, unsigned threads, FontAtlas& atlas, std::string& why) {
  FontBakeOptions options;
  options.threads = threads;
  return BakeFontAtlas(m, options, atlas, why);
}

TEST(FontAtlas, BakesTheShippedFontsOutlinesIntoDistanceFields) {
  const FontBytes font = ShippedFont();
  FontMetrics m;
  std::string why;
  ASSERT_TRUE(m.Read(font, why)) << why;
  FontAtlas a;
  ASSERT_TRUE(BakeOn(m, 4, a, why)) << why;
  ASSERT_EQ(a.glyphs.size(), size_t(FontMetrics::kCount));
  EXPECT_EQ(a.pixels[0], 255) << "the white texel";
  for (char32_t c = U'!'; c <= U'~'; ++c) EXPECT_GT(a.glyphs[c - 32].size.x, 0) << char(c);
  EXPECT_TRUE(a.glyphs[0].present) << "a space is there";
  EXPECT_EQ(a.glyphs[0].size, glm::vec2(0)) << "and has nothing to draw";

  // 'l': a stem, its box padded by 5 pixels each side.
  const FontGlyph& l = a.glyphs['l' - 32];
  EXPECT_EQ(l.size, glm::vec2(20, 42));
  EXPECT_EQ(l.offset, glm::vec2(-3, -5));
  const int x0 = int(l.uvMin.x * FontAtlas::kSize), y0 = int(l.uvMax.y * FontAtlas::kSize);
  auto at = [&](int x, int y) { return int(a.pixels[size_t(y0 + y) * FontAtlas::kSize + size_t(x0 + x)]); };
  EXPECT_EQ(at(0, 20), 0) << "outside, beyond the spread";
  EXPECT_GT(at(7, 20), 178) << "inside the stem";
  EXPECT_LT(at(3, 20), 178) << "outside, within the spread";
  EXPECT_LT(at(3, 20), at(5, 20)) << "the field rises towards the stem's middle";
  EXPECT_LT(at(5, 20), at(7, 20));

  FontAtlas one;
  ASSERT_TRUE(BakeOn(m, 1, one, why)) << why;
  EXPECT_TRUE(one.pixels == a.pixels) << "one thread bakes what four do";
}

// Copies of the font cut short, with a table's place or length in the directory made wild,
// or with bytes of a table overwritten: each is read and baked, or refused with a reason.
TEST(FontAtlas, DamagedCopiesAreBakedOrRefusedNeverACrash) {
  const FontBytes good = ShippedFont();
  ASSERT_GT(good.size(), 1000u);
  auto u16 = [&](size_t at) { return size_t(good[at]) << 8 | good[at + 1]; };
  auto u32 = [&](size_t at) { return u16(at) << 16 | u16(at + 2); };
  std::vector<std::pair<std::string, FontBytes>> copies = {{"empty", {}}, {"one byte", {0}}};
  for (int k = 1; k < 21; ++k)
    copies.push_back({"cut at " + std::to_string(k) + "/21",
                      FontBytes(good.begin(), good.begin() + std::ptrdiff_t(good.size() * size_t(k) / 21))});
  std::mt19937 rng(28);
  const size_t tables = u16(4);
  for (size_t t = 0; t < tables; ++t) {
    const size_t record = 12 + 16 * t, offset = u32(record + 8), length = u32(record + 12);
    const std::string tag(good.begin() + std::ptrdiff_t(record), good.begin() + std::ptrdiff_t(record + 4));
    for (const uint32_t wild : {0xFFFFFF00u, 0x7FFFFFFFu}) {
      FontBytes b = good;
      for (int i = 0; i < 4; ++i)
        b[record + (wild == 0xFFFFFF00u ? 8 : 12) + size_t(i)] = uint8_t(wild >> (24 - 8 * i));
      copies.push_back({tag + (wild == 0xFFFFFF00u ? " far away" : " too long"), b});
    }
    if (length == 0 || offset + length > good.size()) continue;
    FontBytes b = good;
    for (int i = 0; i < 64; ++i) b[offset + rng() % length] = uint8_t(rng());
    copies.push_back({tag + " overwritten", b});
  }
  int refused = 0;
  for (const auto& [name, bytes] : copies) {
    SCOPED_TRACE(name);
    FontMetrics m;
    std::string why;
    if (!m.Read(bytes, why)) {
      ++refused;
      EXPECT_FALSE(why.empty());
      for (char32_t c = 0; c < 256; ++c) EXPECT_FALSE(m.Has(c));
      EXPECT_EQ(m.Width(U"Level 1", 40), 0);
      continue;
    }
    EXPECT_GT(m.Width(U"Level 1", 40), 0);
    FontAtlas a;
    ASSERT_TRUE(BakeOn(m, 2, a, why)) << why;
    for (const FontGlyph& g : a.glyphs) {
      EXPECT_TRUE(g.uvMin.x >= 0 && g.uvMax.x <= 1 && g.uvMax.y >= 0 && g.uvMin.y <= 1);
      EXPECT_LE(g.size.x, 256);
    }
  }
  EXPECT_GT(refused, 10);
}

}  // namespace
}  // namespace tl::test
