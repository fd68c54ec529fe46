#!/usr/bin/env bash
# Builds everything and runs every test:
#   1. the native build: unit, stream, oracle, end-to-end, terminal and Debian
#      package tests;
#   2. the same under AddressSanitizer and UndefinedBehaviorSanitizer, and
#      each libFuzzer harness for a short fixed number of runs;
#   3. the Windows build (mingw-w64, i686): its tests under wine.
#   4. the end-to-end suite against the Windows console extractor, under wine,
#      and its double-byte code page cases in the Japanese and Chinese locales;
#   5. the Windows tests of read-only files as a user other than root;
#   6. the dialogs of extractor.exe under wine on a virtual display, and
#      DLLs planted beside extractor.exe and extractor-console.exe.
# Needs the packages of scripts/setup-debian.sh; no display (the GUI tests
# start one of their own), no standard input.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
exec </dev/null

step() { printf '\n=== %s\n' "$*"; }

step "native build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEXTRACTOR_WERROR=ON -DEXTRACTOR_BENCH=ON
cmake --build build -j2
step "native tests"
ctest --test-dir build --output-on-failure

step "sanitizer build"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DEXTRACTOR_SANITIZE=ON -DEXTRACTOR_WERROR=ON
cmake --build build-asan -j2
step "sanitizer tests"
ctest --test-dir build-asan --output-on-failure

step "fuzz harnesses, a short fixed run each"
scripts/fuzz.sh --smoke 3000

step "Windows build"
WINDOWS_CMAKE_ARGS="-DEXTRACTOR_WERROR=ON" scripts/windows-build.sh build-win

# One wineserver for all the wine runs below: a server that ends between two
# programs can drop the next one's connection ("wine client error").
# The prefix is made first (making it waits for its server to end); then
# the persistent server starts with none other running for the prefix, and a
# first program starts wine's own services with no output of ours open,
# since they live as long as the server.
prefix=$repo/build-win/wine-prefix
scripts/wine-run.sh --prefix "$prefix" cmd /c exit 0 >/dev/null 2>&1
WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
WINEPREFIX=$prefix wineserver -w
WINEPREFIX=$prefix wineserver -p
trap 'WINEPREFIX=$prefix wineserver -k 2>/dev/null || true' EXIT
scripts/wine-run.sh --prefix "$prefix" cmd /c exit 0 >/dev/null 2>&1

step "Windows tests under wine"
ctest --test-dir build-win --output-on-failure -j2

step "end-to-end tests against the Windows console extractor under wine"
EXTRACTOR_UNDER_TEST="$repo/scripts/wine-run.sh --prefix $prefix $repo/build-win/extractor-console.exe" \
  E2E_WINDOWS_PATHS=1 build/tests/e2e_tests

step "the Windows console extractor in double-byte code pages under wine (932, 936)"
for locale in ja_JP.UTF-8 zh_CN.UTF-8; do
  EXTRACTOR_WINE_LOCALE=$locale E2E_DOUBLE_BYTE_NAMES=1 \
    EXTRACTOR_UNDER_TEST="$repo/scripts/wine-run.sh --prefix $prefix $repo/build-win/extractor-console.exe" \
    E2E_WINDOWS_PATHS=1 build/tests/e2e_tests --gtest_filter='CommandLineTest.TreeGoesBesideThePackage'
done
WINEPREFIX=$prefix wineserver -k 2>/dev/null || true

# wine run by root writes read-only files as if they were not, so the
# replacing of read-only files is tested as another user (nobody), with a
# home and a wine prefix of its own.
if [ "$(id -u)" = 0 ]; then
  step "Windows tests of read-only files as a user other than root under wine"
  user_home=$repo/build-win/as-nobody
  rm -rf "$user_home"
  mkdir -p "$user_home"
  chown 65534:65534 "$user_home"
  as_nobody() {
    setpriv --reuid=65534 --regid=65534 --clear-groups \
      env HOME="$user_home" WINEPREFIX="$user_home/wine-prefix" "$@"
  }
  as_nobody scripts/wine-run.sh --prefix "$user_home/wine-prefix" build-win/tests/gui/win32_ui_tests.exe \
    --gtest_filter='WindowsReplaceTest.*'
  as_nobody scripts/wine-run.sh --prefix "$user_home/wine-prefix" build-win/tests/unit_tests.exe \
    --gtest_filter='PlatformTest.*'
  as_nobody wineserver -k 2>/dev/null || true
fi

step "GUI tests of extractor.exe and planted DLLs under wine (Xvfb, openbox, xdotool)"
scripts/gui-test.sh --native build --windows build-win
