/*
 * Builds sound files in memory with small helpers, hands them to the clip decoders and compares
 * samples, rate, length and loop start with values worked out by hand. Refusals are checked
 * through the text of the AudioError, so both the file name in front and the reason after it are
 * part of what callers may rely on. Files on disk appear only where loading by path is tested. The
 * clips share one running total of sample memory, so the memory test measures against the total it
 * finds at its start and frees its big clip before trying again.
 */
#include "engine/audio/AudioClip.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/engine/audio/SoundFiles.h"
#include "tests/support/NotAFile.h"

namespace tl::test {
namespace {

using test::Bytes;
using test::WavSpec;

// Samples in `expected` are interleaved, so a stereo case lists left and right in turn and its
// frame count is the size divided by the channels.
struct WavCase {
  const char* what;
  WavSpec desc;
  std::vector<int16_t> expected;
};

TEST(AudioClipWav, DecodesEverySampleFormatTo16Bit) {
  // The raw bits of three floats: 0.5 scales to 16384, -1.0 to -32768, and 2.0 lies outside the
  // range and must stop at 32767 instead of wrapping.
  const Bytes f32 = [] {
    Bytes b;
    for (float f : {0.5f, -1.0f, 2.0f}) {
      uint32_t u;
      std::memcpy(&u, &f, 4);
      test::Put32(b, u);
    }
    return b;
  }();
  // Worked values: 8-bit silence is 128, so 255 gives (255 - 128) * 256 = 32512 and 0 gives
  // -32768. The 24-bit bytes 56 34 12 are little-endian 0x123456, whose top 16 bits are 0x1234.
  // The LIST chunk declares 3 bytes but takes 4, since RIFF pads chunks to even sizes. The cut-off
  // case holds three samples, one and a half stereo frames, so the lone third sample is dropped.
  const WavCase cases[] = {
      {"16-bit mono", {.pcm = test::Pcm16({0, 1000, -1000, 32767})}, {0, 1000, -1000, 32767}},
      {"8-bit is unsigned", {.bits = 8, .pcm = {128, 255, 0}}, {0, 32512, -32768}},
      {"24-bit stereo keeps the top bits",
       {.channels = 2, .bits = 24, .pcm = {0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF}},
       {0x1234, -1}},
      {"32-bit integer", {.bits = 32, .pcm = {0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0x80}}, {32767, -32768}},
      {"float is clamped", {.tag = 3, .bits = 32, .pcm = f32}, {16384, -32768, 32767}},
      {"extensible float", {.tag = 3, .bits = 32, .pcm = f32, .extensible = true}, {16384, -32768, 32767}},
      {"odd-sized chunk before the format",
       {.pcm = test::Pcm16({7}), .before = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0}},
       {7}},
      {"cut-off data keeps its whole frames",
       {.channels = 2, .pcm = test::Pcm16({1, 2, 3}), .dataDeclared = 4000},
       {1, 2}},
  };
  for (const WavCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto clip = AudioClip::DecodeWav(test::Wav(c.desc), "x.wav");
    EXPECT_EQ(clip->channels(), c.desc.channels);
    EXPECT_EQ(clip->frequency(), c.desc.rate);
    EXPECT_EQ(clip->data(), c.expected);
    // Length counts frames, not samples: the integer division by channels comes before the
    // division by rate.
    EXPECT_FLOAT_EQ(clip->length(), float(c.expected.size() / size_t(c.desc.channels)) / float(c.desc.rate));
  }
}

// Music ships as 4-bit ADPCM, and a sampler loop marks an intro: the loop comes back to its start.
TEST(AudioClipWav, AdpcmDecodesAndASamplerLoopMarksWhereTheLoopStarts) {
  const auto music =
      AudioClip::DecodeWav(test::ImaAdpcmWav({1000, -2000}, test::SamplerLoop(12, 17)), "m.wav");
  // Each ADPCM value comes out as a run of nine equal samples, 18 in total, so a loop start of 12
  // falls inside the second run.
  std::vector<int16_t> expected(9, 1000);
  expected.insert(expected.end(), 9, -2000);
  EXPECT_EQ(music->data(), expected);
  EXPECT_EQ(music->loopStartFrame(), 12u);
  EXPECT_DOUBLE_EQ(music->loopStart(), 12.0 / 8000);

  EXPECT_EQ(AudioClip::DecodeWav(test::ImaAdpcmWav({5}), "plain.wav")->loopStartFrame(), 0u);
  // A loop that starts past the end is no loop point: the whole clip loops.
  EXPECT_EQ(
      AudioClip::DecodeWav(test::ImaAdpcmWav({5}, test::SamplerLoop(40, 50)), "x.wav")->loopStartFrame(), 0u);
  // Here the loop chunk stands ahead of the format chunk and the data is plain PCM; the loop start
  // must be picked up all the same.
  EXPECT_EQ(AudioClip::DecodeWav(
                test::Wav({.pcm = test::Pcm16({1, 2, 3, 4}), .before = test::SamplerLoop(2, 3)}), "pcm.wav")
                ->loopStartFrame(),
            2u);
  // Three samples have frames 0 to 2, so a loop start of 3 is out of range. Code passing it gets
  // an error, whereas a file with such a loop just loops whole.
  EXPECT_THROW(AudioClip::FromSamples("m", {1, 2, 3}, 1, 8000, 3), AudioError);
}

TEST(AudioClipWav, BadFilesGiveErrorsThatSayWhatIsWrong) {
  const struct {
    WavSpec desc;
    const char* message;
  } cases[] = {
      // The decoder's own words follow "cannot read WAV: ".
      {{.withFmt = false}, "cannot read WAV"},
      {{.withData = false}, "No 'data' chunk"},
      {{.tag = 2}, "ADPCM"},
      {{.channels = 6}, "holds no audio"},
      {{.bits = 12}, "holds no audio"},
      {{.rate = 0}, "cannot read WAV"},
      {{.blockAlign = 3}, "holds no audio"},
      // A few bytes may not ask for a long decode: 301 frames at 1 Hz.
      {{.rate = 1, .pcm = test::Pcm16(std::vector<int16_t>(301))}, "longer than 300 seconds"},
      // A chunk claiming 4 GB must end the walk, not wrap past the end.
      {{.before = {'J', 'U', 'N', 'K', 0xF0, 0xFF, 0xFF, 0xFF}}, "cannot read WAV"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      AudioClip::DecodeWav(test::Wav(c.desc), "sounds/bad.wav");
      // ADD_FAILURE records the failure and carries on, so one file decoding by mistake doesn't
      // hide the results of the cases after it.
      ADD_FAILURE() << "decoded";
    } catch (const AudioError& e) {
      EXPECT_NE(std::string(e.what()).find("sounds/bad.wav: "), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(AudioClip::DecodeWav(Bytes{'R', 'I', 'F', 'F'}, "short.wav"), AudioError);
}

TEST(AudioClipOgg, DecodesLengthRateAndChannelsAndMixesSurroundToStereo) {
  const struct { int channels, expectedChannels; } cases[] = {{1, 1}, {2, 2}, {3, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.channels);
    // Nine blocks are enough for 1000 frames: the first Vorbis block yields no output and the
    // other eight give 128 each, 1024 in all, which the end position cuts to 1000.
    auto clip = AudioClip::DecodeOgg(test::SilentOgg(c.channels, 8000, 9, 1000), "x.ogg");
    EXPECT_EQ(clip->channels(), c.expectedChannels);
    EXPECT_EQ(clip->frequency(), 8000);
    EXPECT_EQ(clip->samples(), 1000u);  // the last page's granule trims the final block
    EXPECT_FLOAT_EQ(clip->length(), 0.125f);
  }
}

// A long silent stream is a small file: the length and memory caps are what stop its decode.
TEST(AudioClipOgg, AStreamLongerThanTheCapsIsRefusedWhileItDecodes) {
  // The first case breaks the time cap alone, with 2,408,000 frames. The second lasts only 38
  // seconds but has 14,592,000 frames, above the 14,400,000 allowed, which it reaches after 37.5
  // seconds.
  const struct {
    int channels, rate;
    double seconds;
    const char* message;
  } cases[] = {
      {1, 8000, 301, "longer than 300 seconds"},
      {2, 384000, 38, "longer than 300 seconds (or 14400000 stereo frames)"},  // 57.6 MB at 38 s
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    const auto frames = uint64_t(c.seconds * c.rate);
    // Of the two extra blocks, one makes up for the remainder the division drops and one for the
    // first block, which yields nothing.
    const test::Bytes file = test::SilentOgg(c.channels, c.rate, int(frames / 128) + 2, frames);
    EXPECT_LT(file.size(), size_t(400) << 10);
    try {
      AudioClip::DecodeOgg(file, "sounds/long.ogg");
      ADD_FAILURE() << "decoded";
    } catch (const AudioError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  // Just within the length cap decodes.
  const uint64_t frames = 299 * 8000;
  EXPECT_EQ(
      AudioClip::DecodeOgg(test::SilentOgg(1, 8000, int(frames / 128) + 2, frames), "ok.ogg")->samples(),
      frames);
}

TEST(AudioClip, ClipsTogetherHoldAtMostTheSoundMemoryCapAndFreeItWhenGone) {
  const size_t before = AudioClip::totalBytes();
  // 65,000,000 samples take 130,000,000 bytes, which fits because the cap's 128 MB means
  // 134,217,728 bytes. Another 10,000,000 bytes would pass it.
  auto big = AudioClip::FromSamples("big", std::vector<int16_t>(65'000'000), 1, 48000);
  EXPECT_EQ(AudioClip::totalBytes(), before + 130'000'000);
  try {
    AudioClip::FromSamples("more", std::vector<int16_t>(5'000'000), 1, 48000);
    ADD_FAILURE() << "made";
  } catch (const AudioError& e) {
    EXPECT_NE(std::string(e.what()).find("more: the sounds would take more than 128 MB of memory together"),
              std::string::npos)
        << e.what();
  }
  big.reset();
  // An exact match also shows that the refused clip left nothing behind in the total.
  EXPECT_EQ(AudioClip::totalBytes(), before);
  EXPECT_EQ(AudioClip::FromSamples("more", std::vector<int16_t>(5'000'000), 1, 48000)->samples(), 5'000'000u);
}

// Rewrites the checksum of the page at `at` after a test changed it on purpose.
void Reseal(Bytes& b, size_t at) {
  // An Ogg page is a 27-byte header, a table of segment sizes whose count is in byte 26, and then
  // the segments, so its size is 27 plus the count plus the sum of the table.
  size_t size = 27 + b[at + 26];
  for (size_t i = 0; i < b[at + 26]; ++i) size += b[at + 27 + i];
  // The checksum is computed with its own four bytes set to zero, so they must be cleared before
  // the CRC is taken.
  for (size_t i = 22; i < 26; ++i) b[at + i] = 0;
  const uint32_t crc = test::OggCrc(Bytes(b.begin() + long(at), b.begin() + long(at + size)));
  for (size_t i = 0; i < 4; ++i) b[at + 22 + i] = uint8_t(crc >> (8 * i));
}

TEST(AudioClipOgg, DamagedAndCutOffStreamsGiveClearErrorsBeforeTheDecoderSeesThem) {
  const Bytes good = test::SilentOgg(1, 8000, 9, 1000);
  Bytes flippedAudio = good;
  // The last byte belongs to the last page, number 2 counting from zero; its checksum is left as
  // it was, so the mismatch is what gets reported.
  flippedAudio.at(flippedAudio.size() - 1) ^= 0x40;
  Bytes notStart = good;
  notStart[5] = 0;  // the first page no longer begins the stream; its checksum is right
  Reseal(notStart, 0);
  Bytes trailing = good;
  trailing.insert(trailing.end(), {'j', 'u', 'n', 'k'});
  // The cut points matter: 58 bytes is exactly the first page, so the pages are whole but the
  // stream lacks its other headers. At 70 bytes the cut falls 12 bytes into the second page's
  // 27-byte header.
  const struct {
    const char* what;
    Bytes bytes;
    const char* message;
  } cases[] = {
      {"a damaged byte", flippedAudio, "checksum mismatch in page 2"},
      {"cut inside a page", Bytes(good.begin(), good.end() - 3), "truncated (inside Ogg page 2)"},
      {"cut inside a page header", Bytes(good.begin(), good.begin() + 70), "truncated"},
      {"junk after the last page", trailing, "no Ogg page at byte"},
      {"a stream that does not start", notStart, "cannot read Ogg Vorbis"},
      {"only the first page", Bytes(good.begin(), good.begin() + 58), "cannot read Ogg Vorbis"},
      {"empty", {}, "empty Ogg file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      AudioClip::DecodeOgg(c.bytes, "sounds/bad.ogg");
      ADD_FAILURE() << "decoded";
    } catch (const AudioError& e) {
      EXPECT_NE(std::string(e.what()).find(std::string("sounds/bad.ogg: ")), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(AudioClipFile, LoadFileTellsFormatsApartByContentAndNamesTheClipAfterTheFile) {
  // The process id keeps test processes running at the same time out of each other's folder.
  const auto dir = std::filesystem::temp_directory_path() / ("tl-audio-clip-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto write = [&](const char* name, const Bytes& b) {
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the returned path is loaded.
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    return dir / name;
  };
  // Extensions lie; the content decides.
  auto wav = AudioClip::LoadFile(write("crash.ogg", test::Wav({.pcm = test::Pcm16({1, 2})})));
  EXPECT_EQ(wav->name(), "crash");
  EXPECT_EQ(wav->samples(), 2u);
  EXPECT_EQ(AudioClip::LoadFile(write("music.wav", test::SilentOgg(2, 22050, 9, 1000)))->frequency(), 22050);
  try {
    AudioClip::LoadFile(write("notes.txt", Bytes{'h', 'i'}));
    ADD_FAILURE();
  } catch (const AudioError& e) {
    EXPECT_NE(std::string(e.what()).find("not a WAV or Ogg Vorbis file"), std::string::npos) << e.what();
  }
  EXPECT_THROW(AudioClip::LoadFile(dir / "missing.wav"), AudioError);
  // What is not a sound file of a sane size is refused at once, naming the file.
  for (const NotAFile& n : NotFiles()) {
    SCOPED_TRACE(n.name);
    const auto file = dir / "odd.wav";
    // Every round reuses the same path, and what the last one left there may not be a plain file,
    // hence remove_all.
    std::filesystem::remove_all(file);
    n.make(file, std::size_t{128} << 20);  // the loader's limit
    try {
      AudioClip::LoadFile(file);
      ADD_FAILURE();
    } catch (const AudioError& e) {
      EXPECT_NE(std::string(e.what()).find(file.string() + ": cannot open the file: "), std::string::npos)
          << e.what();
      EXPECT_NE(std::string(e.what()).find(n.says), std::string::npos) << e.what();
    }
  }
  std::filesystem::remove_all(dir);
}

TEST(AudioClipCode, ToneAndSamplesCheckTheirShape) {
  auto tone = AudioClip::Tone(440, 0.5f, 8000, 1.0f);
  EXPECT_EQ(tone->samples(), 4000u);
  EXPECT_EQ(tone->channels(), 1);
  // At full volume the tone should come close to 32767; a peak at or below 32000 would mean the
  // volume was scaled wrongly.
  int16_t peak = 0;
  for (int16_t s : tone->data()) peak = std::max<int16_t>(peak, s);
  EXPECT_GT(peak, 32000);
  // Three samples can't fill whole stereo frames. In the last check they do form one whole frame
  // of three channels, so the channel count itself is refused; samples given in code aren't mixed
  // down as Ogg surround is.
  EXPECT_THROW(AudioClip::FromSamples("odd", {1, 2, 3}, 2, 8000), AudioError);
  EXPECT_THROW(AudioClip::FromSamples("rate", {1}, 1, 0), AudioError);
  EXPECT_THROW(AudioClip::FromSamples("surround", {1, 2, 3}, 3, 8000), AudioError);
}

}  // namespace
}  // namespace tl::test
