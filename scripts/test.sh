#!/usr/bin/env bash
# Builds everything (through setup.sh), then runs every test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/setup.sh
build_dir=${QVX_BUILD_DIR:-build}
# QVX_WINDOWS=1: also cross-build for Windows and check that build under Wine.
windows_release=
if [ "${QVX_WINDOWS:-0}" = 1 ]; then
  bash scripts/build-windows.sh
  windows_release=$top/build/windows/release
fi
if ! grep -qx "QVX_WINDOWS_RELEASE:PATH=$windows_release" "$build_dir/CMakeCache.txt" 2>/dev/null; then
  cmake -S . -B "$build_dir" -DQVX_WINDOWS_RELEASE="$windows_release" > /dev/null
  cmake --build "$build_dir" -j "$(nproc)"
fi
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)"
