#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: optimised, and
# under AddressSanitizer + UndefinedBehaviorSanitizer. Pass a preset name to run one.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
presets=("${@:-release asan}")
for preset in ${presets[@]}; do
  echo "== $preset =="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)"
  ctest --preset "$preset"
done
