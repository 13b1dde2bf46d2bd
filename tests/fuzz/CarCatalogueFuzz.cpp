// The car catalogue.
#include "game/core/ScriptableCar.h"
#include "tests/fuzz/FuzzTarget.h"

TL_FUZZ_TARGET(cars) {
  using namespace tl;
  fuzz::SetUpGame();
  const auto file = fuzz::WriteInput("cars.json", bytes);
  // Only exceptions derived from std::exception count as a clean refusal; anything else escapes
  // the target.
  try {
    ScriptableCar::LoadFile(file, "fuzz/cars.json");
  } catch (const std::exception&) {
  }
}
