// Reading a JSON array of n objects, as a scene's objects, a track's features or a damaged
// preference file hold them: ParseJson against the library's callback parser, which the game
// used before and which scans the parent array again after each object closes.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/json/JsonRead.h"

namespace {

using nlohmann::json;

// [{}, {}, ...] or [{"at": 120, "x": -1.5}, ...] (a million of those is 22 MB, within the byte cap)
std::string ArrayOf(long n, bool features) {
  const std::string one = features ? R"({"at": 120, "x": -1.5})" : "{}";
  std::string text = "[";
  text.reserve(size_t(n) * (one.size() + 1) + 2);
  for (long i = 0; i < n; ++i) text += (i ? "," : "") + one;
  return text + "]";
}

void Report(benchmark::State& state, const std::string& text) {
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * long(text.size()));
}

void ParseJsonArray(benchmark::State& state, bool features) {
  const std::string text = ArrayOf(state.range(0), features);
  for (auto _ : state) {
    json doc;
    // Three values to a feature: a million of them is past the game's cap, so the bench lifts it.
    if (tl::ParseJson(text, doc, tl::kMaxJsonDepth, tl::kMaxJsonBytes, 8 * tl::kMaxJsonValues))
      state.SkipWithError("refused");
    benchmark::DoNotOptimize(doc);
  }
  Report(state, text);
}

void CallbackParserArray(benchmark::State& state, bool features) {
  const std::string text = ArrayOf(state.range(0), features);
  for (auto _ : state) {
    json doc = json::parse(text, [](int depth, json::parse_event_t event, json&) {
      const bool opens =
          event == json::parse_event_t::object_start || event == json::parse_event_t::array_start;
      return !(opens && depth + 1 > tl::kMaxJsonDepth);
    });
    benchmark::DoNotOptimize(doc);
  }
  Report(state, text);
}

void ParseJsonEmptyObjects(benchmark::State& s) { ParseJsonArray(s, false); }
void ParseJsonFeatures(benchmark::State& s) { ParseJsonArray(s, true); }
void CallbackParserEmptyObjects(benchmark::State& s) { CallbackParserArray(s, false); }
void CallbackParserFeatures(benchmark::State& s) { CallbackParserArray(s, true); }

BENCHMARK(ParseJsonEmptyObjects)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseJsonFeatures)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
// Quadratic: a million elements would take minutes a run.
BENCHMARK(CallbackParserEmptyObjects)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(CallbackParserFeatures)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
