#!/usr/bin/env bash
# Builds everything, then carries the built-in sample game (tests/fixtures/sample,
# packed as an .ipa by the build) through the pipeline: analysis, translation,
# the game library, and a headless run of qvx-run.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/setup.sh
build_dir=${QVX_BUILD_DIR:-build}
ipa="$build_dir/fixtures/sample.ipa"
out="$build_dir/demo"
[ -f "$ipa" ] || { echo "demo: $ipa was not built" >&2; exit 1; }
rm -rf "$out"
mkdir -p "$out"

echo "== the sample .ipa: $ipa"
python3 - "$ipa" "$out" <<'PY'
import plistlib, sys, zipfile
ipa, out = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(ipa) as z:
    for i in z.infolist():
        kind = "stored" if i.compress_type == zipfile.ZIP_STORED else "deflated"
        print("  %8d  %-8s  %s" % (i.file_size, kind, i.filename))
    app = next(n for n in z.namelist() if n.endswith(".app/Info.plist"))
    info = plistlib.loads(z.read(app))
    exe = app[:-len("Info.plist")] + info["CFBundleExecutable"]
    open(out + "/executable", "wb").write(z.read(exe))
print("  Info.plist:", ", ".join("%s=%s" % kv for kv in info.items()))
PY

exe="$out/executable"
echo
echo "== its executable, as llvm-objdump reads it"
llvm-objdump-14 --macho --private-headers "$exe" | grep -E '^ +cmd |^  segname|^  sectname|^ +name |^   vmaddr|^ +pc ' || true
echo
llvm-objdump-14 --macho --indirect-symbols --lazy-bind --exports-trie "$exe"
echo
echo "== Objective-C classes"
llvm-objdump-14 --macho --objc-meta-data "$exe" | grep -E '^[[:space:]]+(name|imp) 0x|^Contents of' || true

echo
echo "== qvx-analyze check (the sample is not the real game, so this says no)"
set +e
"$build_dir/release/qvx-analyze" check "$ipa"
rc=$?
set -e
if [ "$rc" -ne 0 ] && [ "$rc" -ne 1 ]; then
  echo "demo: qvx-analyze check failed with code $rc" >&2
  exit 1
fi
echo "(exit code $rc)"

echo
echo "== qvx-analyze functions: the JSON maps go to $out/analysis"
"$build_dir/release/qvx-analyze" functions "$ipa" "$out/analysis"
ls "$out/analysis"

echo
echo "== qvx-analyze recompile: C sources and the entry table go to $out/analysis/recomp"
"$build_dir/release/qvx-analyze" recompile "$ipa" "$out/analysis" all
ls "$out/analysis/recomp"

echo
echo "== the game library, built from the generated C and the runtime source"
lib="$out/analysis/rc_game.dll"
cc -std=c11 -O1 -shared -fPIC -fvisibility=hidden -ffp-contract=off -Wall -Wno-unknown-pragmas \
  -I "$build_dir/release/runtime" "$out"/analysis/recomp/*.c "$build_dir/release/runtime/rc_runtime.c" -lm -o "$lib"
ls -l "$lib"

echo
echo "== qvx-run on that build folder (headless): images loaded and bound, initialisers, _main, the report"
set +e
SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy "$build_dir/release/qvx-run" "$out/analysis" --no-shortcut
rc=$?
set -e
echo "(exit code $rc)"
