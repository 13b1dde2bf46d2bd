#!/usr/bin/env bash
# Builds the fuzz targets (preset "fuzz": clang, libFuzzer, ASan+UBSan) and runs each for
# SECONDS (default 60) on a corpus seeded from content/. Inputs that fail are kept in
# build/fuzz/findings/<target>/; copy each to tests/fuzz/regressions/<target>/ once fixed.
# Exits non-zero when any target found something.
#
#   bash scripts/fuzz.sh [SECONDS] [TARGET...]   every target, or only those named (Font, Scene, ...)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${TL_JOBS:-$(nproc)}"

bin=build/fuzz/tests/fuzz
work=build/fuzz/run
declare -A seeds=(
  [Scene]="content/scenes"
  [Template]="content/templates"
  [Mesh]="content/meshes"
  [Material]="content/materials"
  [CarCatalogue]="content/cars.json"
  [Settings]="content/settings.json tests/game/monetisation/ads_headless_run.json"
  [Script]="tests/scenario"
  [PrefStore]="tests/fuzz/seeds/prefs"
  [Audio]="content/sounds tests/fuzz/seeds/audio"
  [Track]="content/tracks"
  [Font]="content/fonts"
  [Replay]="tests/fuzz/seeds/replay"
)
# A font is larger than the other inputs: its seeds would otherwise be cut short.
declare -A maxlen=([Font]=262144)
targets=(Scene Template Mesh Material CarCatalogue Settings Script PrefStore Audio Track Font Replay)
if [ $# -gt 1 ]; then targets=("${@:2}"); fi
for target in "${targets[@]}"; do
  if [ -z "${seeds[$target]+x}" ]; then
    echo "fuzz: no target $target (${!seeds[*]})" >&2
    exit 2
  fi
done
# libFuzzer ends a timed run without the targets' clean-up: their scratch stays in the build tree.
export TMPDIR="$PWD/$work/tmp"
rm -rf "$TMPDIR" && mkdir -p "$TMPDIR"
failed=0
printf '%-14s %12s %s\n' target executions result
for target in "${targets[@]}"; do
  corpus="$work/corpus/$target"
  findings="build/fuzz/findings/$target"
  mkdir -p "$corpus" "$findings"
  for s in ${seeds[$target]}; do
    if [ -d "$s" ]; then find "$s" -maxdepth 1 -type f \( -name '*.json' -o -name '*.wav' -o -name '*.ogg' -o -name '*.ttf' -o -name '*.seed' -o -name '*.tlreplay' \) -exec cp {} "$corpus"/ \;
    elif [ -f "$s" ]; then cp "$s" "$corpus"/; fi
  done
  lower=$(echo "$target" | sed 's/CarCatalogue/cars/; s/PrefStore/prefs/' | tr 'A-Z' 'a-z')
  [ -d "tests/fuzz/regressions/$lower" ] && cp tests/fuzz/regressions/"$lower"/* "$corpus"/ 2>/dev/null || true
  log="$work/$target.log"
  set +e
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp \
    "$bin/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="${maxlen[$target]:-65536}" \
      -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" >"$log" 2>&1
  code=$?
  set -e
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
  if [ $code -eq 0 ]; then
    printf '%-14s %12s %s\n' "$target" "$runs" "clean"
  else
    failed=1
    printf '%-14s %12s %s\n' "$target" "$runs" "FOUND: $(ls "$findings" | head -3 | tr '\n' ' ')(see $log)"
  fi
done
exit $failed
