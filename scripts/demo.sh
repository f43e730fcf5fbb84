#!/usr/bin/env bash
# Builds everything, then carries the built-in sample game through the pipeline.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/setup.sh
build_dir=${QVX_BUILD_DIR:-build}
"$build_dir/release/qvx-analyze" || true
