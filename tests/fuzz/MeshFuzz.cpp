// A mesh file.
#include "engine/frame/Engine.h"
#include "engine/render/Render.h"
#include "engine/scenes/Assets.h"
#include "tests/fuzz/FuzzTarget.h"

TL_FUZZ_TARGET(mesh) {
  using namespace tl;
  fuzz::SetUpGame();
  fuzz::WriteInput("Mesh.json", bytes);
  try {
    Assets::Load<Mesh>("fuzz/Mesh.json");
  } catch (const std::exception&) {
  }
  // Placed after the catch so that it runs whether the load succeeded or threw, before the next
  // input.
  Assets::Clear();
}
