// Loading a gameplay scene up to a race ready to start: reading the scene file, the level
// manager's scene start with the build of the chosen track (path, road, features, scenery,
// finish), the player's car body and the first frame. Cold: with every asset and template
// read again (the first scene after start-up); warm: with the content cache of earlier loads.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/audio/AudioSource.h"
#include "engine/frame/Engine.h"
#include "engine/log/Log.h"
#include "engine/prefs/Preferences.h"
#include "engine/scenes/Assets.h"
#include "engine/scenes/SceneManager.h"
#include "engine/time/Random.h"
#include "game/GameTypes.h"
#include "game/core/GameConstants.h"

namespace tl {
namespace {

const char* const kScenes[] = {"GamePlaySea", "GamePlayMetaVerse", "DesertGamePlay", "GamePlayCloudy"};

void Fresh() {
  Log::SetEcho(false);
  Engine::Reset();
  RegisterGameTypes();
  Audio::UseSilent();
  Preferences::OpenInMemory();
  Random::Seed(1);
}

void LoadRace(const char* scene, int track) {
  GameConstants::selectedLevel = track;
  if (!SceneManager::LoadSceneNow(scene)) std::abort();
  Engine::Tick(1.0 / 60);  // scene start: the track is built and the player's car placed
}

// Args: scene index, track number, cold (1) or warm (0).
void BM_GameplaySceneLoad(benchmark::State& state) {
  const char* scene = kScenes[state.range(0)];
  const int track = int(state.range(1));
  const bool cold = state.range(2) != 0;
  Fresh();
  LoadRace(scene, track);  // warms the cache for the warm case
  for (auto _ : state) {
    state.PauseTiming();
    if (cold) Fresh();
    state.ResumeTiming();
    LoadRace(scene, track);
  }
  state.SetLabel(std::string(scene) + " track " + std::to_string(track) + (cold ? " cold" : " warm"));
}

void Args(benchmark::internal::Benchmark* b) {
  for (int s = 0; s < 4; ++s)
    for (int track : {1, 5})
      for (int cold : {1, 0}) b->Args({s, track, cold});
}

BENCHMARK(BM_GameplaySceneLoad)
    ->Apply(Args)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace tl
BENCHMARK_MAIN();
