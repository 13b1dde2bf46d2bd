#pragma once
// The race the race-second benchmarks measure, shared by the desktop's Google Benchmark
// program and the browser's page (bench/web/): the test track, a field of opponents, the
// race started with the screen held.
namespace tl {

/// Loads the test track (silent audio, preferences in memory, seed 2) and waits until the
/// game has set the start screen up.
void LoadTestTrack();
/// Loads the test track, places the roster's opponents and adds more up to `cars`, starts
/// the race with the screen held and runs a second so the field has spread out.
void SetUpRace(int cars);
/// The measured second: 60 frames of 1/60 s. Out of line so a profiler can collect it alone
/// (valgrind --tool=callgrind --toggle-collect='*RunOneSecond*').
void RunOneSecond();

}  // namespace tl
