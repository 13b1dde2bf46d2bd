#!/usr/bin/env bash
# Installs what is missing, builds the game and runs it headless: there is no windowed
# front-end yet. Extra arguments go to turbolanes (see --help).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target turbolanes
exec build/release/app/turbolanes --headless "$@"
