#!/usr/bin/env bash
# Writes screenshots of the windowed game's main screens and camera moments into a folder (default
# build/screenshots), offscreen on Mesa's software OpenGL. Each shot is a scripted run
# with a fixed frame time, so the same build gives the same pictures.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="$root/build/release/app/turbolanes"
out="${1:-$root/build/screenshots}"
mkdir -p "$out"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-offscreen}" ALSOFT_DRIVERS="${ALSOFT_DRIVERS:-null}"

race='{"wait": 3.5}, {"click": "Canvas/SwipeUI/StartButton"}, {"hold": true}'
shot() {  # name frames script-steps
  echo "[$2]" > "$tmp/$1.json"
  "$bin" --quiet --vsync off --frame-time 0.0166667 --data-dir "$tmp/data-$1" --script "$tmp/$1.json" \
    --frames "$3" --screenshot "$out/$1.png"
}
shot start "$race, {\"wait\": 60}" 200 &
shot race "$race, {\"wait\": 60}" 440 &
shot crash "$race, {\"wait\": 60}" 655 &
shot exit "$race, {\"wait\": 5}, {\"key\": \"Escape\", \"down\": true}, {\"frames\": 2}, {\"key\": \"Escape\", \"down\": false}, {\"wait\": 60}" 800 &
shot interstitial "$race, {\"wait\": 5}, {\"call\": {\"object\": \"AdsManager\", \"component\": \"AdsManager\", \"op\": \"ShowInterstitialAds\"}}, {\"wait\": 60}" 600 &
shot rewarded "$race, {\"wait\": 5}, {\"key\": \"Escape\", \"down\": true}, {\"frames\": 2}, {\"key\": \"Escape\", \"down\": false}, {\"frames\": 2}, {\"click\": \"SplashManager/ExitPanel/YesButton\"}, {\"wait\": 60}" 700 &
shot complete "$race, {\"wait\": 72}, {\"hold\": false}, {\"wait\": 60}" 5000 &
# The cameras round the player's car: a crash (the crash shot watching the car coast on, then the
# race shot cut back behind the car put back), the first flight of level 6 from a set-piece
# camera, and opponents passing close to the lens after the crash of level 1's race.
crash="$race, {\"wait\": 5}, {\"call\": {\"object\": \"FollowerTarget/Rookie\", \"component\": \"PlayerMove\", \"op\": \"CarCrashed\"}}, {\"wait\": 60}"
shot crash-shot "$crash" 580 &
shot crash-back "$crash" 660 &
shot flight "{\"set\": {\"pref\": \"Level\", \"value\": 6}}, $race, {\"wait\": 60}" 620 &
shot opponent-close "$race, {\"wait\": 60}" 790 &
wait
ls -1 "$out"
