#!/usr/bin/env bash
# Builds everything and runs every test:
#   1. the native build: unit, stream, oracle, end-to-end and terminal tests;
#   2. the same under AddressSanitizer and UndefinedBehaviorSanitizer;
#   3. the Windows build (mingw-w64, i686): its tests under wine.
#   4. the end-to-end suite against the Windows console extractor, under wine;
#   5. the dialogs of extractor.exe under wine on a virtual display.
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

step "Windows build and tests under wine"
WINDOWS_CMAKE_ARGS="-DEXTRACTOR_WERROR=ON" scripts/windows-build.sh --test build-win

step "end-to-end tests against the Windows console extractor under wine"
EXTRACTOR_UNDER_TEST="$repo/scripts/wine-run.sh --prefix $repo/build-win/wine-prefix $repo/build-win/extractor-console.exe" \
  E2E_WINDOWS_PATHS=1 build/tests/e2e_tests

step "GUI tests of extractor.exe under wine (Xvfb, openbox, xdotool)"
scripts/gui-test.sh --native build --windows build-win
