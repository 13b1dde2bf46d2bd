#!/usr/bin/env bash
# Installs everything the build, the game and the tests need on Debian 12.
# Idempotent: packages already present are left alone.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ninja-build
  libbullet-dev libsdl2-dev libepoxy-dev libopenal-dev libglm-dev
  nlohmann-json3-dev libstb-dev libcli11-dev libfmt-dev
  libgtest-dev libgmock-dev libbenchmark-dev libsndfile1-dev
  clang-14 libclang-rt-14-dev
  xvfb xauth mesa-utils libgl1-mesa-dri libegl1 libegl-mesa0
  fonts-comfortaa  # the UI font in content/fonts/ was copied from it
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
