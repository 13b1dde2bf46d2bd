#include "engine/audio/AudioClip.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <numbers>

#include <sndfile.h>

#include "engine/json/InputFile.h"

namespace tl {
namespace {

[[noreturn]] void Fail(const std::string& name, const std::string& what) {
  throw AudioError(name + ": " + what);
}

// Bounds on what a file may ask the decoder to produce.
constexpr int kMaxChannels = 8;
constexpr int kMaxSampleRate = 384000;  // Hz

// Every clip's samples, in bytes: what the clips alive now hold, for the cap on all of them.
std::atomic<size_t> g_clipBytes{0};

size_t BytesOf(size_t samples) { return samples * sizeof(int16_t); }

// Fails when `bytes` more would take the clips past what they may hold together.
void CheckRoom(const std::string& name, size_t bytes) {
  if (g_clipBytes.load() + bytes > AudioClip::kMaxTotalBytes)
    Fail(name, "the sounds would take more than " + std::to_string(AudioClip::kMaxTotalBytes >> 20) +
                   " MB of memory together");
}

// Reads little-endian byte by byte, so neither alignment nor the host's byte order matters: 01 02
// 00 00 gives 513.
uint32_t U32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Scales symmetrically, so 1 gives 32767 and -1 gives -32767; values beyond ±1 are clipped. NaN is
// caught first because clamp would let it through to lround.
int16_t FromFloat(double v) {
  if (!(v == v)) return 0;  // NaN
  return int16_t(std::lround(std::clamp(v, -1.0, 1.0) * 32767.0));
}

// The CRC Ogg uses: highest bit first, starting at zero, with no final inversion, so a common
// zlib-style CRC-32 would not match. The table is built once, on the first call.
uint32_t OggCrc(const uint8_t* p, size_t n) {
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t r = i << 24;
      for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
      t[i] = r;
    }
    return t;
  }();
  uint32_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t byte = (i >= 22 && i < 26) ? 0 : p[i];  // the page's own CRC counts as zero
    crc = (crc << 8) ^ table[((crc >> 24) ^ byte) & 0xFF];
  }
  return crc;
}

// The decoder trusts what it reads and can crash on a damaged file, so every page is
// checked (bounds and checksum) first: a damaged or cut-off file becomes a clear error.
void CheckOggPages(std::span<const uint8_t> b, const std::string& name) {
  size_t at = 0, pages = 0;
  while (at < b.size()) {
    const uint8_t* page = b.data() + at;
    const size_t left = b.size() - at;
    // Comparing at most `left` bytes keeps a short tail from being read past its end. A tail such
    // as "Og" passes here and is reported as truncated by the next check.
    if (std::memcmp(page, "OggS", std::min<size_t>(left, 4)) != 0)
      Fail(name, "damaged Ogg file: no Ogg page at byte " + std::to_string(at));
    // The order matters: page[26], the segment count, may be read only once 27 bytes are known to
    // be there. The second half makes sure the segment table is present too.
    if (left < 27 || left < 27 + size_t(page[26]))
      Fail(name, "the file is truncated (inside an Ogg page header)");
    if (page[4] != 0) Fail(name, "unknown Ogg version at byte " + std::to_string(at));
    const size_t segments = page[26];
    size_t body = 0;
    // The body length is the sum of the segment sizes: two segments of 255 and 10 bytes give a
    // page of 27 + 2 + 265 = 294 bytes. A page cannot exceed 65,307 bytes, so the sum cannot
    // overflow.
    for (size_t i = 0; i < segments; ++i) body += page[27 + i];
    const size_t size = 27 + segments + body;
    if (left < size) Fail(name, "the file is truncated (inside Ogg page " + std::to_string(pages) + ")");
    if (OggCrc(page, size) != U32(page + 22))
      Fail(name, "damaged Ogg file: checksum mismatch in page " + std::to_string(pages));
    at += size;
    ++pages;
  }
  if (pages == 0) Fail(name, "empty Ogg file");
}

bool StartsWith(std::span<const uint8_t> b, const char* magic, size_t at = 0) {
  const size_t n = std::strlen(magic);
  return b.size() >= at + n && std::memcmp(b.data() + at, magic, n) == 0;
}

// Full scale ±1 to 16 bits, keeping the top bits of wider integer samples exactly.
int16_t ToPcm16(double v) {
  // NaN would survive floor and clamp, and converting it to an integer is undefined.
  if (!(v == v)) return 0;  // NaN
  // Floor drops the low bits as an arithmetic shift would, for negative values too: the 24-bit
  // sample 0x123456 becomes 0x1234. A value of exactly 1 would give 32768 and is clamped to 32767.
  return int16_t(std::clamp(std::floor(v * 32768.0), -32768.0, 32767.0));
}

// The decoder reads from memory through these.
struct MemoryFile {
  // Not owned: the caller's bytes must stay alive until decoding ends.
  std::span<const uint8_t> bytes;
  sf_count_t at = 0;
};

SF_VIRTUAL_IO MemoryIo() {
  SF_VIRTUAL_IO io{};
  io.get_filelen = [](void* f) { return sf_count_t(static_cast<MemoryFile*>(f)->bytes.size()); };
  io.seek = [](sf_count_t offset, int whence, void* f) {
    auto* m = static_cast<MemoryFile*>(f);
    const sf_count_t size = sf_count_t(m->bytes.size());
    const sf_count_t base = whence == SEEK_CUR ? m->at : whence == SEEK_END ? size : 0;
    // Keeps the position within 0 and size, which the read callback relies on to get a remainder
    // that is not negative.
    m->at = std::clamp<sf_count_t>(base + offset, 0, size);
    return m->at;
  };
  io.read = [](void* out, sf_count_t count, void* f) {
    auto* m = static_cast<MemoryFile*>(f);
    // A read past the end is cut to what is left; returning 0 tells the decoder that the data has
    // ended.
    const sf_count_t n = std::clamp<sf_count_t>(count, 0, sf_count_t(m->bytes.size()) - m->at);
    if (n > 0) std::memcpy(out, m->bytes.data() + m->at, size_t(n));
    m->at += n;
    return n;
  };
  io.write = [](const void*, sf_count_t, void*) { return sf_count_t(0); };
  io.tell = [](void* f) { return static_cast<MemoryFile*>(f)->at; };
  return io;
}

const char* ContainerName(int container) { return container == SF_FORMAT_WAV ? "WAV" : "Ogg Vorbis"; }

// Decodes with libsndfile, which is fuzzed upstream; `container` is the only format accepted.
// More than two channels are mixed down to stereo (even channels left, odd right).
std::shared_ptr<AudioClip> Decode(std::span<const uint8_t> b, const std::string& name, int container) {
  MemoryFile file{b};
  SF_VIRTUAL_IO io = MemoryIo();
  SF_INFO info{};
  SNDFILE* sf = sf_open_virtual(&io, SFM_READ, &info, &file);
  if (!sf) Fail(name, std::string("cannot read ") + ContainerName(container) + ": " + sf_strerror(nullptr));
  struct Closer {
    SNDFILE* sf;
    ~Closer() { sf_close(sf); }
  } closer{sf};
  const int type = info.format & SF_FORMAT_TYPEMASK;
  const int subtype = info.format & SF_FORMAT_SUBMASK;
  const bool wav = type == SF_FORMAT_WAV || type == SF_FORMAT_WAVEX;
  if (container == SF_FORMAT_WAV ? !wav : (type != SF_FORMAT_OGG || subtype != SF_FORMAT_VORBIS))
    Fail(name, std::string("not a ") + ContainerName(container) + " stream");
  if (info.channels < 1 || info.channels > kMaxChannels)
    Fail(name, std::to_string(info.channels) + " channels are not supported (1…" +
                   std::to_string(kMaxChannels) + ")");
  if (info.samplerate < 1 || info.samplerate > kMaxSampleRate)
    Fail(name, "sample rate " + std::to_string(info.samplerate) + " is out of range");
  const int in = info.channels, outChannels = std::min(in, 2);
  // A few minutes at the file's rate, and never more samples than that many minutes of 48 kHz
  // stereo: a high rate may not ask for more memory than a long clip at the usual one.
  const size_t maxFrames = std::min(size_t(AudioClip::kMaxSeconds) * size_t(info.samplerate),
                                    AudioClip::kMaxSamples / size_t(outChannels));
  std::vector<int16_t> out;
  std::vector<double> buffer(size_t(4096) * size_t(in));
  for (;;) {
    const sf_count_t frames = sf_readf_double(sf, buffer.data(), 4096);
    if (frames <= 0) break;
    if (out.size() / size_t(outChannels) + size_t(frames) > maxFrames)
      Fail(name, "longer than " + std::to_string(AudioClip::kMaxSeconds) + " seconds (or " +
                     std::to_string(AudioClip::kMaxSamples / 2) + " stereo frames)");
    CheckRoom(name, BytesOf(out.size() + size_t(frames) * size_t(outChannels)));
    for (sf_count_t f = 0; f < frames; ++f) {
      const double* frame = buffer.data() + f * in;
      if (in <= 2) {
        for (int c = 0; c < in; ++c) out.push_back(ToPcm16(frame[c]));
        continue;
      }
      double side[2] = {0, 0};
      for (int c = 0; c < in; ++c) side[c % 2] += frame[c];
      out.push_back(ToPcm16(side[0] / ((in + 1) / 2)));
      out.push_back(ToPcm16(side[1] / (in / 2)));
    }
  }
  if (sf_error(sf) != SF_ERR_NO_ERROR && out.empty())
    Fail(name, std::string("cannot decode: ") + sf_strerror(sf));
  if (out.empty()) Fail(name, std::string(ContainerName(container)) + " stream holds no audio");
  // A sampler loop starting past the first frame marks an intro that plays once; the loop runs on to
  // the end of the clip. One starting at or past the end is no loop point.
  size_t loopStart = 0;
  SF_INSTRUMENT instrument{};
  if (sf_command(sf, SFC_GET_INSTRUMENT, &instrument, sizeof instrument) == SF_TRUE &&
      instrument.loop_count > 0 && instrument.loops[0].start < out.size() / size_t(outChannels))
    loopStart = instrument.loops[0].start;
  return AudioClip::FromSamples(name, std::move(out), outChannels, info.samplerate, loopStart);
}

}  // namespace

std::shared_ptr<AudioClip> AudioClip::FromSamples(std::string name, std::vector<int16_t> interleaved,
                                                  int channels, int frequency, size_t loopStart) {
  if (channels != 1 && channels != 2)
    Fail(name, "only mono and stereo clips are supported, not " + std::to_string(channels) + " channels");
  if (frequency <= 0) Fail(name, "the sample rate must be positive");
  if (interleaved.size() % size_t(channels) != 0)
    Fail(name, "the sample count is not a whole number of frames");
  if (loopStart > 0 && loopStart >= interleaved.size() / size_t(channels))
    Fail(name, "the loop starts at or past the end of the clip");
  CheckRoom(name, BytesOf(interleaved.size()));
  return std::shared_ptr<AudioClip>(
      new AudioClip(std::move(name), std::move(interleaved), channels, frequency, loopStart));
}

AudioClip::AudioClip(std::string name, std::vector<int16_t> data, int channels, int frequency,
                     size_t loopStart)
    : name_(std::move(name)),
      data_(std::move(data)),
      channels_(channels),
      frequency_(frequency),
      loopStart_(loopStart) {
  g_clipBytes += BytesOf(data_.size());
}

AudioClip::~AudioClip() { g_clipBytes -= BytesOf(data_.size()); }

size_t AudioClip::totalBytes() { return g_clipBytes.load(); }

std::shared_ptr<AudioClip> AudioClip::Tone(float hz, float seconds, int frequency, float amplitude) {
  // Rounds to the nearest sample; zero, negative or NaN seconds give an empty clip.
  const size_t n = frequency > 0 && seconds > 0 ? size_t(double(seconds) * frequency + 0.5) : 0;
  std::vector<int16_t> data(n);
  // The max only avoids a division by zero; FromSamples still rejects a frequency of 0 or less.
  const double step = 2.0 * std::numbers::pi * double(hz) / std::max(frequency, 1);
  for (size_t i = 0; i < n; ++i) data[i] = FromFloat(double(amplitude) * std::sin(step * double(i)));
  return FromSamples("tone " + std::to_string(int(hz)) + " Hz", std::move(data), 1, frequency);
}

std::shared_ptr<AudioClip> AudioClip::DecodeWav(std::span<const uint8_t> b, const std::string& name) {
  if (!StartsWith(b, "RIFF") || !StartsWith(b, "WAVE", 8)) Fail(name, "not a WAV file (no RIFF/WAVE header)");
  return Decode(b, name, SF_FORMAT_WAV);
}

std::shared_ptr<AudioClip> AudioClip::DecodeOgg(std::span<const uint8_t> b, const std::string& name) {
  CheckOggPages(b, name);
  return Decode(b, name, SF_FORMAT_OGG);
}

std::shared_ptr<AudioClip> AudioClip::LoadFile(const std::filesystem::path& file) {
  // The file is read whole before decoding: room for ten minutes of 16-bit stereo at 48 kHz.
  constexpr std::size_t kMaxSoundFileBytes = std::size_t{128} << 20;
  const std::string name = file.string();
  std::string read, failure;
  switch (ReadInputFile(file, kMaxSoundFileBytes, read, failure)) {
    case InputFileResult::Ok:
      break;
    case InputFileResult::Missing:
      Fail(name, "cannot open the file: no such file");
    case InputFileResult::Failed:
      Fail(name, "cannot open the file: " + failure);
  }
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(read.data()), read.size());
  std::shared_ptr<AudioClip> clip;
  if (StartsWith(bytes, "RIFF"))
    clip = DecodeWav(bytes, name);
  else if (StartsWith(bytes, "OggS"))
    clip = DecodeOgg(bytes, name);
  else
    Fail(name, "not a WAV or Ogg Vorbis file");
  clip->name_ = file.stem().string();  // "crash" for sounds/crash.wav
  return clip;
}

}  // namespace tl
