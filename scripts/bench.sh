#!/usr/bin/env bash
# Benchmarks: builds the tree (QVX_BUILD_DIR, default build/) and prints their
# figures, each the median of RUNS runs. Usage: scripts/bench.sh [RUNS] [KIND]
# (RUNS default 5; KIND translate, textures or all, the default).
#   translate: translated code against native and Unicorn, with the armv7
#     Thumb-2 -O2 kernels; one line per kernel,
#     "KERNEL translated/native R1 unicorn/translated R2".
#   textures: the built-in edge-aware enlargement of 256 x 256 and 512 x 512
#     ui images at one worker thread and at the default count (the stall of a
#     listed upload); "enlarge_edge_aware ui WxH threads N MS ms".
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${QVX_BUILD_DIR:-$top/build}
runs=${1:-5}
kind=${2:-all}
case $kind in
  translate|textures|all) ;;
  *) echo "bench: $kind: unknown kind (translate, textures or all)" >&2; exit 2 ;;
esac
if [ ! -f "$build_dir/build.ninja" ]; then
  cmake -S "$top" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
if [ "$kind" != textures ]; then
  ninja -C "$build_dir" thumb_kernels_bench >/dev/null
  work=$(mktemp -d "${TMPDIR:-/tmp}/qvx-bench.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  "$build_dir/tests/translate/thumb/thumb_kernels_bench" "$build_dir/fixtures/bench_kernels_thumb_O2" "$work" "$runs"
fi
if [ "$kind" != translate ]; then
  ninja -C "$build_dir" enlarge_bench >/dev/null
  "$build_dir/tests/run/textures/enlarge_bench" "$runs"
fi
