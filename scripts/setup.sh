#!/usr/bin/env bash
# Installs everything the build, the game and the tests need on Debian 12.
# Idempotent: packages already present are left alone.
#
#   bash scripts/setup.sh        the desktop build and its tests
#   bash scripts/setup.sh web    that, plus the WebAssembly build and its browser test:
#                                emscripten, Debian's chromium, Bullet's, libsndfile's and
#                                FreeType's Debian sources (under build/deps/) and puppeteer-core
#                                from tests/web/package-lock.json
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-desktop}
case "$mode" in
  desktop | web) ;;
  *)
    echo "setup: unknown mode '$mode' (desktop or web)" >&2
    exit 2
    ;;
esac

packages=(
  build-essential cmake pkg-config ninja-build
  libbullet-dev libsdl2-dev libepoxy-dev libopenal-dev libglm-dev
  nlohmann-json3-dev libstb-dev libcli11-dev libfmt-dev
  libgtest-dev libgmock-dev libbenchmark-dev libsndfile1-dev
  libfreetype-dev  # the UI font's outlines (fonts come from the content folder, which players can change)
  clang-14 libclang-rt-14-dev
  xvfb xauth mesa-utils libgl1-mesa-dri libegl1 libegl-mesa0
  fonts-comfortaa  # the UI font in content/fonts/ was copied from it
)
if [ "$mode" = web ]; then
  # emscripten's optimiser needs acorn (node-acorn); dpkg-dev unpacks source packages.
  packages+=(emscripten node-acorn chromium dpkg-dev nodejs npm)
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# The machine may bring its own node and npm; Debian's are only needed when it has none.
if [ "$mode" = web ] && command -v node >/dev/null && command -v npm >/dev/null; then
  kept=()
  for p in "${missing[@]}"; do [[ "$p" == nodejs || "$p" == npm ]] || kept+=("$p"); done
  missing=(${kept[@]+"${kept[@]}"})
fi

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
else
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
[ "$mode" = web ] || exit 0

# Libraries the web build compiles itself come from Debian's source packages. The deb-src
# entry lives in the project's own apt state, so the machine's sources stay as they are.
deps=build/deps
apt_state="$deps/apt"
mkdir -p "$deps"
apt_opts=(-o "Dir::Etc::SourceList=$PWD/$apt_state/sources.list" -o "Dir::Etc::SourceParts=-"
  -o "Dir::State::Lists=$PWD/$apt_state/lists" -o "Dir::Cache=$PWD/$apt_state/cache"
  -o "APT::Sandbox::User=root")
fetch_source() {  # package, folder glob it unpacks to
  local pkg=$1 glob=$2
  if compgen -G "$deps/$glob" >/dev/null; then return; fi
  if [ ! -d "$apt_state/lists/partial" ]; then
    mkdir -p "$apt_state/lists/partial" "$apt_state/cache/archives/partial"
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main" > "$apt_state/sources.list"
    apt-get "${apt_opts[@]}" update -qq
  fi
  echo "setup: fetching the Debian source of $pkg"
  (cd "$deps" && apt-get "${apt_opts[@]}" source -qq "$pkg" >/dev/null)
}
fetch_source bullet 'bullet-3.24*/src/btLinearMathAll.cpp'
fetch_source libsndfile 'libsndfile-1.*/CMakeLists.txt'
fetch_source freetype 'freetype-2.12.1*/CMakeLists.txt'

# puppeteer-core at the locked version; it drives Debian's chromium and downloads no browser.
if [ ! -f tests/web/node_modules/.package-lock.json ] ||
  ! cmp -s tests/web/package-lock.json tests/web/node_modules/.lock-installed; then
  (cd tests/web && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --ignore-scripts --no-audit --no-fund --loglevel=error &&
    cp package-lock.json node_modules/.lock-installed)
fi
echo "setup: web toolchain ready"
