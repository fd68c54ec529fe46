#!/usr/bin/env bash
# The Windows build's Triple-DES benchmark under wine: cross-builds
# des_bench_win (mingw-w64, i686, with -DEXTRACTOR_BENCH=ON) in a build
# directory of its own and runs it, printing the rates of the table method,
# the bitsliced SSE2/AVX2/AVX-512 paths and DecryptBlocks per mode.
#
#   bench/wine_des.sh [BUILD_DIR] [BENCHMARK_ARGS...]   (default: build-win-bench)
#
# Without BENCHMARK_ARGS each case runs 3 times and the mean, median and
# spread are printed; given, they go to the program instead (e.g.
# --benchmark_filter=Raw_). Google Benchmark's source is fetched on the first
# configure (scripts/fetch-debian-source.sh).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$repo/build-win-bench
if [ $# -ge 1 ] && [ "${1#-}" = "$1" ]; then
  build_dir=$1
  shift
fi
case "$build_dir" in /*) ;; *) build_dir=$PWD/$build_dir ;; esac
if [ $# -eq 0 ]; then
  set -- --benchmark_repetitions=3 --benchmark_display_aggregates_only=true
fi

cmake -S "$repo" -B "$build_dir" \
  -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/toolchain-mingw-i686.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DEXTRACTOR_TESTS=OFF -DEXTRACTOR_BENCH=ON </dev/null >/dev/null
cmake --build "$build_dir" --target des_bench_win -j2 </dev/null

"$repo/scripts/wine-run.sh" --prefix "$build_dir/wine-prefix" "$build_dir/bench/des_bench_win.exe" "$@"
