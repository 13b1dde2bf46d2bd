#include "game/core/SoundManager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "engine/frame/Engine.h"
#include "engine/log/Log.h"
#include "engine/objects/GameObject.h"
#include "engine/scenes/Assets.h"
#include "engine/scenes/Reflect.h"
#include "engine/scenes/SceneLoader.h"
#include "engine/scenes/SceneManager.h"
#include "engine/time/Random.h"
#include "engine/time/Time.h"
#include "engine/ui/UI.h"
#include "game/core/MusicDuck.h"
#include "tests/support/Json.h"

namespace tl::test {
namespace {

// Ticks have a fixed length, so play positions follow from frame counts: 30 frames are 0.5 s.
constexpr double kFrame = 1.0 / 60;

void Frames(int n) {
  for (int i = 0; i < n; ++i) Engine::Tick(kFrame);
}

// The sound manager as scenes hold it: its two sources on child objects.
json ManagerObject(const std::string& name) {
  // The name goes into the object and into both source paths, so "Sound2" refers to Sound2/Effects
  // and Sound2/Music, not to the children of another manager.
  return tl::test::ParseJson(R"({"name": ")" + name + R"(", "components": [{"type": "SoundManager",
      "EffectsSource": ")" + name +
                             R"(/Effects", "MusicSource": ")" + name + R"(/Music"}],
    "children": [
      {"name": "Effects", "components": [{"type": "AudioSource", "playOnAwake": false}]},
      {"name": "Music", "components": [{"type": "AudioSource", "playOnAwake": false, "loop": true}]}]})");
}

struct SoundManagerTest : ::testing::Test {
  void SetUp() override {
    Log::SetEcho(false);
    Engine::Reset();
    RegisterSoundManagerType();
    RegisterUiTypes();
    Audio::UseSilent();
    manager =
        SceneLoader::Spawn(json::array({ManagerObject("Sound")}), "test").at(0)->GetComponent<SoundManager>();
  }
  // Objects left alive at exit would outlive the engine's handle table.
  void TearDown() override { Engine::Reset(); }
  AudioSource& effects() { return *manager->EffectsSource; }
  AudioSource& music() { return *manager->MusicSource; }

  // Points at the manager SetUp spawned and goes stale when a test resets the engine or loads a
  // scene. Such a test must assign it again before using effects() or music(), or go through
  // SoundManager::Instance.
  SoundManager* manager = nullptr;
  std::shared_ptr<AudioClip> crash = AudioClip::Tone(200, 1.0f, 8000);
  std::shared_ptr<AudioClip> cheer = AudioClip::Tone(300, 1.0f, 8000);
  std::shared_ptr<AudioClip> race = AudioClip::Tone(400, 2.0f, 8000);
};

TEST_F(SoundManagerTest, ASecondEffectCutsOffTheFirstAndKeepsThePitch) {
  ASSERT_EQ(SoundManager::Instance.get(), manager);
  effects().pitch = 0.7f;
  manager->Play(crash);
  Frames(10);
  manager->Play(cheer);
  EXPECT_EQ(effects().clip, cheer);
  EXPECT_TRUE(effects().isPlaying());
  // Ten frames had moved the first clip on by about 0.17 s, so zero shows that the second one
  // began at its start.
  EXPECT_FLOAT_EQ(effects().time(), 0);
  EXPECT_FLOAT_EQ(effects().pitch, 0.7f);
  EXPECT_FALSE(music().isPlaying());  // effects never touch the music
}

TEST_F(SoundManagerTest, MusicRestartsForTheSameClipAndPausesWhereItWas) {
  manager->PlayMusic(race);
  Frames(30);
  manager->PlayMusic(race);  // the clip that is already playing: from the start again
  EXPECT_TRUE(music().isPlaying());
  EXPECT_FLOAT_EQ(music().time(), 0);

  Frames(30);
  manager->PauseMusic();
  Frames(20);
  EXPECT_FALSE(music().isPlaying());
  manager->ResumeMusic();
  EXPECT_TRUE(music().isPlaying());
  // The 30 frames before the pause count and the 20 paused ones do not: 30 / 60 = 0.5 s.
  EXPECT_NEAR(music().time(), 0.5, 1e-4);
  manager->ResumeMusic();  // while playing: no restart
  EXPECT_NEAR(music().time(), 0.5, 1e-4);
  EXPECT_TRUE(music().loop);  // looping is the scene's setting and stays
}

TEST_F(SoundManagerTest, RandomEffectPicksEveryClipWithinThePitchRangeAndThePitchStays) {
  manager->LowPitchRange = 0.8f;
  manager->HighPitchRange = 1.2f;
  const std::vector<std::shared_ptr<AudioClip>> clips = {crash, cheer, race};
  std::set<AudioClip*> picked;
  // A fixed seed gives the same 60 picks on each run, so the check that all three clips turn up
  // cannot fail by chance now and then.
  Random::Seed(7);
  for (int i = 0; i < 60; ++i) {
    manager->RandomSoundEffect(clips);
    EXPECT_TRUE(effects().isPlaying());
    EXPECT_GE(effects().pitch, 0.8f);
    EXPECT_LE(effects().pitch, 1.2f);
    picked.insert(effects().clip.get());
  }
  EXPECT_EQ(picked.size(), clips.size());  // the last clip is reachable too

  const float pitch = effects().pitch;
  manager->Play(crash);
  EXPECT_FLOAT_EQ(effects().pitch, pitch);

  manager->LowPitchRange = manager->HighPitchRange = 1.3f;  // both ends are included
  manager->RandomSoundEffect({cheer});
  EXPECT_FLOAT_EQ(effects().pitch, 1.3f);
  EXPECT_EQ(effects().clip, cheer);
}

TEST_F(SoundManagerTest, AnEmptyClipListLeavesTheEffectAloneAndSaysSo) {
  manager->Play(crash);
  // A marker value: had the call drawn a random pitch before noticing the empty list, this would
  // most likely have changed.
  effects().pitch = 0.9f;
  manager->RandomSoundEffect({});
  EXPECT_EQ(effects().clip, crash);
  EXPECT_TRUE(effects().isPlaying());
  EXPECT_FLOAT_EQ(effects().pitch, 0.9f);
  ASSERT_FALSE(Log::Recent().empty());
  EXPECT_NE(Log::Recent().back().text.find("RandomSoundEffect"), std::string::npos);
}

// Scene data reaches the randomised effect through a call whose argument holds a SoundClips list.
TEST_F(SoundManagerTest, ABoundCallPlaysFromItsClipListAndAHolderWithoutOneIsReported) {
  const auto root = std::filesystem::temp_directory_path() / ("tl-sound-clips-" + std::to_string(::getpid()));
  std::filesystem::create_directories(root / "sounds");
  // The length is passed because the bytes contain zeros; a string made from the literal alone
  // would end at the first of them.
  std::ofstream(root / "sounds" / "tick.wav", std::ios::binary) << std::string(
      "RIFF\x2a\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x22\x56\0\0\x44\xac\0\0\x02\0\x10\0"
      "data\x06\0\0\0\x01\0\x02\0\x03\0",
      50);
  const auto oldRoot = Assets::Root();
  Assets::SetRoot(root);
  Engine::Reset();  // one scene with the manager, so the calls resolve its path
  json scene = tl::test::ParseJson(R"([
      {"name": "Ticks", "components": [{"type": "SoundClips", "clips": ["sounds/tick.wav"]}]},
      {"name": "Plain"},
      {"name": "Button", "components": [{"type": "Button", "onClick": [
        {"target": "Sound", "component": "SoundManager", "op": "RandomSoundEffect", "arg": "Ticks"},
        {"target": "Sound", "component": "SoundManager", "op": "RandomSoundEffect", "arg": "Plain"}]}]}])");
  // Added last, so it is entry 3 of the spawned objects, after Ticks, Plain and Button. The
  // button's calls therefore name a target that comes later in the list.
  scene.push_back(ManagerObject("Sound"));
  auto spawned = SceneLoader::Spawn(scene, "test");
  manager = spawned.at(3)->GetComponent<SoundManager>();
  // The folder is gone before the button is pressed, so the clip has to be loaded while the scene
  // is spawned, not at the first play.
  Assets::SetRoot(oldRoot);
  std::filesystem::remove_all(root);
  Log::ClearRecent();
  // Runs both bound calls. The "Ticks" one sets the clip, and the "Plain" one only logs, so the
  // clip from the first is still there and the last log line is about the second.
  spawned.at(2)->GetComponent<Button>()->onClick.Invoke();
  ASSERT_TRUE(effects().clip);
  EXPECT_EQ(effects().clip->samples(), 3u);
  EXPECT_GE(effects().pitch, manager->LowPitchRange);
  ASSERT_FALSE(Log::Recent().empty());
  EXPECT_NE(Log::Recent().back().text.find("\"Plain\" holds no SoundClips"), std::string::npos)
      << Log::Recent().back().text;
}

TEST_F(SoundManagerTest, ASceneWithTwoManagersKeepsTheFirstAndDestroysTheOther) {
  auto spawned = SceneLoader::Spawn(json::array({ManagerObject("Sound2")}), "test");
  Ref<GameObject> second = spawned.at(0);
  // The first manager stays registered from the moment the second one appears, although the second
  // is not gone until a frame has run.
  EXPECT_EQ(SoundManager::Instance.get(), manager);
  Frames(1);
  EXPECT_FALSE(second);
  EXPECT_EQ(SoundManager::Instance.get(), manager);
  manager->Play(crash);  // the kept one still plays through its own sources
  EXPECT_TRUE(effects().isPlaying());
}

TEST_F(SoundManagerTest, TheNextSceneRegistersItsOwnManager) {
  const auto root =
      std::filesystem::temp_directory_path() / ("tl-sound-scenes-" + std::to_string(::getpid()));
  std::filesystem::create_directories(root / "scenes");
  for (const char* name : {"First", "Second"})
    std::ofstream(root / "scenes" / (std::string(name) + ".json"))
        << json{{"objects", json::array({ManagerObject("Sound")})}}.dump();
  const auto oldRoot = Assets::Root();
  Assets::SetRoot(root);

  // A Ref is taken before the load because the plain pointer could not tell whether its object
  // still exists.
  Ref<SoundManager> spawned = manager;
  ASSERT_TRUE(SceneManager::LoadSceneNow("First"));
  EXPECT_FALSE(spawned);  // went with the scene it was in
  Ref<SoundManager> first = SoundManager::Instance;
  ASSERT_TRUE(first);
  ASSERT_TRUE(SceneManager::LoadSceneNow("Second"));
  // The manager does not outlive its scene, so Instance has to move on to the one that Second
  // brings.
  EXPECT_FALSE(first);
  ASSERT_TRUE(SoundManager::Instance);
  EXPECT_EQ(SoundManager::Instance->gameObject().sceneId(), GameObject::Find("Sound")->sceneId());
  SoundManager::Instance->PlayMusic(race);
  EXPECT_TRUE(SoundManager::Instance->MusicSource->isPlaying());

  Assets::SetRoot(oldRoot);
  std::filesystem::remove_all(root);
}

TEST_F(SoundManagerTest, BothSourcesOnOneObjectIsReportedAndMissingSourcesThrow) {
  // Removes the fixture's manager, which would otherwise stay the registered one and make this one
  // the surplus copy.
  Engine::Reset();
  SceneLoader::Spawn(tl::test::ParseJson(R"([{"name": "Sound", "components": [
      {"type": "AudioSource"}, {"type": "AudioSource"},
      {"type": "SoundManager", "EffectsSource": "Sound", "MusicSource": "Sound"}]}])"),
                     "test");
  EXPECT_NE(Log::Recent().back().text.find("same audio source"), std::string::npos);

  // Neither source is set on it. No frame runs before the call, so it still exists even though
  // another manager is registered.
  auto* bare = GameObject::Create("Bare")->AddComponent<SoundManager>();
  EXPECT_THROW(bare->Play(crash), MissingReference);  // the callers' guards log it
}

// The music under a panel and under a full-screen ad: it ducks to its share, in a fade that runs on
// real time (the exit panel stops game time), and comes back to the volume the scene gave it.
struct MusicDuckTest : SoundManagerTest {
  void SetUp() override {
    SoundManagerTest::SetUp();
    panel = GameObject::Create("Panel");
    panel->SetActive(false);
    MusicDuck* duck = GameObject::Create("Duck")->AddComponent<MusicDuck>();
    duck->music = &music();
    duck->panels = {Ref<GameObject>(panel)};
    duck->duckedVolume = 0.25f;
    duck->fadeSeconds = 0.5f;
    music().volume = 0.8f;
    Frames(1);  // Start: the scene's volume is the one to come back to
    music().clip = race;
    music().Play();
  }
  GameObject* panel = nullptr;
};

TEST_F(MusicDuckTest, AListedPanelDucksTheMusicInAFadeThatRunsOnRealTime) {
  EXPECT_FLOAT_EQ(music().volume, 0.8f);
  panel->SetActive(true);
  Time::SetTimeScale(0);  // as the exit panel leaves it
  Frames(15);             // a quarter second: half of a whole fade
  EXPECT_NEAR(music().volume, 0.8f * 0.5f, 0.02f);
  Frames(30);
  EXPECT_FLOAT_EQ(music().volume, 0.8f * 0.25f);
  Time::SetTimeScale(1);
  panel->SetActive(false);
  Frames(31);
  EXPECT_FLOAT_EQ(music().volume, 0.8f);
  EXPECT_TRUE(music().isPlaying());
}

TEST_F(MusicDuckTest, AFullScreenAdDucksAtOnceAndTheMusicComesBackUpAfterIt) {
  Engine::ApplicationPause(true);
  EXPECT_FLOAT_EQ(music().volume, 0.8f * 0.25f);
  Frames(60);  // under the ad no game frame moves the music or the fade
  EXPECT_FLOAT_EQ(music().volume, 0.8f * 0.25f);
  Engine::ApplicationPause(false);
  Frames(2);
  EXPECT_GT(music().volume, 0.8f * 0.25f);
  EXPECT_LT(music().volume, 0.8f);
  Frames(30);
  EXPECT_FLOAT_EQ(music().volume, 0.8f);
}

}  // namespace
}  // namespace tl::test
