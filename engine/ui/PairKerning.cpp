#include "engine/ui/PairKerning.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <set>

namespace tl {
namespace {

// Beyond these a table is not a font's kerning but a request for work.
constexpr std::size_t kMaxKernLookups = 32;
constexpr std::size_t kMaxKernSubtables = 64;

// Big-endian numbers at offsets into the table; a read past its end marks the table bad and gives 0.
class TableReader {
 public:
  explicit TableReader(std::span<const unsigned char> bytes) : bytes_(bytes) {}
  std::uint16_t U16(std::size_t at) {
    if (at >= bytes_.size() || bytes_.size() - at < 2) return Bad();
    return std::uint16_t(bytes_[at] << 8 | bytes_[at + 1]);
  }
  std::int16_t S16(std::size_t at) { return std::int16_t(U16(at)); }
  std::uint32_t U32(std::size_t at) { return std::uint32_t(U16(at)) << 16 | U16(at + 2); }
  bool Tag(std::size_t at, const char* tag) {
    for (std::size_t k = 0; k < 4; ++k)
      if (at + k >= bytes_.size() || bytes_[at + k] != static_cast<unsigned char>(tag[k])) return false;
    return true;
  }
  bool bad() const { return bad_; }

 private:
  std::uint16_t Bad() {
    bad_ = true;
    return 0;
  }
  std::span<const unsigned char> bytes_;
  bool bad_ = false;
};

// The glyph's index in a coverage table, or -1. Searches halve, so a table that is not sorted
// as it should be costs no more than one that is.
int CoverageIndex(TableReader& r, std::size_t coverage, unsigned glyph) {
  const std::uint16_t format = r.U16(coverage), count = r.U16(coverage + 2);
  std::size_t lo = 0, hi = count;
  while (lo < hi && !r.bad()) {
    const std::size_t mid = (lo + hi) / 2;
    if (format == 1) {
      const unsigned g = r.U16(coverage + 4 + 2 * mid);
      if (g == glyph) return int(mid);
      if (g < glyph)
        lo = mid + 1;
      else
        hi = mid;
    } else if (format == 2) {
      const std::size_t range = coverage + 4 + 6 * mid;
      const unsigned start = r.U16(range), end = r.U16(range + 2);
      if (glyph >= start && glyph <= end) return int(r.U16(range + 4) + (glyph - start));
      if (glyph > end)
        lo = mid + 1;
      else
        hi = mid;
    } else {
      return -1;
    }
  }
  return -1;
}

// The glyph's class in a class definition table (0 when it is in none).
unsigned ClassOf(TableReader& r, std::size_t classDef, unsigned glyph) {
  const std::uint16_t format = r.U16(classDef);
  if (format == 1) {
    const unsigned start = r.U16(classDef + 2), count = r.U16(classDef + 4);
    return glyph >= start && glyph - start < count ? r.U16(classDef + 6 + 2 * (glyph - start)) : 0;
  }
  if (format != 2) return 0;
  std::size_t lo = 0, hi = r.U16(classDef + 2);
  while (lo < hi && !r.bad()) {
    const std::size_t mid = (lo + hi) / 2, range = classDef + 4 + 6 * mid;
    const unsigned start = r.U16(range), end = r.U16(range + 2);
    if (glyph >= start && glyph <= end) return r.U16(range + 4);
    if (glyph > end)
      lo = mid + 1;
    else
      hi = mid;
  }
  return 0;
}

// Bytes of a value record of this format, and where its x advance lies in it (-1: none).
std::size_t ValueSize(unsigned format) { return 2 * std::size_t(std::popcount(format & 0xFFu)); }
int AdvanceAt(unsigned format) { return format & 4u ? 2 * std::popcount(format & 3u) : -1; }

// Adds one pair-adjustment subtable's advances to the pairs no earlier subtable of its lookup took.
void ApplySubtable(TableReader& r, std::size_t sub, std::span<const unsigned> glyphs, std::vector<int>& kern,
                   std::vector<char>& taken) {
  const std::size_t n = glyphs.size();
  const std::uint16_t format = r.U16(sub);
  const std::size_t coverage = sub + r.U16(sub + 2);
  const unsigned format1 = r.U16(sub + 4), format2 = r.U16(sub + 6);
  const std::size_t size1 = ValueSize(format1), record = size1 + ValueSize(format2);
  const int advance = AdvanceAt(format1);
  if (format == 1) {
    const unsigned sets = r.U16(sub + 8);
    for (std::size_t i = 0; i < n && !r.bad(); ++i) {
      const int index = CoverageIndex(r, coverage, glyphs[i]);
      if (index < 0 || unsigned(index) >= sets) continue;
      const std::size_t set = sub + r.U16(sub + 10 + 2 * std::size_t(index));
      const std::size_t count = r.U16(set), stride = 2 + record;
      for (std::size_t j = 0; j < n && !r.bad(); ++j) {
        if (taken[i * n + j]) continue;
        std::size_t lo = 0, hi = count;
        while (lo < hi && !r.bad()) {
          const std::size_t mid = (lo + hi) / 2, at = set + 2 + mid * stride;
          const unsigned second = r.U16(at);
          if (second == glyphs[j]) {
            taken[i * n + j] = 1;
            if (advance >= 0) kern[i * n + j] += r.S16(at + 2 + std::size_t(advance));
            break;
          }
          if (second < glyphs[j])
            lo = mid + 1;
          else
            hi = mid;
        }
      }
    }
  } else if (format == 2) {
    const std::size_t classDef1 = sub + r.U16(sub + 8), classDef2 = sub + r.U16(sub + 10);
    const unsigned count1 = r.U16(sub + 12), count2 = r.U16(sub + 14);
    std::vector<unsigned> second(n);
    for (std::size_t j = 0; j < n; ++j) second[j] = ClassOf(r, classDef2, glyphs[j]);
    for (std::size_t i = 0; i < n && !r.bad(); ++i) {
      if (CoverageIndex(r, coverage, glyphs[i]) < 0) continue;
      const unsigned first = ClassOf(r, classDef1, glyphs[i]);
      for (std::size_t j = 0; j < n && !r.bad(); ++j) {
        if (taken[i * n + j]) continue;
        taken[i * n + j] = 1;  // a covered first glyph: this subtable decides the pair
        if (advance < 0 || first >= count1 || second[j] >= count2) continue;
        const std::size_t at = sub + 16 + (std::size_t(first) * count2 + second[j]) * record;
        kern[i * n + j] += r.S16(at + std::size_t(advance));
      }
    }
  }
}

}  // namespace

std::vector<int> GposPairKerning(std::span<const unsigned char> gpos, std::span<const unsigned> glyphs) {
  TableReader r(gpos);
  if (r.U16(0) != 1) return {};
  const std::size_t features = r.U16(6), lookups = r.U16(8);

  // The lookups of every 'kern' feature, in lookup order.
  std::set<unsigned> kernLookups;
  const unsigned featureCount = r.U16(features);
  for (unsigned f = 0; f < featureCount && !r.bad(); ++f) {
    const std::size_t rec = features + 2 + 6 * std::size_t(f);
    if (!r.Tag(rec, "kern")) continue;
    const std::size_t feature = features + r.U16(rec + 4);
    const unsigned count = r.U16(feature + 2);
    for (unsigned k = 0; k < count && kernLookups.size() < kMaxKernLookups && !r.bad(); ++k)
      kernLookups.insert(r.U16(feature + 4 + 2 * std::size_t(k)));
  }

  const std::size_t n = glyphs.size();
  std::vector<int> kern(n * n, 0);
  const unsigned lookupCount = r.U16(lookups);
  std::size_t subtables = 0;
  for (unsigned index : kernLookups) {
    if (index >= lookupCount || r.bad()) continue;
    const std::size_t lookup = lookups + r.U16(lookups + 2 + 2 * std::size_t(index));
    const unsigned type = r.U16(lookup), count = r.U16(lookup + 4);
    std::vector<char> taken(n * n, 0);  // pairs an earlier subtable of this lookup decided
    for (unsigned s = 0; s < count && subtables < kMaxKernSubtables && !r.bad(); ++s, ++subtables) {
      std::size_t sub = lookup + r.U16(lookup + 6 + 2 * std::size_t(s));
      if (type == 9) {  // an extension: the real subtable lies further on
        if (r.U16(sub) != 1 || r.U16(sub + 2) != 2) continue;
        sub += r.U32(sub + 4);
      } else if (type != 2) {
        break;
      }
      ApplySubtable(r, sub, glyphs, kern, taken);
    }
  }
  if (r.bad()) return {};
  for (int k : kern)
    if (k != 0) return kern;
  return {};
}

}  // namespace tl
