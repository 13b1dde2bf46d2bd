#pragma once
// The benchmarks' race on the test track, shared by the desktop's Google Benchmark programs
// and the browser's page (bench/web/): the track loaded with a seeded draw of five opponents,
// extra opponents up to a field size, the race started with the screen held.
namespace tl {

/// Loads the test track (silent audio, preferences in memory, seed 2) and waits until the
/// game has set the start screen up.
void LoadTestTrack();
/// Loads the test track, adds opponents up to `cars`, starts the race with the screen held
/// and runs `settleFrames` 60 Hz frames (the field spreads out in the first second).
void SetUpRace(int cars, int settleFrames = 60);
/// The measured second: 60 frames of 1/60 s. Out of line so a profiler can collect it alone
/// (valgrind --tool=callgrind --toggle-collect='*RunOneSecond*').
void RunOneSecond();

}  // namespace tl
