#!/usr/bin/env bash
# Writes screenshots of the windowed game's main screens and camera moments into a folder (default
# build/screenshots), offscreen on Mesa's software OpenGL, and a contact sheet of every screen at
# every screen shape (contact-sheet.png: phones of 9:16, 9:19.5 and 9:21, a 3:4 tablet and an
# 800 x 500 desktop window). Each shot is a scripted run with a fixed frame time, so the same build
# gives the same pictures. JOBS (default 6) runs that many at once.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="$root/build/release/app/turbolanes"
sheet="$root/build/release/tools/contact-sheet"
out="${1:-$root/build/screenshots}"
jobs="${JOBS:-6}"
mkdir -p "$out/shapes"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-offscreen}" ALSOFT_DRIVERS="${ALSOFT_DRIVERS:-null}"

race='{"wait": 3.5}, {"click": "Canvas/SwipeUI/StartButton"}, {"hold": true}'
escape='{"key": "Escape", "down": true}, {"frames": 2}, {"key": "Escape", "down": false}'
crash="$race, {\"wait\": 5}, {\"call\": {\"object\": \"FollowerTarget/Rookie\", \"component\": \"PlayerMove\", \"op\": \"CarCrashed\"}}, {\"wait\": 60}"
level() { echo "{\"set\": {\"pref\": \"Level\", \"value\": $1}}"; }
finish='{"wait": 5}, {"hold": false}, {"call": {"object": "GameManager", "component": "GameManager1", "op": "ShowLevelUI"}}'
foreground='{"pause": true}, {"frames": 2}, {"pause": false}'
nos='{"call": {"object": "GameManager", "component": "GameManager1", "op": "NOS"}}'

# name|frames|steps: every screen of the contact sheet, in its order.
screens=(
  "start|200|$race, {\"wait\": 60}"
  "race|440|$race, {\"wait\": 60}"
  "nos-empty|1158|$race, {\"wait\": 3}, $nos, {\"wait\": 12}, $nos, {\"wait\": 60}"
  "crash|655|$race, {\"wait\": 60}"
  "crash-shot|580|$crash"
  "flight|620|$(level 6), $race, {\"wait\": 60}"
  "tunnel|540|$(level 9), $race, {\"wait\": 60}"
  "desert|600|$(level 12), $race, {\"wait\": 60}"
  "cloudy|470|$(level 19), $race, {\"wait\": 60}"
  "exit|800|$race, {\"wait\": 5}, $escape, {\"wait\": 60}"
  "fail|560|$race, {\"wait\": 4}, {\"call\": {\"object\": \"GameManager\", \"component\": \"GameManager1\", \"op\": \"LevelFail\"}}, {\"wait\": 60}"
  "complete|620|$race, $finish, {\"wait\": 60}"
  "complete-credited|860|$race, $finish, {\"wait\": 60}"
  "prize-box|860|{\"set\": {\"pref\": \"prizeFillPercentage\", \"value\": 80}}, $race, $finish, {\"wait\": 60}"
  "garage|400|{\"wait\": 3.5}, {\"call\": {\"object\": \"Canvas/LevelComplete/PrizeBox\", \"component\": \"LevelPrizeManger\", \"op\": \"StartNextScene\", \"arg\": \"Garage\"}}, {\"wait\": 60}"
  "store|400|{\"wait\": 3.5}, {\"call\": {\"object\": \"GameManager\", \"component\": \"GameManager1\", \"op\": \"SetStorePanel\"}}, {\"wait\": 60}"
  "mrec|400|$race, {\"wait\": 0.5}, {\"call\": {\"object\": \"AdsManager\", \"component\": \"AdsManager\", \"op\": \"ShowMRECsAds\", \"arg\": 3}}, {\"wait\": 60}"
  "interstitial|600|$race, {\"wait\": 5}, {\"call\": {\"object\": \"AdsManager\", \"component\": \"AdsManager\", \"op\": \"ShowInterstitialAds\"}}, {\"wait\": 60}"
  "rewarded|700|$race, {\"wait\": 5}, $escape, {\"frames\": 2}, {\"click\": \"SplashManager/ExitPanel/YesButton\"}, {\"wait\": 60}"
  "app-open|720|{\"wait\": 5}, $foreground, {\"wait\": 3}, $foreground, {\"wait\": 60}"
)
# The camera moments shot at the window's own size only.
extra=(
  "crash-back|660|$crash"
  "opponent-close|790|$race, {\"wait\": 60}"
)
shapes=("9:16|540x960" "9:19.5|540x1170" "9:21|540x1260" "3:4 tablet|768x1024" "800x500 window|800x500")

# One run: name frames WxH file steps.
shot() {
  local name="$1" frames="$2" size="$3" file="$4" steps="$5" key
  key="$(basename "$file" .png)"
  echo "[$steps]" > "$tmp/$key.json"
  "$bin" --quiet --vsync off --frame-time 0.0166667 --data-dir "$tmp/data-$key" --script "$tmp/$key.json" \
    --frames "$frames" --width "${size%x*}" --height "${size#*x}" --screenshot "$file" ||
    echo "screenshots: $name at $size failed" >&2
}
export -f shot
export bin tmp

{
  for s in "${screens[@]}" "${extra[@]}"; do
    IFS='|' read -r name frames steps <<< "$s"
    printf '%s\0%s\0%s\0%s\0%s\0' "$name" "$frames" 540x960 "$out/$name.png" "$steps"
  done
  for s in "${screens[@]}"; do
    IFS='|' read -r name frames steps <<< "$s"
    for shape in "${shapes[@]:1}"; do
      size="${shape#*|}"
      printf '%s\0%s\0%s\0%s\0%s\0' "$name" "$frames" "$size" "$out/shapes/$name-$size.png" "$steps"
    done
  done
} | xargs -0 -n 5 -P "$jobs" bash -c 'shot "$@"' _

# The sheet: a row per screen, a column per shape (the first shape is the window's own size).
manifest="$tmp/manifest.txt"
{
  printf 'screen'
  for shape in "${shapes[@]}"; do printf '\t%s' "${shape%|*}"; done
  printf '\n'
  for s in "${screens[@]}"; do
    IFS='|' read -r name _ _ <<< "$s"
    printf '%s\t%s' "$name" "$out/$name.png"
    for shape in "${shapes[@]:1}"; do printf '\t%s' "$out/shapes/$name-${shape#*|}.png"; done
    printf '\n'
  done
} > "$manifest"
"$sheet" "$out/contact-sheet.png" "$manifest" --height 360 --font "$root/content/fonts/Comfortaa-Bold.ttf"
ls -1 "$out"
