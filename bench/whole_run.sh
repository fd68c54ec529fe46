#!/usr/bin/env bash
# Whole-run comparisons with hyperfine (not a test: figures for people).
#
#   bench/whole_run.sh [WORK_DIR]     (default: out/bench; needs about 1 GiB)
#
# 1. A package of 128 MiB of incompressible data (CBC, stored): our whole
#    extraction, integrity pass included, against `openssl enc -d
#    -des-ede3-cbc` decrypting the same payload bytes to a file.
# 2. A compressible file of 128 MiB: our extraction of its package (bzip2
#    inside) against openssl decrypting the same data, bzip2-compressed and
#    encrypted as one stream, piped into bunzip2.
# Both sides write their output to the same file system.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-$repo/out/bench}
build=$repo/build-bench
size_mib=${BENCH_SIZE_MIB:-128}

cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DEXTRACTOR_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target extractor pack >/dev/null

rm -rf "$work"
mkdir -p "$work/random/src" "$work/random/run" "$work/text/src" "$work/text/run"
printf 'bench password\n' >"$work/password"
# The key and IV openssl uses: any key does the same work.
key=0123456789abcdeffedcba987654321089abcdef01234567
iv=0011223344556677

head -c $((size_mib * 1048576)) /dev/urandom >"$work/random/src/random.bin"
"$build/pack" --password-file "$work/password" --compress never "$work/random/src" "$work/random/run/random.pkg"
# The payload: after the 60-byte header, before the 20-byte trailer.
tail -c +61 "$work/random/run/random.pkg" | head -c -20 >"$work/random/payload.bin"

# Text that compresses about as well as typical documents and logs.
# (seq ends on a broken pipe once head has enough.)
{ seq -f 'line %.0f of the compressible sample, with some words repeated' 1 100000000 || true; } |
  head -c $((size_mib * 1048576)) >"$work/text/src/text.txt"
"$build/pack" --password-file "$work/password" --compress always "$work/text/src" "$work/text/run/text.pkg"
bzip2 -9 -c "$work/text/src/text.txt" >"$work/text/text.bz2"
openssl enc -e -des-ede3-cbc -K "$key" -iv "$iv" -in "$work/text/text.bz2" -out "$work/text/text.bz2.enc"

ls -l "$work/random/run/random.pkg" "$work/text/run/text.pkg" "$work/text/text.bz2.enc"

hyperfine --warmup 1 --runs "${BENCH_RUNS:-5}" --export-markdown "$work/random.md" \
  --prepare "rm -f '$work/random/run/random.bin' '$work/random/openssl.out'" \
  -n extractor "printf 'bench password\n' | '$build/extractor' '$work/random/run/random.pkg'" \
  -n openssl "openssl enc -d -des-ede3-cbc -nopad -K $key -iv $iv -in '$work/random/payload.bin' -out '$work/random/openssl.out'"

hyperfine --warmup 1 --runs "${BENCH_RUNS:-5}" --export-markdown "$work/text.md" \
  --prepare "rm -f '$work/text/run/text.txt' '$work/text/openssl.out'" \
  -n extractor "printf 'bench password\n' | '$build/extractor' '$work/text/run/text.pkg'" \
  -n openssl-bunzip2 "openssl enc -d -des-ede3-cbc -K $key -iv $iv -in '$work/text/text.bz2.enc' | bunzip2 >'$work/text/openssl.out'"

cmp "$work/random/src/random.bin" "$work/random/run/random.bin" 2>/dev/null || true
cat "$work/random.md" "$work/text.md"
