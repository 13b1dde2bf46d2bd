#include "engine/audio/AudioClip.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>

#define STB_VORBIS_HEADER_ONLY  // libstb carries the decoder itself
#include <stb_vorbis.h>

namespace tl {
namespace {

[[noreturn]] void Fail(const std::string& name, const std::string& what) {
  throw AudioError(name + ": " + what);
}

uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

int16_t FromFloat(double v) {
  if (!(v == v)) return 0;  // NaN
  return int16_t(std::lround(std::clamp(v, -1.0, 1.0) * 32767.0));
}

// One sample of `bits` at p, as 16 bits.
int16_t PcmSample(const uint8_t* p, int bits, bool isFloat) {
  if (isFloat) {
    if (bits == 32) {
      float f;
      uint32_t u = U32(p);
      std::memcpy(&f, &u, 4);
      return FromFloat(f);
    }
    uint64_t u = uint64_t(U32(p)) | (uint64_t(U32(p + 4)) << 32);
    double d;
    std::memcpy(&d, &u, 8);
    return FromFloat(d);
  }
  switch (bits) {
    case 8:
      return int16_t((int(p[0]) - 128) << 8);  // 8-bit WAV is unsigned
    case 16:
      return int16_t(U16(p));
    case 24:
      return int16_t(U16(p + 1));
    default:
      return int16_t(U16(p + 2));  // 32
  }
}

const char* VorbisErrorText(int e) {
  switch (e) {
    case VORBIS_outofmem:
      return "out of memory";
    case VORBIS_feature_not_supported:
      return "uses a feature the decoder does not support";
    case VORBIS_too_many_channels:
      return "too many channels";
    case VORBIS_unexpected_eof:
      return "the file is truncated";
    case VORBIS_invalid_setup:
      return "invalid Vorbis setup header";
    case VORBIS_invalid_stream:
      return "invalid Vorbis stream";
    case VORBIS_missing_capture_pattern:
      return "not an Ogg stream (no OggS page)";
    case VORBIS_invalid_stream_structure_version:
      return "unknown Ogg version";
    case VORBIS_continued_packet_flag_invalid:
      return "broken Ogg page sequence";
    case VORBIS_incorrect_stream_serial_number:
      return "mixed Ogg streams";
    case VORBIS_invalid_first_page:
      return "the first page is not a Vorbis header";
    case VORBIS_bad_packet_type:
      return "bad Vorbis packet type";
    case VORBIS_cant_find_last_page:
      return "no last Ogg page";
    case VORBIS_ogg_skeleton_not_supported:
      return "Ogg skeleton streams are not supported";
    default:
      return "unreadable Vorbis data";
  }
}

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
    if (std::memcmp(page, "OggS", std::min<size_t>(left, 4)) != 0)
      Fail(name, "damaged Ogg file: no Ogg page at byte " + std::to_string(at));
    if (left < 27 || left < 27 + size_t(page[26]))
      Fail(name, "the file is truncated (inside an Ogg page header)");
    if (page[4] != 0) Fail(name, "unknown Ogg version at byte " + std::to_string(at));
    const size_t segments = page[26];
    size_t body = 0;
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

}  // namespace

std::shared_ptr<AudioClip> AudioClip::FromSamples(std::string name, std::vector<int16_t> interleaved,
                                                  int channels, int frequency) {
  if (channels != 1 && channels != 2)
    Fail(name, "only mono and stereo clips are supported, not " + std::to_string(channels) + " channels");
  if (frequency <= 0) Fail(name, "the sample rate must be positive");
  if (interleaved.size() % size_t(channels) != 0)
    Fail(name, "the sample count is not a whole number of frames");
  return std::shared_ptr<AudioClip>(
      new AudioClip(std::move(name), std::move(interleaved), channels, frequency));
}

std::shared_ptr<AudioClip> AudioClip::Tone(float hz, float seconds, int frequency, float amplitude) {
  const size_t n = frequency > 0 && seconds > 0 ? size_t(double(seconds) * frequency + 0.5) : 0;
  std::vector<int16_t> data(n);
  const double step = 2.0 * std::numbers::pi * double(hz) / std::max(frequency, 1);
  for (size_t i = 0; i < n; ++i) data[i] = FromFloat(double(amplitude) * std::sin(step * double(i)));
  return FromSamples("tone " + std::to_string(int(hz)) + " Hz", std::move(data), 1, frequency);
}

std::shared_ptr<AudioClip> AudioClip::DecodeWav(std::span<const uint8_t> b, const std::string& name) {
  if (!StartsWith(b, "RIFF") || !StartsWith(b, "WAVE", 8)) Fail(name, "not a WAV file (no RIFF/WAVE header)");
  const uint8_t* fmt = nullptr;
  size_t fmtSize = 0;
  const uint8_t* data = nullptr;
  size_t dataSize = 0;
  for (uint64_t at = 12; at + 8 <= b.size();) {
    const uint8_t* chunk = b.data() + at;
    const uint64_t size = U32(chunk + 4);
    const uint64_t avail = std::min<uint64_t>(size, b.size() - at - 8);
    if (std::memcmp(chunk, "fmt ", 4) == 0 && !fmt) {
      fmt = chunk + 8;
      fmtSize = size_t(avail);
    } else if (std::memcmp(chunk, "data", 4) == 0 && !data) {
      data = chunk + 8;
      dataSize = size_t(avail);  // a cut-off data chunk keeps the frames it has
    }
    at += 8 + size + (size & 1);
  }
  if (!fmt || fmtSize < 16) Fail(name, "WAV file without a format chunk");
  if (!data) Fail(name, "WAV file without a data chunk");
  int tag = U16(fmt);
  const int channels = U16(fmt + 2);
  const uint32_t rate = U32(fmt + 4);
  const int blockAlign = U16(fmt + 12);
  const int bits = U16(fmt + 14);
  if (tag == 0xFFFE) {  // WAVE_FORMAT_EXTENSIBLE: the real format is the sub-format's first two bytes
    if (fmtSize < 40) Fail(name, "WAV extensible format chunk is too short");
    tag = U16(fmt + 24);
  }
  const bool isFloat = tag == 3;
  if (tag != 1 && tag != 3)
    Fail(name, "WAV encoding " + std::to_string(tag) + " is not supported (use PCM or float)");
  if (isFloat ? (bits != 32 && bits != 64) : (bits != 8 && bits != 16 && bits != 24 && bits != 32))
    Fail(name, "WAV with " + std::to_string(bits) + "-bit samples is not supported");
  if (channels != 1 && channels != 2)
    Fail(name, "only mono and stereo WAV files are supported, not " + std::to_string(channels) + " channels");
  if (rate == 0 || rate > 1'000'000)
    Fail(name, "WAV sample rate " + std::to_string(rate) + " is out of range");
  const int bytes = bits / 8;
  if (blockAlign != channels * bytes)
    Fail(name, "WAV block size does not match its channels and sample size");

  const size_t frames = dataSize / size_t(blockAlign);
  std::vector<int16_t> out(frames * size_t(channels));
  for (size_t i = 0; i < out.size(); ++i) out[i] = PcmSample(data + i * size_t(bytes), bits, isFloat);
  return FromSamples(name, std::move(out), channels, int(rate));
}

std::shared_ptr<AudioClip> AudioClip::DecodeOgg(std::span<const uint8_t> b, const std::string& name) {
  if (b.size() > size_t(INT_MAX)) Fail(name, "Ogg file is too large");
  CheckOggPages(b, name);
  int error = 0;
  stb_vorbis* v = stb_vorbis_open_memory(b.data(), int(b.size()), &error, nullptr);
  if (!v) Fail(name, std::string("cannot read Ogg Vorbis: ") + VorbisErrorText(error));
  const stb_vorbis_info info = stb_vorbis_get_info(v);
  const int channels = std::min(info.channels, 2);
  std::vector<int16_t> out;
  std::vector<int16_t> buffer(size_t(4096 * channels));
  for (;;) {
    const int frames =
        stb_vorbis_get_samples_short_interleaved(v, channels, buffer.data(), int(buffer.size()));
    if (frames <= 0) break;
    out.insert(out.end(), buffer.begin(), buffer.begin() + size_t(frames * channels));
  }
  error = stb_vorbis_get_error(v);
  stb_vorbis_close(v);
  if (channels < 1 || info.sample_rate == 0) Fail(name, "Ogg Vorbis stream without channels or sample rate");
  if (out.empty())
    Fail(name,
         std::string("Ogg Vorbis stream holds no audio") +
             (error != VORBIS__no_error ? std::string(" (") + VorbisErrorText(error) + ")" : std::string()));
  return FromSamples(name, std::move(out), channels, int(info.sample_rate));
}

std::shared_ptr<AudioClip> AudioClip::LoadFile(const std::filesystem::path& file) {
  const std::string name = file.string();
  std::ifstream in(file, std::ios::binary);
  if (!in) Fail(name, "cannot open the file");
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) Fail(name, "cannot read the file");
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
