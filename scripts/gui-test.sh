#!/usr/bin/env bash
# Runs the GUI tests of extractor.exe (tests/gui/gui_test.sh) and the tests
# of DLLs planted beside extractor.exe and extractor-console.exe
# (tests/gui/planted_dll_test.sh) on a virtual X display of their own: Xvfb
# with the openbox window manager (keyboard focus needs one), wine, xdotool
# and ImageMagick. Needs no display and no standard input; runs as root.
#
#   scripts/gui-test.sh [--native DIR] [--windows DIR]
#
# --native: the native build that has `pack` (default: build-gui-native);
# --windows: the Windows build that has extractor.exe, extractor-console.exe,
# gui_probe.exe and planted.dll (default: build-win-gui). A directory not
# yet configured is configured; only the programs the tests need are built.
# Screenshots of every dialog go to WINDOWS_DIR/gui-test/screenshots.
# GUI_TESTS (an extended regular expression) runs only the tests it matches.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
native=$repo/build-gui-native
windows=$repo/build-win-gui
while [ $# -gt 0 ]; do
  case "$1" in
    --native) native=$2; shift 2 ;;
    --windows) windows=$2; shift 2 ;;
    -h|--help) sed -n '2,15p' "$0"; exit 0 ;;
    *) echo "$0: unknown argument $1" >&2; exit 2 ;;
  esac
done
case "$native" in /*) ;; *) native=$PWD/$native ;; esac
case "$windows" in /*) ;; *) windows=$PWD/$windows ;; esac
exec </dev/null

if [ ! -f "$native/CMakeCache.txt" ]; then
  cmake -S "$repo" -B "$native" -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$native" -j2 --target pack
if [ ! -f "$windows/CMakeCache.txt" ]; then
  cmake -S "$repo" -B "$windows" -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/toolchain-mingw-i686.cmake" \
    -DGTEST_SOURCE_DIR="${GTEST_SOURCE_DIR:-/usr/src/googletest}"
fi
cmake --build "$windows" -j2 --target extractor extractor-console gui_probe planted_dll

work=$windows/gui-test
mkdir -p "$work"
if [ -z "${HOME:-}" ]; then
  export HOME=$work/home
  mkdir -p "$HOME"
fi

# --- the display: Xvfb on a free display number, then openbox ----------------
xvfb_pid=
wm_pid=
cleanup() {
  WINEPREFIX=$work/wine-prefix wineserver -k 2>/dev/null || true
  WINEPREFIX=$work/planted-wine-prefix wineserver -k 2>/dev/null || true
  [ -z "$wm_pid" ] || kill "$wm_pid" 2>/dev/null || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT

# Xvfb writes the display number it took to the file once it accepts clients.
display_file=$work/display
: >"$display_file"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$display_file" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { echo "$0: Xvfb did not start (see $work/xvfb.log)" >&2; exit 1; }
  sleep 0.1
done
[ -s "$display_file" ] || { echo "$0: Xvfb did not start in time" >&2; exit 1; }
export DISPLAY=:$(head -n 1 "$display_file")

openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' ||
  { echo "$0: openbox did not start (see $work/openbox.log)" >&2; exit 1; }

status=0
"$repo/tests/gui/gui_test.sh" "$native/pack" "$windows/extractor.exe" "$windows/tests/gui/gui_probe.exe" "$work" ||
  status=1
"$repo/tests/gui/planted_dll_test.sh" "$native/pack" "$windows/extractor.exe" "$windows/extractor-console.exe" \
  "$windows/tests/gui/gui_probe.exe" "$windows/tests/gui/planted.dll" "$work" || status=1
exit "$status"
