// A scene file: built, woken and run for a few frames, so work caps are fuzzed too.
#include "engine/frame/Engine.h"
#include "engine/scenes/Reflect.h"
#include "engine/scenes/SceneLoader.h"
#include "tests/fuzz/FuzzTarget.h"

TL_FUZZ_TARGET(scene) {
  using namespace tl;
  fuzz::SetUpGame();
  const auto file = fuzz::WriteInput("Scene.json", bytes);
  try {
    const BuiltScene built = SceneLoader::BuildScene(file, "fuzz/Scene.json");
    SceneLoader::Activate(built);
    for (int i = 0; i < 3; ++i) Engine::Tick(1.0 / 60);
  } catch (const std::exception&) {
    // A clean error is what bad content should give.
  }
  Engine::Reset();
}
