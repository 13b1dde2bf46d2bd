#!/usr/bin/env bash
# Builds the web page, the browser's race-second page and the desktop's race-second
# benchmark, then prints the web build's figures (bench/web/figures.mjs).
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/setup.sh web
emcmake cmake --preset web >/dev/null
cmake --build --preset web -j 6
cmake --build build/web-cmake -j 6 --target tl_bench_race_second_web
cmake --preset release >/dev/null
cmake --build --preset release -j 6 --target tl_bench_race_second
node bench/web/figures.mjs "$@"
