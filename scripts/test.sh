#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: optimised, and
# under AddressSanitizer + UndefinedBehaviorSanitizer. Pass a preset name to run one;
# `web` builds the WebAssembly page and plays it in chromium (tests/web/browser_test.mjs),
# comparing the bot with the release build's when there is one. Under the sanitizers each
# test program then also runs once as a whole, its cases shuffled (CTest label "whole"), so
# state leaking from one case into another shows.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
presets=("${@:-release asan}")
for preset in ${presets[@]}; do
  echo "== $preset =="
  if [ "$preset" = web ]; then
    bash scripts/setup.sh web
    emcmake cmake --preset web >/dev/null
    cmake --build --preset web -j "$(nproc)"
    node tests/web/browser_test.mjs
    continue
  fi
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)"
  if [ "$preset" = asan ]; then
    ctest --preset "$preset" -LE whole
    start=$SECONDS
    ctest --preset "$preset" -L whole
    echo "== $preset: whole programs, shuffled, in $((SECONDS - start)) s =="
  else
    ctest --preset "$preset"
  fi
done
