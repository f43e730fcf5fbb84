#!/usr/bin/env bash
# Builds everything, then sets up the built-in sample game (tests/fixtures/sample,
# packed as an .ipa by the build) with qvx-prepare from the sample release
# (build/sample-release: the programs, the runtime, the compiler link and
# stand-ins for the three iOS libraries), and runs it headless with qvx-run.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/setup.sh
build_dir=${QVX_BUILD_DIR:-build}
ipa="$build_dir/fixtures/sample.ipa"
out="$build_dir/demo"
release="$build_dir/sample-release"
[ -f "$ipa" ] || { echo "demo: $ipa was not built" >&2; exit 1; }
[ -x "$release/qvx-prepare" ] || { echo "demo: $release was not laid out" >&2; exit 1; }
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
echo "== qvx-prepare --ipa=<the sample>: the check refuses it (it is not the real game)"
game="$out/game"
mkdir -p "$game/home" "$game/xdg/data" "$game/xdg/config" "$game/xdg/cache"
# The preparation run of qvx-run makes the desktop shortcut: it goes into the
# demo's own home, never the user's.
export HOME="$game/home" XDG_DATA_HOME="$game/xdg/data" XDG_CONFIG_HOME="$game/xdg/config" \
  XDG_CACHE_HOME="$game/xdg/cache" XDG_DESKTOP_DIR="$game/home/Desktop"
set +e
"$release/qvx-prepare" --ipa="$ipa" --out="$game"
rc=$?
set -e
echo "(exit code $rc)"
[ "$rc" -eq 1 ] || { echo "demo: the check did not refuse the sample" >&2; exit 1; }

echo
echo "== qvx-prepare --out=$game: a game.ipa already in the build folder is used without a further check"
cp "$ipa" "$game/game.ipa"
"$release/qvx-prepare" --out="$game"

echo
echo "== the build folder"
ls "$game"
echo "rc_game.version: $(cat "$game/rc_game.version")"
echo "recomp/images.json:"
cat "$game/recomp/images.json"
echo

echo
echo "== qvx-prepare again: the game library is kept, only the textures are redone"
"$release/qvx-prepare" --out="$game"

echo
echo "== qvx-run on the build folder, headless, to its frame limit with a screenshot"
set +e
SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy "$release/qvx-run" "$game" --frames=30 \
  --screenshot="$out/sample.bmp"
rc=$?
set -e
echo "(exit code $rc)"
ls -l "$out/sample.bmp" 2>/dev/null || echo "(no screenshot)"
