// A material file.
#include "engine/render/Render.h"
#include "engine/scenes/Assets.h"
#include "tests/fuzz/FuzzTarget.h"

TL_FUZZ_TARGET(material) {
  using namespace tl;
  fuzz::SetUpGame();
  fuzz::WriteInput("Material.json", bytes);
  try {
    Assets::Load<Material>("fuzz/Material.json");
  } catch (const std::exception&) {
  }
  // Every input uses the same asset path, so what was loaded under it is dropped before the next.
  Assets::Clear();
}
