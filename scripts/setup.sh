#!/usr/bin/env bash
# Installs what the build and the tests need, configures and builds into build/,
# and lays out the release folder in build/release/. Safe to run again.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

packages=(
  cmake ninja-build g++ pkg-config python3
  clang-14 llvm-14 lld-14 libclang-rt-14-dev
  libgtest-dev libgmock-dev libfmt-dev nlohmann-json3-dev
  zlib1g-dev libzip-dev libplist-dev
  libunicorn-dev libcapstone-dev
  mingw-w64-x86-64-dev
  libsdl2-dev libgl-dev libgl1-mesa-dri libegl-dev libgles-dev libegl-mesa0
  libturbojpeg0-dev libfreetype-dev libfontconfig-dev fonts-liberation2
  libmpg123-dev libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
  libicu-dev ffmpeg python3-pil python3-numpy desktop-file-utils libglib2.0-bin
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

build_dir=${QVX_BUILD_DIR:-build}
if [ ! -f "$build_dir/build.ninja" ]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build_dir" -j "$(nproc)"
cmake --build "$build_dir" --target release
