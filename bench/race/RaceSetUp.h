#pragma once
// The benchmarks' race on the test track: the track loaded with a seeded draw of five
// opponents, extra opponents up to a field size, the race started with the screen held.
namespace tl {

/// Loads the test track and waits until the game has set the start screen up.
void LoadTestTrack();
/// Loads the test track, adds opponents up to `cars`, starts the race with the screen held
/// and runs `settleFrames` 60 Hz frames (the field spreads out in the first second).
void SetUpRace(int cars, int settleFrames = 60);

}  // namespace tl
