#include "app/replay/ReplayFile.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <fmt/std.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include "app/replay/Bits.h"

#include "engine/json/InputFile.h"
#include "engine/json/JsonRead.h"

namespace tl {
namespace {

constexpr char kMagic[8] = {'T', 'L', 'R', 'E', 'P', 'L', 'A', 'Y'};
constexpr int kChunkFrames = 60;      // about a second of play per write
constexpr size_t kChunkBytes = 4096;  // or sooner, when a busy second fills this
constexpr std::uint64_t kMaxFile = 64ull << 20;
// Held frames cost a byte per 128 on disk but 64 bytes each read back: past this many (over
// 9 hours at 60 frames a second) a recording stops taking frames and a reader refuses.
constexpr size_t kMaxFrames = size_t{1} << 21;

// The frame record's flags (the first byte has its top bit set; below it, a run of repeats).
enum : std::uint8_t {
  kMicros = 0x01,    // the frame time as whole microseconds, a zigzag change from the last
  kPointer = 0x02,   // the pointer went down or up
  kPosition = 0x04,  // two floats
  kMouseX = 0x08,    // a float
  kKeys = 0x10,      // a bit mask
  kEvents = 0x20,    // a count, then channel, length and bytes of each
  kSeconds = 0x40,   // the frame time as a double, bit for bit
};

void PutVarint(std::string& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(char(std::uint8_t(v) | 0x80));
    v >>= 7;
  }
  out.push_back(char(v));
}
void PutFloat(std::string& out, float f) {
  const auto bits = BitCast<std::uint32_t>(f);
  for (int i = 0; i < 4; ++i) out.push_back(char(bits >> (8 * i)));
}
void PutU64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(char(v >> (8 * i)));
}
std::uint64_t Zigzag(std::int64_t v) { return (std::uint64_t(v) << 1) ^ std::uint64_t(v >> 63); }
std::int64_t Unzigzag(std::uint64_t v) { return std::int64_t(v >> 1) ^ -std::int64_t(v & 1); }

std::uint32_t KeyBits(const InputFrame& f) {
  std::uint32_t bits = 0;
  for (size_t i = 0; i < f.keys.size(); ++i)
    if (f.keys[i]) bits |= 1u << i;
  return bits;
}

// A frame time that is a whole number of microseconds (the window's) travels as one, when
// reading it back gives the same bits (not for -0, which reads back as 0).
std::optional<std::int64_t> Micros(double seconds) {
  const double m = seconds * 1e6;
  if (!(std::fabs(m) < 1e12)) return std::nullopt;
  const auto whole = std::int64_t(std::llround(m));
  if (BitCast<std::uint64_t>(double(whole) / 1e6) != BitCast<std::uint64_t>(seconds))
    return std::nullopt;
  return whole;
}

// Reads a chunk's records; every read checks the bytes are there. A message names the byte
// where the faulty record or value starts.
struct Reader {
  std::string_view bytes;
  size_t at = 0;
  size_t base = 0;  // the chunk's place in the file, for messages
  const std::string& name;
  size_t record = 0;  // where the record being read starts

  [[noreturn]] void Fail(size_t where, const std::string& what) const {
    throw ReplayError(fmt::format("replay {} at byte {}: {}", name, base + where, what));
  }
  std::uint8_t Byte() {
    if (at >= bytes.size()) Fail(record, "a frame record runs past its chunk");
    return std::uint8_t(bytes[at++]);
  }
  std::uint64_t Varint() {
    const size_t start = at;
    std::uint64_t v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      const std::uint8_t b = Byte();
      v |= std::uint64_t(b & 0x7F) << shift;
      if (!(b & 0x80)) return v;
    }
    Fail(start, "a number is longer than ten bytes");
  }
  float Float() {
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits |= std::uint32_t(Byte()) << (8 * i);
    return BitCast<float>(bits);
  }
  std::uint64_t U64() {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= std::uint64_t(Byte()) << (8 * i);
    return v;
  }
};

std::uint32_t ReadU32(std::string_view b, size_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= std::uint32_t(std::uint8_t(b[at + i])) << (8 * i);
  return v;
}

}  // namespace

std::uint32_t Crc32(std::string_view bytes) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (char ch : bytes) c = table[(c ^ std::uint8_t(ch)) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

void FrameEncoder::Add(const ReplayFrame& f, std::string& out) {
  const bool sameInput =
      f.input.pointerDown == last_.input.pointerDown &&
      f.input.pointerPosition == last_.input.pointerPosition &&
      BitCast<std::uint32_t>(f.input.mouseX) == BitCast<std::uint32_t>(last_.input.mouseX) &&
      f.input.keys == last_.input.keys;
  const bool sameTime = BitCast<std::uint64_t>(f.seconds) == BitCast<std::uint64_t>(last_.seconds);
  if (sameInput && sameTime && f.events.empty()) {
    if (++run_ == 128) Flush(out);
    return;
  }
  Flush(out);
  std::uint8_t flags = 0;
  const auto micros = Micros(f.seconds);
  if (!sameTime) flags |= micros ? kMicros : kSeconds;
  if (f.input.pointerDown != last_.input.pointerDown) flags |= kPointer;
  if (f.input.pointerPosition != last_.input.pointerPosition) flags |= kPosition;
  if (BitCast<std::uint32_t>(f.input.mouseX) != BitCast<std::uint32_t>(last_.input.mouseX)) flags |= kMouseX;
  if (f.input.keys != last_.input.keys) flags |= kKeys;
  if (!f.events.empty()) flags |= kEvents;
  out.push_back(char(0x80 | flags));
  if (flags & kMicros) {
    PutVarint(out, Zigzag(*micros - lastMicros_));
    lastMicros_ = *micros;
  }
  if (flags & kSeconds) PutU64(out, BitCast<std::uint64_t>(f.seconds));
  if (flags & kPosition) {
    PutFloat(out, f.input.pointerPosition.x);
    PutFloat(out, f.input.pointerPosition.y);
  }
  if (flags & kMouseX) PutFloat(out, f.input.mouseX);
  if (flags & kKeys) PutVarint(out, KeyBits(f.input));
  if (flags & kEvents) {
    PutVarint(out, f.events.size());
    for (const ReplayEvent& e : f.events) {
      out.push_back(char(e.channel));
      PutVarint(out, e.data.size());
      out += e.data;
    }
  }
  last_ = ReplayFrame{f.seconds, f.input, {}};
}

void FrameEncoder::Flush(std::string& out) {
  if (run_ == 0) return;
  out.push_back(char(run_ - 1));
  run_ = 0;
}

Replay ParseReplay(std::string_view bytes, const std::string& name) {
  Replay r;
  auto fail = [&](size_t at, const std::string& what) -> ReplayError {
    return ReplayError(fmt::format("replay {} at byte {}: {}", name, at, what));
  };
  if (bytes.size() < 12 || std::memcmp(bytes.data(), kMagic, 8) != 0)
    throw fail(0, "not a replay (it does not start with TLREPLAY)");
  const std::uint32_t format = ReadU32(bytes, 8);
  if (format != Replay::kFormat)
    throw fail(8, fmt::format("replay format {}; this build reads format {}", format, Replay::kFormat));
  // The header: length, checksum, JSON.
  if (bytes.size() < 20) throw fail(12, "the header is cut short");
  const std::uint32_t headerSize = ReadU32(bytes, 12), headerCrc = ReadU32(bytes, 16);
  if (headerSize > bytes.size() - 20) throw fail(12, "the header is cut short");
  const std::string_view headerText = bytes.substr(20, headerSize);
  if (Crc32(headerText) != headerCrc) throw fail(20, "the header is damaged (its checksum does not match)");
  // Within the limits every JSON file the game reads keeps: the header's state is walked
  // recursively when a replay starts.
  if (auto problem = ParseJson(headerText, r.header))
    throw fail(20 + (problem->byte > 0 ? problem->byte - 1 : 0),
               fmt::format("the header is not readable JSON ({}{})",
                           problem->path.empty() ? "" : problem->path + ": ", problem->what));
  if (!r.header.is_object()) throw fail(20, "the header is not a JSON object");
  // The fields a refusal quotes to the player: text where present.
  for (const char* field : {"build", "content", "scene"})
    if (r.header.contains(field) && !r.header[field].is_string())
      throw fail(20, fmt::format("the header's \"{}\" is not text", field));

  ReplayFrame last;
  std::int64_t lastMicros = 0;
  size_t at = 20 + headerSize;
  while (at < bytes.size()) {
    if (bytes.size() - at < 8) {
      r.cutShortAt = at;
      break;
    }
    const std::uint32_t size = ReadU32(bytes, at), crc = ReadU32(bytes, at + 4);
    if (size > bytes.size() - at - 8) {
      r.cutShortAt = at;
      break;
    }
    const std::string_view chunk = bytes.substr(at + 8, size);
    if (Crc32(chunk) != crc) throw fail(at, "a chunk of frames is damaged (its checksum does not match)");
    Reader in{chunk, 0, at + 8, name};
    while (in.at < chunk.size()) {
      in.record = in.at;
      const std::uint8_t head = in.Byte();
      const size_t count = head & 0x80 ? 1 : size_t(head) + 1;
      if (r.frames.size() + count > kMaxFrames)
        in.Fail(in.record,
                fmt::format("more than {} frames: longer than any recording this build makes", kMaxFrames));
      if (!(head & 0x80)) {
        r.frames.insert(r.frames.end(), count, ReplayFrame{last.seconds, last.input, {}});
        continue;
      }
      ReplayFrame f{last.seconds, last.input, {}};
      if ((head & kMicros) && (head & kSeconds)) in.Fail(in.record, "a frame has two frame times");
      if (head & kMicros) {
        // Wrapping, never overflowing: a damaged change reads as some other time.
        lastMicros = std::int64_t(std::uint64_t(lastMicros) + std::uint64_t(Unzigzag(in.Varint())));
        f.seconds = double(lastMicros) / 1e6;
      }
      if (head & kSeconds) f.seconds = BitCast<double>(in.U64());
      if (head & kPointer) f.input.pointerDown = !f.input.pointerDown;
      if (head & kPosition) {
        f.input.pointerPosition.x = in.Float();
        f.input.pointerPosition.y = in.Float();
      }
      if (head & kMouseX) f.input.mouseX = in.Float();
      if (head & kKeys) {
        const size_t start = in.at;
        const std::uint64_t bits = in.Varint();
        if (bits >> f.input.keys.size()) in.Fail(start, "a frame holds a key this build does not know");
        for (size_t i = 0; i < f.input.keys.size(); ++i) f.input.keys[i] = (bits >> i) & 1;
      }
      if (head & kEvents) {
        const size_t countAt = in.at;
        const std::uint64_t events = in.Varint();
        if (events > chunk.size()) in.Fail(countAt, "a frame claims more events than its chunk holds");
        for (std::uint64_t i = 0; i < events; ++i) {
          const size_t eventAt = in.at;
          const std::uint8_t channel = in.Byte();
          if (channel < 1 || channel > kReplayChannelLast)
            in.Fail(eventAt, fmt::format("unknown event kind {}", channel));
          const std::uint64_t length = in.Varint();
          if (length > chunk.size() - in.at) in.Fail(eventAt, "an event runs past its chunk");
          f.events.push_back({ReplayChannel(channel), std::string(chunk.substr(in.at, length))});
          in.at += length;
        }
      }
      last = ReplayFrame{f.seconds, f.input, {}};
      r.frames.push_back(std::move(f));
    }
    at += 8 + size;
  }
  if (r.frames.empty()) throw fail(at, "no frames: the race's first second was never written");
  return r;
}

Replay ReadReplay(const std::filesystem::path& file) {
  std::string bytes, failure;
  switch (ReadInputFile(file, kMaxFile, bytes, failure)) {
    case InputFileResult::Ok:
      break;
    case InputFileResult::Missing:
      throw ReplayError(fmt::format("no replay at {}", file));
    case InputFileResult::Failed:
      throw ReplayError(fmt::format("cannot open {}: {}", file, failure));
  }
  return ParseReplay(bytes, file.string());
}

ReplayWriter::ReplayWriter(std::filesystem::path file, const nlohmann::json& header)
    : file_(std::move(file)) {
  fd_ = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd_ < 0)
    throw std::runtime_error(fmt::format("cannot create the replay {}: {}", file_, std::strerror(errno)));
  const std::string text = header.dump();
  std::string start(kMagic, 8);
  for (std::uint32_t v : {std::uint32_t(Replay::kFormat), std::uint32_t(text.size()), Crc32(text)})
    for (int i = 0; i < 4; ++i) start.push_back(char(v >> (8 * i)));
  start += text;
  pending_ = std::move(start);
  WriteChunk();  // the header alone: written as it is, no chunk around it
  // The new name, durable once: the frames' data follow it at Finish.
  if (const int dir = ::open(file_.parent_path().empty() ? "." : file_.parent_path().c_str(),
                             O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

ReplayWriter::~ReplayWriter() { Finish(); }

void ReplayWriter::Add(const ReplayFrame& frame) {
  if (frames_ == kMaxFrames) return;  // the file stays readable: it plays up to here
  ++frames_;
  encoder_.Add(frame, pending_);
  if (++framesInChunk_ >= kChunkFrames || pending_.size() >= kChunkBytes) CutChunk();
}

void ReplayWriter::CutChunk() {
  encoder_.Flush(pending_);
  if (!pending_.empty()) {
    // Chunk framing: size and checksum before the records.
    std::string chunk;
    for (std::uint32_t v : {std::uint32_t(pending_.size()), Crc32(pending_)})
      for (int i = 0; i < 4; ++i) chunk.push_back(char(v >> (8 * i)));
    pending_ = chunk + pending_;
    WriteChunk();
  }
  framesInChunk_ = 0;
}

void ReplayWriter::Sync() {
  if (fd_ >= 0) CutChunk();
}

void ReplayWriter::WriteChunk() {
  if (fd_ < 0 || failed_) {
    pending_.clear();
    return;
  }
  size_t done = 0;
  while (done < pending_.size()) {
    const ssize_t n = ::write(fd_, pending_.data() + done, pending_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed_ = true;
      why_ = fmt::format("cannot write the replay {}: {}", file_, std::strerror(errno));
      break;
    }
    done += size_t(n);
  }
  pending_.clear();
}

bool ReplayWriter::Finish(std::string* why) {
  if (fd_ < 0) {
    if (why) *why = why_;
    return !failed_;
  }
  CutChunk();
  if (!failed_ && ::fdatasync(fd_) != 0) {
    failed_ = true;
    why_ = fmt::format("cannot make the replay {} durable: {}", file_, std::strerror(errno));
  }
  ::close(fd_);
  fd_ = -1;
  if (why) *why = why_;
  return !failed_;
}

}  // namespace tl
