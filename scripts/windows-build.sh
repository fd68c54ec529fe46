#!/usr/bin/env bash
# Cross-builds the Windows programs and tests (mingw-w64, i686) and, with
# --test, runs the tests under wine. Needs no display and no standard input.
#
#   scripts/windows-build.sh [--test] [BUILD_DIR]      (default: build-win)
#
# Extra CMake options can be given in WINDOWS_CMAKE_ARGS.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
run_tests=0
build_dir=
for arg in "$@"; do
  case "$arg" in
    --test) run_tests=1 ;;
    -h|--help) sed -n '2,8p' "$0"; exit 0 ;;
    -*) echo "$0: unknown option $arg" >&2; exit 2 ;;
    *) build_dir=$arg ;;
  esac
done
build_dir=${build_dir:-$repo/build-win}

gtest_dir=${GTEST_SOURCE_DIR:-/usr/src/googletest}

# shellcheck disable=SC2086 # WINDOWS_CMAKE_ARGS is a list of options
cmake -S "$repo" -B "$build_dir" \
  -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/toolchain-mingw-i686.cmake" \
  -DGTEST_SOURCE_DIR="$gtest_dir" \
  ${WINDOWS_CMAKE_ARGS:-} </dev/null
cmake --build "$build_dir" -j2 </dev/null

# Every program must run from its single file: it may import only DLLs that
# come with Windows itself.
windows_dlls='^(kernel32|user32|gdi32|comctl32|comdlg32|advapi32|shell32|ole32|msvcrt|version)\.dll$'
status=0
while IFS= read -r -d '' exe; do
  while read -r dll; do
    if ! printf '%s\n' "$dll" | grep -qiE "$windows_dlls"; then
      echo "$exe imports $dll, which is not part of Windows" >&2
      status=1
    fi
  done < <(i686-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
done < <(find "$build_dir" -name '*.exe' -not -path '*/CMakeFiles/*' -not -path '*/wine-prefix/*' -print0)
[ "$status" = 0 ] || exit 1

if [ "$run_tests" = 1 ]; then
  ctest --test-dir "$build_dir" --output-on-failure -j2 </dev/null
fi
