#!/usr/bin/env bash
# Long differential run of random ARM instruction sequences, translated and
# compiled against Unicorn. Usage: scripts/difftest.sh [COUNT] [JOBS] [KIND]
# (default 100000 sequences over as many jobs as there are processors; each
# job runs its own seed). KIND is arm (the default: data processing,
# branches), memory (loads and stores), vfp (VFP and NEON) or thumb (Thumb
# and Thumb-2 with IT blocks, loads and stores). Needs a build with the tests
# (QVX_BUILD_DIR, default build/). Prints each job's figure and the total; exit 1 on any mismatch.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${QVX_BUILD_DIR:-$top/build}
count=${1:-100000}
jobs=${2:-$(nproc)}
kind=${3:-arm}
case $kind in
  arm) tool=$build_dir/tests/translate/arm_difftest; kind_args=() ;;
  memory|vfp) tool=$build_dir/tests/translate/memory_vfp/memory_vfp_difftest; kind_args=(--kind="$kind") ;;
  thumb) tool=$build_dir/tests/translate/thumb/thumb_difftest; kind_args=() ;;
  *) echo "difftest: $kind: unknown kind (arm, memory, vfp or thumb)" >&2; exit 2 ;;
esac
if [ ! -x "$tool" ]; then
  echo "difftest: $tool: not built (build the tree with its tests first)" >&2
  exit 1
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/qvx-difftest.XXXXXX")
per_job=$(( (count + jobs - 1) / jobs ))
pids=()
for j in $(seq 1 "$jobs"); do
  "$tool" "${kind_args[@]}" --count="$per_job" --seed="$j" --dir="$work/job$j" >"$work/job$j.log" 2>&1 &
  pids+=($!)
done
status=0
for p in "${pids[@]}"; do wait "$p" || status=1; done
total=0
mismatches=0
for j in $(seq 1 "$jobs"); do
  line=$(tail -n 1 "$work/job$j.log")
  grep -h 'IT blocks' "$work/job$j.log" || true
  echo "$line"
  n=$(echo "$line" | sed -n 's/^seed [0-9]*: \([0-9]*\) sequences, \([0-9]*\) mismatches$/\1 \2/p')
  if [ -z "$n" ]; then status=1; continue; fi
  total=$(( total + ${n% *} ))
  mismatches=$(( mismatches + ${n#* } ))
done
echo "total: $total sequences, $mismatches mismatches (reports in $work/job*.log)"
exit $status
