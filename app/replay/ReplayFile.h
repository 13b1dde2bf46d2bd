#pragma once
// A race's replay on disk: a header (JSON: format, build, content hash, seed, the state the
// race started from) and then every frame's time, input and outside events, in chunks that
// each carry a checksum. Frames that repeat the one before cost one byte per 128; a chunk is
// written about once a second, so a run that dies mid-race leaves a file that plays up to
// the last second it wrote.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/replay/ReplayLog.h"

namespace tl {

/// A file that is not a replay this build can read; the message names the file and the byte.
struct ReplayError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Replay {
  static constexpr int kFormat = 1;
  nlohmann::json header;
  std::vector<ReplayFrame> frames;          // [0]: what the scene's load asked; then one per frame
  std::optional<std::uint64_t> cutShortAt;  // the file ends inside a chunk (a run that died): where
};

/// Reads a whole replay; throws ReplayError naming the file and where it is wrong.
Replay ReadReplay(const std::filesystem::path& file);
/// The same from bytes (`name` for messages).
Replay ParseReplay(std::string_view bytes, const std::string& name);

/// The frames' encoding, without the file around them (for the size and cost figures).
class FrameEncoder {
 public:
  void Add(const ReplayFrame& frame, std::string& out);
  /// Ends a run of repeated frames (before a chunk is cut).
  void Flush(std::string& out);

 private:
  ReplayFrame last_;
  std::int64_t lastMicros_ = 0;
  int run_ = 0;
};

/// Writes a replay as it is recorded: the header at once, frames in checked chunks.
class ReplayWriter {
 public:
  /// Creates `file` (never replacing one) and writes the header; throws std::runtime_error.
  ReplayWriter(std::filesystem::path file, const nlohmann::json& header);
  ~ReplayWriter();
  ReplayWriter(const ReplayWriter&) = delete;
  ReplayWriter& operator=(const ReplayWriter&) = delete;

  /// Adds a frame; past hours of them the rest are left out, so the file still reads.
  void Add(const ReplayFrame& frame);
  /// Writes the frames waiting for their chunk now (the file then holds every frame added).
  void Sync();
  /// Writes what is waiting and makes the file durable; false (and a reason) when it could not.
  bool Finish(std::string* why = nullptr);
  const std::filesystem::path& file() const { return file_; }

 private:
  void WriteChunk();
  void CutChunk();  // frames waiting become a chunk
  std::filesystem::path file_;
  int fd_ = -1;
  FrameEncoder encoder_;
  std::string pending_;
  int framesInChunk_ = 0;
  size_t frames_ = 0;
  bool failed_ = false;
  std::string why_;
};

/// A 32-bit checksum (the common CRC-32) of bytes.
std::uint32_t Crc32(std::string_view bytes);

}  // namespace tl
