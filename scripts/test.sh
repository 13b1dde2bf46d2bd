#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: optimised, and
# under AddressSanitizer + UndefinedBehaviorSanitizer. Pass a preset name to run one;
# `web` builds the WebAssembly page and plays it in chromium (tests/web/browser_test.mjs),
# comparing the bot with the release build's when there is one.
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
  ctest --preset "$preset"
done
