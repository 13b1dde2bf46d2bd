/*
 * Drives AudioSource through the engine loop at a fixed step and checks what the game can read
 * back: playing, paused, and the position in seconds. The fixture resets the engine and selects
 * the silent back-end before each test, so positions follow from ticks and not from a sound
 * device. The usual path is to set a clip, call Play, tick some frames and compare time() with the
 * game time passed times the pitch. Later tests bring in scene data, a recording back-end and
 * OpenAL, to check loading, what a voice is told, and that the device leaves the results alone.
 */
#include "engine/audio/AudioSource.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/audio/AudioBackend.h"
#include "engine/frame/Engine.h"
#include "engine/log/Log.h"
#include "engine/objects/GameObject.h"
#include "engine/scenes/Assets.h"
#include "engine/scenes/Reflect.h"
#include "engine/scenes/SceneLoader.h"
#include "engine/time/Time.h"
#include "tests/engine/audio/SoundFiles.h"
#include "tests/support/Json.h"

namespace tl::test {
namespace {

constexpr double kFrame = 1.0 / 60;

// Ticks by hand with a constant step, so no test waits for or depends on the real clock.
void Frames(int n) {
  for (int i = 0; i < n; ++i) Engine::Tick(kFrame);
}

struct AudioSourceTest : ::testing::Test {
  void SetUp() override {
    Log::SetEcho(false);
    Engine::Reset();
    // The time scale is global and the rate test changes it, so it is put back to 1 here.
    Time::SetTimeScale(1);
    RegisterAudioTypes();
    Audio::UseSilent();
    // Added without a clip, so a test decides itself when there is something to play.
    source = GameObject::Create("Speaker")->AddComponent<AudioSource>();
  }
  void TearDown() override {
    Engine::Reset();  // objects left alive at exit would outlive the engine's handle table
    // A test may have installed another back-end; swapping it out here keeps it from serving the
    // next test.
    Audio::UseSilent();
  }
  // Exactly one second long, so a position in seconds is also the fraction of the clip played.
  std::shared_ptr<AudioClip> second = AudioClip::Tone(440, 1.0f, 8000);
  AudioSource* source = nullptr;
};

TEST_F(AudioSourceTest, PlayPauseResumeAndStopKeepThePositionTheyShould) {
  source->clip = second;
  source->Play();
  EXPECT_TRUE(source->isPlaying());
  EXPECT_FLOAT_EQ(source->time(), 0);
  Frames(30);
  EXPECT_NEAR(source->time(), 0.5, 1e-4);

  source->Pause();
  Frames(30);
  EXPECT_FALSE(source->isPlaying());
  EXPECT_TRUE(source->isPaused());
  EXPECT_NEAR(source->time(), 0.5, 1e-4);

  source->UnPause();
  Frames(15);
  EXPECT_TRUE(source->isPlaying());
  EXPECT_NEAR(source->time(), 0.75, 1e-4);
  source->UnPause();  // not paused: no restart, no jump
  EXPECT_NEAR(source->time(), 0.75, 1e-4);

  source->Play();  // restarts from the start
  EXPECT_FLOAT_EQ(source->time(), 0);
  // Moves to 0.1 s first, so the zero after Stop shows a rewind and not a position that never
  // moved.
  Frames(6);
  source->Stop();
  EXPECT_FALSE(source->isPlaying());
  EXPECT_FLOAT_EQ(source->time(), 0);
  source->UnPause();  // a stopped source does not resume
  Frames(1);
  EXPECT_FALSE(source->isPlaying());
}

TEST_F(AudioSourceTest, PitchAndTimeScaleSetTheRateAndTheEndStopsOrWraps) {
  // The expected time is frames / 60 × pitch × timeScale, then wrapped or ended at 1 s. For
  // example 66 frames give 1.1 s: without loop the source stops at 0, with loop it stands at 0.1.
  // Pitch 150 covers 2.5 s in a single frame, so the wrap has to remove two whole lengths to reach
  // 0.5.
  const struct {
    const char* what;
    float pitch, timeScale;
    bool loop;
    int frames;
    bool playing;
    double time;
  } cases[] = {
      {"pitch 2 runs twice as fast", 2, 1, false, 15, true, 0.5},
      {"pitch 0 holds", 0, 1, false, 30, true, 0},
      {"negative pitch holds", -1, 1, false, 30, true, 0},
      {"time scale 0.5 halves", 1, 0.5f, false, 30, true, 0.25},
      {"time scale 0 holds", 1, 0, false, 30, true, 0},
      {"the end stops and rewinds", 1, 1, false, 66, false, 0},
      {"a loop wraps", 1, 1, true, 66, true, 0.1},
      {"a fast loop wraps more than once in a frame", 150, 1, true, 1, true, 0.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    source->clip = second;
    source->pitch = c.pitch;
    source->loop = c.loop;
    Time::SetTimeScale(c.timeScale);
    source->Play();
    Frames(c.frames);
    EXPECT_EQ(source->isPlaying(), c.playing);
    EXPECT_NEAR(source->time(), c.time, 1e-3);
    // One source serves all the cases, so each has to leave it stopped for the next.
    source->Stop();
  }
}

// The finish clip: a fanfare, then panel music that loops on its own.
TEST_F(AudioSourceTest, ALoopComesBackToItsClipsLoopStartSoAnIntroPlaysOnce) {
  // 100 samples at 100 Hz last 1 s, and loop start 40 is 0.4 s in. The part that repeats is
  // therefore 0.6 s long, and the 1.2 s ticked below are exactly two rounds of it, which land on
  // the same 0.5.
  source->clip = AudioClip::FromSamples("finish", std::vector<int16_t>(100, 0), 1, 100, 40);
  source->loop = true;
  source->Play();
  Frames(66);  // 1.1 s: past the end once
  EXPECT_NEAR(source->time(), 0.4 + 0.1, 1e-3);
  Frames(72);  // 1.2 s more: past the end twice more, never back into the intro
  EXPECT_NEAR(source->time(), 0.5, 1e-3);
  source->loop = false;
  // From 0.5 s, 40 frames add about 0.67 s, enough to cross the end once loop is off.
  Frames(40);
  EXPECT_FALSE(source->isPlaying());  // not looping, it ends at the end
}

TEST_F(AudioSourceTest, ChangingTheClipStopsPlayingAndPausedSources) {
  auto first = AudioClip::Tone(220, 1.0f, 8000);
  source->clip = first;
  source->Play();
  Frames(12);
  source->clip = second;
  EXPECT_FALSE(source->isPlaying());
  EXPECT_FLOAT_EQ(source->time(), 0);
  // Ticks once with the other clip in place before going back to the first.
  Frames(1);
  source->clip = first;  // back to the old clip: it stays stopped
  EXPECT_FALSE(source->isPlaying());

  source->Play();
  Frames(12);
  source->Pause();
  source->clip = second;
  // The clip change has dropped the pause as well, so there is nothing left to resume until Play
  // is called.
  source->UnPause();
  EXPECT_FALSE(source->isPlaying());
  source->Play();
  Frames(6);
  EXPECT_TRUE(source->isPlaying());
  EXPECT_EQ(source->clip, second);
  EXPECT_NEAR(source->time(), 0.1, 1e-4);

  source->clip = nullptr;
  source->Play();  // nothing to play
  EXPECT_FALSE(source->isPlaying());
}

// Calls Play from Update on a chosen frame.
struct PlayInUpdate : Component {
  Ref<AudioSource> target;
  long long onFrame = 0;
  void Update() override {
    // Compares for equality, so Play is called on one frame only and the position is not restarted
    // on later ones.
    if (Time::frameCount() == onFrame) target->Play();
  }
};

TEST_F(AudioSourceTest, ASoundStartedDuringAFrameAdvancesFromTheNextOne) {
  source->clip = second;
  auto* starter = source->gameObject().AddComponent<PlayInUpdate>();
  starter->target = source;
  // Two frames ahead, so Play falls within the second of the two ticks below. That tick must not
  // count towards the position, and the third adds one full frame.
  starter->onFrame = Time::frameCount() + 2;
  Frames(2);
  EXPECT_TRUE(source->isPlaying());
  EXPECT_FLOAT_EQ(source->time(), 0);
  Frames(1);
  EXPECT_NEAR(source->time(), kFrame, 1e-5);
}

TEST_F(AudioSourceTest, EnablingPlaysOnAwakeDisablingStopsAndInactiveSourcesRefuseToPlay) {
  GameObject* go = GameObject::Create("Engine");
  // Inactive before the component is added, so the clip and loop are set by the time the source is
  // first enabled.
  go->SetActive(false);
  auto* engineSound = go->AddComponent<AudioSource>();
  engineSound->clip = second;
  engineSound->loop = true;
  engineSound->Play();
  EXPECT_FALSE(engineSound->isPlaying());
  int refusals = 0;
  // Each matching log line adds 1; the refused Play must be reported once.
  for (const auto& l : Log::Recent()) refusals += l.text.find("Play ignored") != std::string::npos;
  EXPECT_EQ(refusals, 1);

  go->SetActive(true);  // playOnAwake
  EXPECT_TRUE(engineSound->isPlaying());
  // Gets to 0.5 s, so the zero read after reactivation proves a restart.
  Frames(30);
  go->SetActive(false);
  EXPECT_FALSE(engineSound->isPlaying());
  Frames(5);
  go->SetActive(true);
  EXPECT_FLOAT_EQ(engineSound->time(), 0);  // from the start again
  // Disables the component alone while its object stays active; that must stop the sound too.
  engineSound->SetEnabled(false);
  EXPECT_FALSE(engineSound->isPlaying());
}

TEST_F(AudioSourceTest, ACopyTakesTheSettingsButNotThePlayback) {
  source->clip = second;
  source->pitch = 1.5f;
  source->volume = 0.25f;
  source->loop = true;
  // With playOnAwake on, the copy could start by itself and hide whether playback was copied.
  source->playOnAwake = false;
  source->Play();
  Frames(10);
  GameObject* copy = Instantiate(source->gameObject());
  auto* c = copy->GetComponent<AudioSource>();
  EXPECT_EQ(c->clip, second);
  EXPECT_FLOAT_EQ(c->pitch, 1.5f);
  EXPECT_FLOAT_EQ(c->volume, 0.25f);
  EXPECT_TRUE(c->loop);
  EXPECT_FALSE(c->isPlaying());
  Frames(1);
  EXPECT_FLOAT_EQ(c->time(), 0);
  EXPECT_TRUE(source->isPlaying());
}

TEST_F(AudioSourceTest, SceneDataSetsTheFieldsAndLoadsTheClipByContentPath) {
  // The process id keeps test processes that run at the same time out of each other's directory.
  const auto root =
      std::filesystem::temp_directory_path() / ("tl-audio-content-" + std::to_string(::getpid()));
  std::filesystem::create_directories(root / "sounds");
  // 50 mono samples at 100 Hz make the 0.5 s length expected below.
  const test::Bytes wav = test::Wav({.rate = 100, .pcm = test::Pcm16(std::vector<int16_t>(50, 9))});
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // the loader opens it.
  std::ofstream(root / "sounds/horn.wav", std::ios::binary)
      .write(reinterpret_cast<const char*>(wav.data()), std::streamsize(wav.size()));
  const auto oldRoot = Assets::Root();
  Assets::SetRoot(root);

  auto objects =
      SceneLoader::Spawn(tl::test::ParseJson(R"([{"name": "Horn", "components": [{"type": "AudioSource",
      "clip": "sounds/horn.wav", "pitch": 0.5, "volume": 0.8, "loop": true, "playOnAwake": true}]}])"),
                         "test");
  auto* horn = objects.at(0)->GetComponent<AudioSource>();
  ASSERT_TRUE(horn->clip);
  EXPECT_FLOAT_EQ(horn->clip->length(), 0.5f);
  EXPECT_EQ(Assets::PathOf(horn->clip.get()), "sounds/horn.wav");
  EXPECT_FLOAT_EQ(horn->pitch, 0.5f);
  EXPECT_FLOAT_EQ(horn->volume, 0.8f);
  EXPECT_TRUE(horn->isPlaying());

  try {
    SceneLoader::Spawn(
        tl::test::ParseJson(R"([{"components": [{"type": "AudioSource", "clip": "sounds/none.wav"}]}])"),
        "test");
    // Reached only if the missing file raised no error. The message must name both the file and
    // the field that asked for it.
    ADD_FAILURE();
  } catch (const LoadError& e) {
    EXPECT_NE(std::string(e.what()).find("sounds/none.wav"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("/clip"), std::string::npos) << e.what();
  }
  Assets::SetRoot(oldRoot);
  std::filesystem::remove_all(root);
}

// Runs one script of calls and returns what the game saw after each step.
std::vector<std::pair<bool, float>> RunScript(AudioSource& s, const std::shared_ptr<AudioClip>& clip) {
  // With a one-second clip and a starting pitch of 1 the steps read about 0.33, 0.5, 0.5 while
  // paused, 0.98 after the jump to 0.9, and then stopped at 0. The script leaves the pitch at 0.5.
  std::vector<std::pair<bool, float>> seen;
  auto look = [&] { seen.emplace_back(s.isPlaying(), s.time()); };
  s.clip = clip;
  s.Play();
  Frames(20), look();
  s.pitch = 0.5f;
  Frames(20), look();
  s.Pause();
  Frames(10), look();
  s.UnPause();
  s.SetTime(0.9f);
  Frames(10), look();  // near the end at pitch 0.5
  Frames(30), look();  // past it: stopped
  return seen;
}

// What the engine told a back-end, as "key:playing@time" per sync.
struct RecordingVoices final : AudioBackend {
  // The list belongs to the test, because the back-end itself is handed over to the engine and the
  // test still has to read the entries.
  std::vector<std::string>& synced;
  explicit RecordingVoices(std::vector<std::string>& s) : synced(s) {}
  void Sync(uint64_t, const VoiceState& v) override {
    // Two decimals keep the text stable for exact comparison; the key is not recorded.
    synced.push_back(fmt::format("{}@{:.2f}", v.playing ? "playing" : "held", v.time));
  }
  void Release(uint64_t) override {}
  void ReleaseAll() override {}
  std::optional<VoiceProbe> Probe(uint64_t) const override { return std::nullopt; }
};

TEST_F(AudioSourceTest, WhileTheAppIsPausedEverySoundHoldsAndResumesWhereItWas) {
  std::vector<std::string> synced;
  UseAudioBackend(std::make_unique<RecordingVoices>(synced));
  source->clip = second;
  source->loop = true;
  source->Play();
  Frames(30);
  EXPECT_NEAR(source->time(), 0.5, 1e-4);
  // Drops the entries from normal playback, so what follows comes from the pause alone.
  synced.clear();

  Engine::ApplicationPause(true);
  EXPECT_EQ(synced, std::vector<std::string>{"held@0.50"}) << "the voice pauses at once";
  Frames(120);
  EXPECT_TRUE(source->isPlaying()) << "the game's state is unchanged";
  EXPECT_NEAR(source->time(), 0.5, 1e-4);
  // The 120 frames ticked during the pause sent nothing more to the back-end.
  EXPECT_EQ(synced.size(), 1u);

  Engine::ApplicationPause(false);
  Frames(1);
  // 0.5 s plus one frame is 0.5167, written as 0.52.
  EXPECT_EQ(synced.back(), "playing@0.52");
  EXPECT_NEAR(source->time(), 0.5 + kFrame, 1e-4);
}

TEST_F(AudioSourceTest, OpenALBackEndChangesNothingTheGameSees) {
  // The reference run, made while the silent back-end from SetUp is still in use.
  const auto silent = RunScript(*source, second);
  // With ALSOFT_DRIVERS=null this plays through OpenAL's null device; without any device
  // it falls back to silent after one log line. The game must not see a difference.
  const bool real = Audio::UseOpenAL();
  EXPECT_EQ(Audio::usingOpenAL(), real);
  if (const char* d = std::getenv("ALSOFT_DRIVERS"); d && std::string(d) == "null") {
    EXPECT_TRUE(real);
  }
  if (!real) {
    int lines = 0;
    for (const auto& l : Log::Recent()) lines += l.text.find("no sound device") != std::string::npos;
    EXPECT_EQ(lines, 1);
  }
  source->pitch = 1;
  AudioSource* other = GameObject::Create("Other")->AddComponent<AudioSource>();
  // The floats are compared exactly, so positions must come from the engine's own clock and not be
  // read back from the device.
  EXPECT_EQ(RunScript(*other, second), silent);
  Engine::Reset();  // frees every voice while OpenAL is in use
  // The engine must still tick after its voices are gone.
  Frames(2);
}

}  // namespace
}  // namespace tl::test
