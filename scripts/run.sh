#!/usr/bin/env bash
# Installs what is missing, builds the game and runs it: in a window when there is a
# display, otherwise headless, where with no arguments the bot plays three levels. Extra
# arguments go to turbolanes (see --help).
#   bash scripts/run.sh --web [--host 0.0.0.0] [--port 8080]
# builds the web page instead and serves build/web (127.0.0.1:8080 unless told).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = --web ]; then
  shift
  bash scripts/setup.sh web
  emcmake cmake --preset web >/dev/null
  cmake --build --preset web -j "$(( $(nproc) < 6 ? $(nproc) : 6 ))"
  exec node tests/web/serve.mjs build/web "$@"
fi
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target turbolanes
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build/release/app/turbolanes "$@"
fi
if [ $# -eq 0 ]; then
  # Nothing asked for: let the bot play three levels (in a throw-away data folder, not the
  # player's save) and print a line per level.
  exec build/release/app/turbolanes --headless --autoplay --levels 3 --quiet
fi
exec build/release/app/turbolanes --headless "$@"
