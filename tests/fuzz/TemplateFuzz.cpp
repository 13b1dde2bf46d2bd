// A template file, loaded by content path as scenes and fields load it.
#include "engine/frame/Engine.h"
#include "engine/scenes/Assets.h"
#include "tests/fuzz/FuzzTarget.h"

TL_FUZZ_TARGET(template) {
  using namespace tl;
  fuzz::SetUpGame();
  fuzz::WriteInput("Template.json", bytes);
  try {
    Assets::LoadTemplate("fuzz/Template.json");
  } catch (const std::exception&) {
  }
  Engine::Reset();
}
