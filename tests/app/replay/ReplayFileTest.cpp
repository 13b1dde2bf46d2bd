// Replay files: frames read back exactly as they were recorded, and damaged files refused
// with the file and the byte named, except a file cut short inside a chunk (a run that died),
// which plays up to its last whole chunk.
#include "app/replay/ReplayFile.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "app/ScratchFolder.h"

namespace tl::test {
namespace {

constexpr std::string_view kProbe = "channel-probe";  // an event the damage table finds by its text

ReplayFrame Frame(double seconds, InputFrame input = {}, std::vector<ReplayEvent> events = {}) {
  return ReplayFrame{seconds, input, std::move(events)};
}

// A race as the recorder sees one: the load, a START click, a drag with NOS, outside events,
// a held stretch of identical frames longer than a run record, the window's whole-microsecond
// frame times and frame times no microsecond count gives.
std::vector<ReplayFrame> RaceFrames() {
  std::vector<ReplayFrame> frames;
  frames.push_back(Frame(0, {}, {{ReplayChannel::Mark, "load"}}));
  InputFrame in;
  for (int i = 0; i < 40; ++i) frames.push_back(Frame(1.0 / 60, in));
  frames[3].events = {{ReplayChannel::Click, "Canvas/StartButton"}, {ReplayChannel::Answer, "1 0 1"}};
  in.pointerDown = true;
  for (int i = 0; i < 30; ++i) {
    in.pointerPosition = {540 + 3.5f * float(i), 400};
    in.mouseX = i % 2 ? -0.0f : 0.125f * float(i);
    in.keys[size_t(Key::UpArrow)] = i >= 10 && i < 15;
    frames.push_back(Frame(1.0 / 60, in));
  }
  frames.back().events = {{ReplayChannel::Ad, R"({"kind":"shown","placement":"level"})"},
                          {ReplayChannel::Script, R"({"do":"tap","at":[1,2]})"},
                          {ReplayChannel::Mark, std::string(kProbe)}};
  for (int i = 0; i < 300; ++i) frames.push_back(Frame(1.0 / 60, in));  // held at full throttle
  frames.push_back(Frame(1.0 / 60, in, {{ReplayChannel::Pause, "1"}}));
  for (double s : {0.016667, 0.033334, 0.0161, 0.0, 0.0161, 0.25})  // a window's times, down as well
    frames.push_back(Frame(s, in));
  for (double s : {1.0 / 144, 0.1 + 0.2, 1e-300, -0.0, 123456.789, 3e6, std::nan("7"),
                   std::numeric_limits<double>::infinity()})
    frames.push_back(Frame(s, in));
  in = {};
  in.keys[size_t(Key::Escape)] = true;
  frames.push_back(Frame(1.0 / 60, in, {{ReplayChannel::Pause, "0"}, {ReplayChannel::Mark, "end {}"}}));
  return frames;
}

std::string Recorded(const std::vector<ReplayFrame>& frames) {
  ScratchFolder dir("tl-replay-test");
  const auto file = dir.path() / "race.tlreplay";
  {
    ReplayWriter writer(file, {{"scene", "GamePlaySea"}, {"level", 3}});
    for (const ReplayFrame& f : frames) writer.Add(f);
    std::string why;
    EXPECT_TRUE(writer.Finish(&why)) << why;
  }
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The frames compared field by field, frame times bit for bit; the first difference is reported.
void ExpectSameFrames(const std::vector<ReplayFrame>& got, const std::vector<ReplayFrame>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    const ReplayFrame &g = got[i], &w = want[i];
    const bool same =
        std::bit_cast<std::uint64_t>(g.seconds) == std::bit_cast<std::uint64_t>(w.seconds) &&
        g.input.pointerDown == w.input.pointerDown && g.input.pointerPosition == w.input.pointerPosition &&
        std::bit_cast<std::uint32_t>(g.input.mouseX) == std::bit_cast<std::uint32_t>(w.input.mouseX) &&
        g.input.keys == w.input.keys && g.events == w.events;
    ASSERT_TRUE(same) << "frame " << i << ": seconds " << g.seconds << " (recorded " << w.seconds << "), "
                      << g.events.size() << " events (recorded " << w.events.size() << ")";
  }
}

TEST(ReplayFile, FramesReadBackAsTheyWereRecorded) {
  const std::vector<ReplayFrame> frames = RaceFrames();
  const Replay r = ParseReplay(Recorded(frames), "race.tlreplay");
  EXPECT_EQ(r.header.value("scene", ""), "GamePlaySea");
  EXPECT_FALSE(r.cutShortAt);
  ExpectSameFrames(r.frames, frames);
}

TEST(ReplayFile, HeldFramesCostAByteForEachRunOf128) {
  // The same 60 Hz frame for a minute, encoded as one record and then repeats.
  FrameEncoder encoder;
  std::string out;
  const ReplayFrame held = Frame(1.0 / 60);
  for (int i = 0; i < 3600; ++i) encoder.Add(held, out);
  encoder.Flush(out);
  EXPECT_EQ(out.size(), 1 + 8 + (3599 + 127) / 128);
}

std::uint32_t LittleU32(std::string_view bytes, size_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= std::uint32_t(std::uint8_t(bytes[at + i])) << (8 * i);
  return v;
}

// The header's text replaced, with its length and checksum to match.
void ReplaceHeader(std::string& b, std::string_view text) {
  std::string start;
  for (std::uint32_t v : {std::uint32_t(text.size()), Crc32(text)})
    for (int i = 0; i < 4; ++i) start.push_back(char(v >> (8 * i)));
  b.replace(12, 8 + LittleU32(b, 12), start + std::string(text));
}

// Where each chunk of frames begins (the first right after the header).
std::vector<size_t> ChunkStarts(const std::string& bytes) {
  std::vector<size_t> starts;
  for (size_t at = 20 + LittleU32(bytes, 12); at < bytes.size(); at += 8 + LittleU32(bytes, at))
    starts.push_back(at);
  return starts;
}

struct ReplayDamage {
  const char* name;
  // Damages a recording of RaceFrames(); returns the byte the refusal names (or, accepted,
  // where the file is cut short).
  size_t (*damage)(std::string& bytes);
  const char* says;  // nullptr: accepted, up to the last whole chunk
};

const ReplayDamage kDamages[] = {
    {"NotAReplay",
     [](std::string& b) {
       b.replace(0, 8, "TLSAVED1");
       return size_t(0);
     },
     "not a replay"},
    {"Empty",
     [](std::string& b) {
       b.clear();
       return size_t(0);
     },
     "not a replay"},
    {"OtherFormat",
     [](std::string& b) {
       b[8] = 2;
       return size_t(8);
     },
     "replay format 2; this build reads format 1"},
    {"HeaderChecksumWrong",
     [](std::string& b) {
       b[22] ^= 0x20;  // still JSON: only the checksum tells
       return size_t(20);
     },
     "the header is damaged"},
    {"CutShortInsideTheHeader",
     [](std::string& b) {
       b.resize(ChunkStarts(b)[0] - 3);
       return size_t(12);
     },
     "the header is cut short"},
    {"CutShortInsideTheHeaderLength",
     [](std::string& b) {
       b.resize(14);
       return size_t(12);
     },
     "the header is cut short"},
    {"HeaderBuildNotText",
     [](std::string& b) {
       ReplaceHeader(b, R"({"build":7,"scene":"GamePlaySea"})");
       return size_t(20);
     },
     "the header's \"build\" is not text"},
    {"HeaderNestedTooDeep",
     [](std::string& b) {
       ReplaceHeader(b, R"({"kept":)" + std::string(300, '[') + std::string(300, ']') + "}");
       return size_t(20);
     },
     "nested"},
    {"HeaderOnly",
     [](std::string& b) {
       b.resize(ChunkStarts(b)[0]);
       return b.size();
     },
     "no frames"},
    {"ChunkChecksumWrong",
     [](std::string& b) {
       const size_t chunk = ChunkStarts(b)[1];
       b[chunk + 8 + 2] ^= 0x01;
       return chunk;
     },
     "a chunk of frames is damaged"},
    {"UnknownEventChannel",
     [](std::string& b) {
       // The probe's record: channel, length (one byte), text; the chunk's checksum made to match.
       const size_t channel = b.find(kProbe) - 2;
       b[channel] = 7;
       size_t chunk = 0;
       for (size_t start : ChunkStarts(b))
         if (start < channel) chunk = start;
       const std::uint32_t crc = Crc32(std::string_view(b).substr(chunk + 8, LittleU32(b, chunk)));
       for (int i = 0; i < 4; ++i) b[chunk + 4 + i] = char(crc >> (8 * i));
       return channel;
     },
     "unknown event kind 7"},
    {"CutShortInsideAChunk",
     [](std::string& b) {
       const size_t second = ChunkStarts(b)[1];
       b.resize(second + 8 + LittleU32(b, second) / 2);
       return second;
     },
     nullptr},
    {"CutShortInsideAChunksFraming",
     [](std::string& b) {
       const size_t second = ChunkStarts(b)[1];
       b.resize(second + 5);
       return second;
     },
     nullptr},
};

struct ReplayDamageTest : ::testing::TestWithParam<ReplayDamage> {};

TEST_P(ReplayDamageTest, IsRefusedNamingTheFileAndTheByteOrPlaysToTheLastWholeChunk) {
  const std::vector<ReplayFrame> frames = RaceFrames();
  std::string bytes = Recorded(frames);
  const size_t at = GetParam().damage(bytes);
  if (!GetParam().says) {
    const Replay r = ParseReplay(bytes, "race.tlreplay");
    EXPECT_EQ(r.cutShortAt, at);
    // A chunk holds a second of 60 frames: the first one remains.
    ExpectSameFrames(r.frames, std::vector<ReplayFrame>(frames.begin(), frames.begin() + 60));
    return;
  }
  try {
    ParseReplay(bytes, "race.tlreplay");
    FAIL() << "read without complaint";
  } catch (const ReplayError& e) {
    EXPECT_THAT(e.what(), ::testing::StartsWith(fmt::format("replay race.tlreplay at byte {}: ", at)));
    EXPECT_THAT(e.what(), ::testing::HasSubstr(GetParam().says));
  }
}

INSTANTIATE_TEST_SUITE_P(Damaged, ReplayDamageTest, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tl::test
