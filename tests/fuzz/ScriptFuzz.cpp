// A headless script: read and checked, not run.
#include "app/Script.h"
#include "tests/fuzz/FuzzTarget.h"

TL_FUZZ_TARGET(script) {
  using namespace tl;
  fuzz::SetUpGame();
  const auto file = fuzz::WriteInput("script.json", bytes);
  try {
    Script::Load(file);
  } catch (const std::exception&) {
  }
}
