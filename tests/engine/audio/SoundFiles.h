#pragma once
// Small sound files written byte by byte, so the decoders are tested without
// shipping binary fixtures or needing an encoder.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Test cases name only the WavSpec fields they change.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tl::test {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
inline void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
inline void PutTag(Bytes& b, const char* tag) { b.insert(b.end(), tag, tag + std::strlen(tag)); }
inline void PutChunk(Bytes& b, const char* tag, const Bytes& body, uint32_t declaredSize) {
  PutTag(b, tag);
  Put32(b, declaredSize);
  b.insert(b.end(), body.begin(), body.end());
  if (body.size() & 1) b.push_back(0);  // chunks are padded to even sizes
}

struct WavSpec {
  int tag = 1;  // 1 PCM, 3 float
  int channels = 1;
  int rate = 8000;
  int bits = 16;
  Bytes pcm;
  bool extensible = false;  // WAVE_FORMAT_EXTENSIBLE with `tag` as the sub-format
  bool withFmt = true, withData = true;
  int blockAlign = -1;     // -1: channels × bits / 8
  long dataDeclared = -1;  // -1: the real size
  Bytes before;            // chunk bytes placed before the format chunk
};

inline Bytes Wav(const WavSpec& s) {
  Bytes body;
  PutTag(body, "WAVE");
  body.insert(body.end(), s.before.begin(), s.before.end());
  if (s.withFmt) {
    Bytes fmt;
    Put16(fmt, s.extensible ? 0xFFFE : uint32_t(s.tag));
    Put16(fmt, uint32_t(s.channels));
    Put32(fmt, uint32_t(s.rate));
    const int align = s.blockAlign >= 0 ? s.blockAlign : s.channels * s.bits / 8;
    Put32(fmt, uint32_t(s.rate * align));
    Put16(fmt, uint32_t(align));
    Put16(fmt, uint32_t(s.bits));
    if (s.extensible) {
      Put16(fmt, 22);
      Put16(fmt, uint32_t(s.bits));
      Put32(fmt, s.channels == 2 ? 3 : 4);  // channel mask
      Put16(fmt, uint32_t(s.tag));          // sub-format GUID: the format tag, then a fixed tail
      const uint8_t tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
      fmt.insert(fmt.end(), tail, tail + 14);
    }
    PutChunk(body, "fmt ", fmt, uint32_t(fmt.size()));
  }
  if (s.withData)
    PutChunk(body, "data", s.pcm, s.dataDeclared >= 0 ? uint32_t(s.dataDeclared) : uint32_t(s.pcm.size()));
  Bytes out;
  PutTag(out, "RIFF");
  Put32(out, uint32_t(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// A sampler ("smpl") chunk with one forward loop over frames start … end.
inline Bytes SamplerLoop(uint32_t start, uint32_t end) {
  Bytes body;
  for (uint32_t v : {0u, 0u, 125000u, 60u, 0u, 0u, 0u, 1u, 0u}) Put32(body, v);  // 8000 Hz: 125 µs a sample
  for (uint32_t v : {0u, 0u, start, end, 0u, 0u}) Put32(body, v);
  Bytes chunk;
  PutChunk(chunk, "smpl", body, uint32_t(body.size()));
  return chunk;
}

// Mono IMA ADPCM at 8000 Hz in `blocks` blocks of 8 bytes: each holds its first sample in its
// header (the values given, one a block) and eight 4-bit codes of 0, which leave it as it is.
inline Bytes ImaAdpcmWav(const std::vector<int16_t>& firstSamples, const Bytes& extra = {}) {
  Bytes body;
  PutTag(body, "WAVE");
  Bytes fmt;
  for (uint32_t v : {0x11u, 1u}) Put16(fmt, v);
  Put32(fmt, 8000);
  Put32(fmt, 8000 * 8 / 9);
  for (uint32_t v : {8u, 4u, 2u, 9u}) Put16(fmt, v);  // block align, bits, extra size, samples a block
  PutChunk(body, "fmt ", fmt, uint32_t(fmt.size()));
  Bytes fact;
  Put32(fact, uint32_t(9 * firstSamples.size()));
  PutChunk(body, "fact", fact, 4);
  body.insert(body.end(), extra.begin(), extra.end());
  Bytes data;
  for (int16_t first : firstSamples) {
    Put16(data, uint16_t(first));
    data.push_back(0);  // step index
    data.push_back(0);
    data.insert(data.end(), 4, 0);
  }
  PutChunk(body, "data", data, uint32_t(data.size()));
  Bytes out;
  PutTag(out, "RIFF");
  Put32(out, uint32_t(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

inline Bytes Pcm16(const std::vector<int16_t>& samples) {
  Bytes b;
  for (int16_t v : samples) Put16(b, uint16_t(v));
  return b;
}

// ---- Ogg Vorbis -----------------------------------------------------------------
// The smallest legal stream: one codebook, a floor-1 with no partitions, an empty
// residue, and audio packets whose floors are all unused. It decodes to silence of
// a known length, rate and channel count.

class BitWriter {
 public:
  void Put(uint32_t value, int bits) {  // Vorbis packs from the least significant bit up
    for (int i = 0; i < bits; ++i) {
      if (used_ == 0) bytes_.push_back(0);
      if ((value >> i) & 1) bytes_.back() |= uint8_t(1u << used_);
      used_ = (used_ + 1) % 8;
    }
  }
  Bytes bytes_;

 private:
  int used_ = 0;
};

inline uint32_t OggCrc(const Bytes& page) {
  uint32_t crc = 0;
  for (uint8_t byte : page) {
    crc ^= uint32_t(byte) << 24;
    for (int i = 0; i < 8; ++i) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

inline void PutOggPage(Bytes& out, const std::vector<Bytes>& packets, uint8_t flags, uint64_t granule,
                       uint32_t seq) {
  Bytes page;
  PutTag(page, "OggS");
  page.push_back(0);
  page.push_back(flags);
  Put32(page, uint32_t(granule));
  Put32(page, uint32_t(granule >> 32));
  Put32(page, 0x7E57);  // stream serial
  Put32(page, seq);
  Put32(page, 0);  // CRC, filled in below
  Bytes lacing, data;
  for (const Bytes& p : packets) {
    size_t n = p.size();
    for (; n >= 255; n -= 255) lacing.push_back(255);
    lacing.push_back(uint8_t(n));
    data.insert(data.end(), p.begin(), p.end());
  }
  page.push_back(uint8_t(lacing.size()));
  page.insert(page.end(), lacing.begin(), lacing.end());
  page.insert(page.end(), data.begin(), data.end());
  const uint32_t crc = OggCrc(page);
  for (int i = 0; i < 4; ++i) page[22 + size_t(i)] = uint8_t(crc >> (8 * i));
  out.insert(out.end(), page.begin(), page.end());
}

// `packets` audio packets of 256-sample blocks; the last page's granule gives the length.
inline Bytes SilentOgg(int channels, int rate, int packets, uint64_t samples) {
  Bytes id = {1};
  PutTag(id, "vorbis");
  Put32(id, 0);
  id.push_back(uint8_t(channels));
  Put32(id, uint32_t(rate));
  Put32(id, 0);
  Put32(id, 0);
  Put32(id, 0);
  id.push_back(0x88);  // both block sizes 2^8
  id.push_back(1);

  Bytes comment = {3};
  PutTag(comment, "vorbis");
  Put32(comment, 4);
  PutTag(comment, "test");
  Put32(comment, 0);
  comment.push_back(1);

  BitWriter w;
  for (char c : std::string("\x05vorbis")) w.Put(uint8_t(c), 8);
  w.Put(0, 8);                                           // one codebook
  w.Put(0x564342, 24);                                   //   sync
  w.Put(1, 16), w.Put(2, 24);                            //   1 dimension, 2 entries
  w.Put(0, 1), w.Put(0, 1);                              //   unordered, dense
  w.Put(0, 5), w.Put(0, 5);                              //   both 1 bit long
  w.Put(0, 4);                                           //   no lookup
  w.Put(0, 6), w.Put(0, 16);                             // one time-domain placeholder
  w.Put(0, 6), w.Put(1, 16);                             // one floor, type 1
  w.Put(0, 5), w.Put(0, 2), w.Put(7, 4);                 //   no partitions, multiplier 1, range 2^7
  w.Put(0, 6), w.Put(0, 16);                             // one residue, type 0
  w.Put(0, 24), w.Put(0, 24), w.Put(0, 24);              //   empty range, partitions of 1
  w.Put(0, 6), w.Put(0, 8);                              //   one class, class book 0
  w.Put(0, 3), w.Put(0, 1);                              //   no cascade books
  w.Put(0, 6), w.Put(0, 16);                             // one mapping, type 0
  w.Put(0, 1), w.Put(0, 1), w.Put(0, 2);                 //   one submap, no coupling
  w.Put(0, 8), w.Put(0, 8), w.Put(0, 8);                 //   submap: floor 0, residue 0
  w.Put(0, 6);                                           // one mode
  w.Put(0, 1), w.Put(0, 16), w.Put(0, 16), w.Put(0, 8);  // short blocks, mapping 0
  w.Put(1, 1);                                           // framing

  Bytes audio;
  {
    BitWriter a;
    a.Put(0, 1);                                     // audio packet, mode 0 (no bits)
    for (int c = 0; c < channels; ++c) a.Put(0, 1);  // floor unused: silence
    audio = a.bytes_;
  }

  Bytes out;
  PutOggPage(out, {id}, 0x02, 0, 0);
  PutOggPage(out, {comment, w.bytes_}, 0x00, 0, 1);
  // At most 255 packets to a page; every page but the last ends at the samples decoded so far
  // (each packet after the first adds half a block, 128 samples).
  uint32_t seq = 2;
  for (int done = 0; done < packets;) {
    const int n = std::min(255, packets - done);
    done += n;
    const bool last = done == packets;
    PutOggPage(out, std::vector<Bytes>(size_t(n), audio), last ? 0x04 : 0x00,
               last ? samples : uint64_t(done - 1) * 128, seq++);
  }
  return out;
}

}  // namespace tl::test
