// The race second of bench/race/RaceSecondBench.cpp in the browser: the same test-track race
// with six cars, one simulated second (60 frames: game, physics, no drawing) timed fifteen
// times, and a second of the start screen; the medians and the fastest (the least disturbed on
// a shared machine) go to the console as one JSON line and to window.raceSecond. bench/web/figures.mjs runs
// it in chromium beside the desktop's figure.
#include <emscripten.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench/race/RaceSetUp.h"
#include "engine/frame/Engine.h"
#include "engine/scenes/Assets.h"

namespace {

constexpr int kRepetitions = 15;

EM_JS(void, Publish, (const char* json), { window.raceSecond = JSON.parse(UTF8ToString(json)); });

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  using namespace tl;
  Assets::SetRoot("/content");
  std::vector<double> race, start;
  for (int r = 0; r < kRepetitions; ++r) {
    SetUpRace(6);
    double t = emscripten_get_now();
    RunOneSecond();
    race.push_back(emscripten_get_now() - t);
    LoadTestTrack();
    for (int i = 0; i < 120; ++i) Engine::Tick(1.0 / 60);  // the cars settle on the grid
    t = emscripten_get_now();
    RunOneSecond();
    start.push_back(emscripten_get_now() - t);
  }
  Engine::Reset();
  const nlohmann::json result = {
      {"race_second_6_cars_ms", Median(race)},
      {"race_second_6_cars_fastest_ms", *std::min_element(race.begin(), race.end())},
      {"start_screen_second_ms", Median(start)},
      {"start_screen_second_fastest_ms", *std::min_element(start.begin(), start.end())},
      {"repetitions", kRepetitions}};
  std::printf("%s\n", result.dump().c_str());
  Publish(result.dump().c_str());
  return 0;
}
