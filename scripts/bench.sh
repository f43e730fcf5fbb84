#!/usr/bin/env bash
# Translated-code benchmark: builds the tree (QVX_BUILD_DIR, default build/)
# with the benchmark and its armv7 Thumb-2 -O2 kernels, then prints one line
# per kernel, "KERNEL translated/native R1 unicorn/translated R2", with the
# medians of RUNS runs. Usage: scripts/bench.sh [RUNS] (default 5).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${QVX_BUILD_DIR:-$top/build}
runs=${1:-5}
if [ ! -f "$build_dir/build.ninja" ]; then
  cmake -S "$top" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
ninja -C "$build_dir" thumb_kernels_bench >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/qvx-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$build_dir/tests/translate/thumb/thumb_kernels_bench" "$build_dir/fixtures/bench_kernels_thumb_O2" "$work" "$runs"
