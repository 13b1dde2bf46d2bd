// A track description, as the track builder reads it when a gameplay scene loads.
#include "game/race/Track.h"
#include "tests/fuzz/FuzzTarget.h"

TL_FUZZ_TARGET(track) {
  using namespace tl;
  fuzz::SetUpGame();
  const auto file = fuzz::WriteInput("track.json", bytes);
  try {
    Track::Load(file.string(), "fuzz/track.json");
  } catch (const std::exception&) {
  }
}
