#!/usr/bin/env bash
# Installs what is missing, builds the game and runs it: in a window when there is a
# display, otherwise headless (with no arguments the bot plays three levels). Extra
# arguments go to turbolanes (see --help).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target turbolanes
if [ -n "${DISPLAY:-}" ]; then
  exec build/release/app/turbolanes "$@"
elif [ $# -eq 0 ]; then
  # No screen: let the bot play three levels and print a line per level.
  exec build/release/app/turbolanes --headless --autoplay --levels 3 --quiet
else
  exec build/release/app/turbolanes --headless "$@"
fi
