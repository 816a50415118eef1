#!/usr/bin/env bash
# Installs what the builds and tests need on Debian 12, and nothing that is already there.
set -euo pipefail

packages=(
  cmake ninja-build g++ git locales dpkg-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  g++-mingw-w64-i686 binutils-mingw-w64-i686
  wine wine32:i386
  clang libclang-rt-14-dev valgrind
  libsndfile1-dev libflac-dev libpng-dev libcli11-dev libcairo2-dev fonts-dejavu-core
  libsoxr-dev libfftw3-dev nlohmann-json3-dev
  libsdl2-dev xvfb xauth x11-apps libx11-dev libxtst-dev
  lv2-dev libjack-jackd2-dev lilv-utils jalv jackd2 xdotool sordi lv2proc ffmpeg
  lintian
)

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  as_root dpkg --add-architecture i386
  need_update=1
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "installing: ${missing[*]}"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
elif [ "${need_update:-0}" = 1 ]; then
  as_root apt-get update -qq
fi

# Wine sets up its prefix once; later runs find it ready.
export WINEDEBUG=-all
if [ ! -f "${WINEPREFIX:-$HOME/.wine}/system.reg" ]; then
  WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i >/dev/null 2>&1 || true
  wineserver -w || true
fi
