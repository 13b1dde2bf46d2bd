// The UI font's metrics as text is laid out with them: the shipped font's line metrics,
// advances and GPOS kerning, a file that is no font file refused naming it, and the GPOS
// pair kerning read from a hand-made table.
#include "engine/ui/FontMetrics.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/ui/PairKerning.h"
#include "tests/support/NotAFile.h"

namespace tl::test {
namespace {

namespace fs = std::filesystem;

const fs::path kShippedFont = fs::path(TL_TEST_CONTENT_DIR) / kUiFont;

TEST(FontMetrics, ReadsTheShippedFontsLineAdvancesAndBothKernLookups) {
  FontMetrics m;
  std::string why;
  ASSERT_TRUE(m.Load(kShippedFont, why)) << why;
  EXPECT_NEAR(m.ascent, 0.881f, 1e-6f);
  EXPECT_NEAR(m.descent, -0.234f, 1e-6f);
  EXPECT_EQ(m.lineGap, 0);
  for (char32_t c = U' '; c <= U'~'; ++c) EXPECT_TRUE(m.Has(c)) << char(c);
  EXPECT_TRUE(m.Has(U'é'));
  EXPECT_FALSE(m.Has(U'\u00C6')) << "Latin-1 outside the UI's set is not taken";
  EXPECT_EQ(m.Drawn(U'\u4E00'), U'?');
  EXPECT_NEAR(m.Advance(U'l'), 0.3f, 1e-6f);
  EXPECT_NEAR(m.Advance(U'\u4E00'), m.Advance(U'?'), 1e-6f);

  // The font's two 'kern' lookups: class pairs, and pairs only the second one has.
  EXPECT_NEAR(m.Kern(U'A', U'V'), -0.08f, 1e-6f);
  EXPECT_NEAR(m.Kern(U'T', U'o'), -0.15f, 1e-6f);
  EXPECT_NEAR(m.Kern(U'.', U'T'), -0.08f, 1e-6f);
  EXPECT_NEAR(m.Kern(U'7', U'o'), -0.11f, 1e-6f);
  EXPECT_EQ(m.Kern(U'o', U'o'), 0);
  EXPECT_NEAR(m.Width(U"AV", 40), (m.Advance(U'A') + m.Advance(U'V') - 0.08f) * 40, 1e-4f);
}

TEST(FontMetrics, WhatIsNotAFontFileIsRefusedNamingIt) {
  const fs::path dir = fs::temp_directory_path() / ("tl-font-metrics-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path file = dir / "font.ttf";
  FontMetrics m;
  std::string why;
  EXPECT_FALSE(m.Load(file, why));
  EXPECT_EQ(why, "cannot read the font \"" + file.string() + "\": no such file");
  for (const NotAFile& n : NotFiles()) {
    SCOPED_TRACE(n.name);
    fs::remove_all(file);
    n.make(file, FontMetrics::kMaxFileBytes);
    ASSERT_TRUE(m.Load(kShippedFont, why)) << why;
    EXPECT_FALSE(m.Load(file, why));
    EXPECT_NE(why.find("cannot read the font \"" + file.string() + "\": "), std::string::npos) << why;
    EXPECT_NE(why.find(n.says), std::string::npos) << why;
    EXPECT_FALSE(m.Has(U'A')) << "nothing is left of the font read before";
  }
  fs::remove_all(file);
  { std::ofstream(file) << "not a font"; }
  EXPECT_FALSE(m.Load(file, why));
  EXPECT_NE(why.find("\"" + file.string() + "\" is not a font"), std::string::npos) << why;
  fs::remove_all(dir);
}

// A GPOS table written out: big-endian numbers, offsets patched in once their targets are placed.
struct GposWriter {
  std::vector<unsigned char> b;
  size_t U16(unsigned v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
    return b.size() - 2;
  }
  void U32(uint32_t v) {
    U16(v >> 16);
    U16(v & 0xFFFF);
  }
  void Set(size_t at, unsigned v) {
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
  }
  void Tag(const char* t) { b.insert(b.end(), t, t + 4); }
};

// Two 'kern' lookups: glyph pairs (the first subtable covering a pair decides it, a later one
// is not read), then class pairs behind an extension subtable; their advances add up.
std::vector<unsigned char> KernTable() {
  GposWriter w;
  w.U16(1), w.U16(0), w.U16(0);  // version 1.0, no script list
  const size_t featureList = w.U16(0), lookupList = w.U16(0);
  w.Set(featureList, unsigned(w.b.size()));
  const size_t features = w.b.size();
  w.U16(1), w.Tag("kern");
  const size_t featureAt = w.U16(0);
  w.Set(featureAt, unsigned(w.b.size() - features));
  w.U16(0), w.U16(2), w.U16(0), w.U16(1);

  w.Set(lookupList, unsigned(w.b.size()));
  const size_t lookups = w.b.size();
  w.U16(2);
  const size_t lookup0 = w.U16(0), lookup1 = w.U16(0);

  // Lookup 0: pair adjustment format 1, twice; the second would say otherwise for 5 → 7.
  w.Set(lookup0, unsigned(w.b.size() - lookups));
  const size_t l0 = w.b.size();
  w.U16(2), w.U16(0), w.U16(2);
  const size_t subs[2] = {w.U16(0), w.U16(0)};
  for (int s = 0; s < 2; ++s) {
    w.Set(subs[s], unsigned(w.b.size() - l0));
    const size_t sub = w.b.size();
    w.U16(1);
    const size_t coverage = w.U16(0);
    w.U16(4), w.U16(0), w.U16(1);  // x advance of the first glyph; one pair set
    const size_t set = w.U16(0);
    w.Set(coverage, unsigned(w.b.size() - sub));
    w.U16(1), w.U16(1), w.U16(5);  // coverage: glyph 5
    w.Set(set, unsigned(w.b.size() - sub));
    if (s == 0) {
      w.U16(2), w.U16(7), w.U16(uint16_t(-50)), w.U16(9), w.U16(uint16_t(-20));
    } else {
      w.U16(1), w.U16(7), w.U16(uint16_t(-999));
    }
  }

  // Lookup 1: an extension to class pairs: first glyphs 5 and 6 in classes 1 and 2, second
  // glyph 7 in class 1.
  w.Set(lookup1, unsigned(w.b.size() - lookups));
  const size_t l1 = w.b.size();
  w.U16(9), w.U16(0), w.U16(1);
  const size_t ext = w.U16(0);
  w.Set(ext, unsigned(w.b.size() - l1));
  w.U16(1), w.U16(2), w.U32(8);  // the subtable follows the extension's 8 bytes
  const size_t sub = w.b.size();
  w.U16(2);
  const size_t coverage = w.U16(0);
  w.U16(4), w.U16(0);
  const size_t class1 = w.U16(0), class2 = w.U16(0);
  w.U16(3), w.U16(2);
  for (int v : {0, 0, 0, -7, 0, -3}) w.U16(uint16_t(v));  // [class1][class2]
  w.Set(coverage, unsigned(w.b.size() - sub));
  w.U16(2), w.U16(1), w.U16(5), w.U16(6), w.U16(0);  // glyphs 5…6
  w.Set(class1, unsigned(w.b.size() - sub));
  w.U16(1), w.U16(5), w.U16(2), w.U16(1), w.U16(2);  // 5 → 1, 6 → 2
  w.Set(class2, unsigned(w.b.size() - sub));
  w.U16(2), w.U16(1), w.U16(7), w.U16(7), w.U16(1);  // 7 → 1
  return w.b;
}

TEST(PairKerning, KernLookupsAddUpAndTheFirstCoveringSubtableDecides) {
  const std::vector<unsigned char> table = KernTable();
  const std::vector<unsigned> glyphs = {5, 6, 7, 9};
  const std::vector<int> kern = GposPairKerning(table, glyphs);
  ASSERT_EQ(kern.size(), 16u);
  auto k = [&](size_t a, size_t b) { return kern[a * 4 + b]; };
  EXPECT_EQ(k(0, 2), -50 - 7) << "5 → 7: the first pair subtable, then class 1 → 1";
  EXPECT_EQ(k(0, 3), -20) << "5 → 9: a pair; 9 is in class 0, which adjusts nothing";
  EXPECT_EQ(k(1, 2), -3) << "6 → 7: class 2 → 1 only";
  EXPECT_EQ(k(2, 0), 0);

  // Every shorter copy of the table is read within its bytes: all of it, or none.
  for (size_t n = 0; n < table.size(); ++n) {
    const std::vector<int> cut = GposPairKerning(std::span(table.data(), n), glyphs);
    EXPECT_TRUE(cut.empty() || cut.size() == 16u) << n;
  }
}

}  // namespace
}  // namespace tl::test
