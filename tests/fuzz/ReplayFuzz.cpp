// A race's replay file, as --replay and the replay viewer read it: any damage must come back
// as a ReplayError naming the file and the byte, never as another exception or a crash. Each
// input is read twice: as it is, and with its checksums made to match (as a file made on
// purpose would carry them), so the frame records behind them meet every mutation too.
#include <string>
#include <string_view>

#include "app/replay/ReplayFile.h"
#include "tests/fuzz/FuzzTarget.h"

namespace {

void PutU32(std::string& bytes, size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = char(v >> (8 * i));
}
std::uint32_t GetU32(const std::string& bytes, size_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= std::uint32_t(std::uint8_t(bytes[at + i])) << (8 * i);
  return v;
}

// The header's and every whole chunk's checksum set to what their bytes give.
std::string WithMatchingChecksums(std::string bytes) {
  if (bytes.size() < 20) return bytes;
  const std::uint32_t headerSize = GetU32(bytes, 12);
  if (headerSize > bytes.size() - 20) return bytes;
  PutU32(bytes, 16, tl::Crc32(std::string_view(bytes).substr(20, headerSize)));
  for (size_t at = 20 + size_t(headerSize); bytes.size() - at >= 8;) {
    const std::uint32_t size = GetU32(bytes, at);
    if (size > bytes.size() - at - 8) break;
    PutU32(bytes, at + 4, tl::Crc32(std::string_view(bytes).substr(at + 8, size)));
    at += 8 + size_t(size);
  }
  return bytes;
}

void Read(std::string_view bytes) {
  try {
    const tl::Replay r = tl::ParseReplay(bytes, "fuzz.tlreplay");
    if (r.frames.empty()) __builtin_trap();  // a replay with no frames is refused, never read
  } catch (const tl::ReplayError&) {
  }
}

}  // namespace

TL_FUZZ_TARGET(replay) {
  const std::string raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  Read(raw);
  if (const std::string fixed = WithMatchingChecksums(raw); fixed != raw) Read(fixed);
}
