#!/usr/bin/env bash
# Twenty levels from a fresh start, five times: the autoplay bot plays each run headless
# (rewards, garage and scene loads included). Prints each run's figures and the medians,
# and with --save writes them to bench/results/autoplay-20-levels.txt.
# Needs a release build: cmake --preset release && cmake --build --preset release
set -euo pipefail
cd "$(dirname "$0")/../.."
bin=build/release/app/turbolanes
runs=5
save=0
[ "${1:-}" = "--save" ] && save=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

field() { grep -o "\"$1\": [-0-9.]*" "$2" | head -1 | awk '{print $2}'; }
median() { sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

out="$work/figures.txt"
{
  echo "$(date -u +%FT%TZ) autoplay, 20 levels from a fresh start, --ads decline, seed 1, release preset, $runs runs"
  echo "commit $(git rev-parse --short HEAD), load average $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
  for i in $(seq 1 $runs); do
    "$bin" --headless --quiet --autoplay --levels 20 --data-dir "$work/data$i" \
      --report-file "$work/r$i.json" > "$work/out$i.txt"
    printf 'run %d: %sx real time (%sx of CPU time), %s s wall, %s s simulated, peak RSS %s MB, %s us per car-second in races\n' "$i" \
      "$(field real_time_factor "$work/r$i.json")" "$(field cpu_real_time_factor "$work/r$i.json")" "$(field wall_seconds "$work/r$i.json")" \
      "$(field simulated_seconds "$work/r$i.json")" "$(field peak_rss_mb "$work/r$i.json")" \
      "$(field us_per_car_second "$work/r$i.json")"
  done
  for f in real_time_factor cpu_real_time_factor wall_seconds peak_rss_mb us_per_car_second; do
    printf 'median %s: %s\n' "$f" "$(for i in $(seq 1 $runs); do field "$f" "$work/r$i.json"; done | median)"
  done
  echo "places (run 1):"
  grep '^level' "$work/out1.txt"
  tail -1 "$work/out1.txt"
} | tee "$out"
if [ "$save" = 1 ]; then cp "$out" bench/results/autoplay-20-levels.txt; fi
