#!/usr/bin/env bash
# Whole-run comparisons with hyperfine (not a test: figures for people).
#
#   bench/whole_run.sh [WORK_DIR]     (default: out/bench; needs about 1.5 GiB)
#
# BENCH_SIZE_MIB (default 128) scales every workload; BENCH_RUNS (default 5)
# sets hyperfine's runs. Each side writes its output to the same file system.
#
# 1. stored: a package of 128 MiB of incompressible data (CBC, stored): our
#    whole extraction, integrity pass included, against `openssl enc -d
#    -des-ede3-cbc` decrypting the same payload bytes to a file.
# 2. files: 64 bzip2-compressed text files (80 MiB of text in all): our
#    extraction against, for each file, `openssl enc -d` of the compressed
#    file piped into `bunzip2` (and `lbzip2 -n 2` when it is installed).
# 3. one file: a compressible file of 128 MiB, the same way.
# 4. salvage: the stored and the files packages (sound) extracted with
#    --salvage against without.
# Then the peak memory of each extraction (/usr/bin/time -v), and of the
# third with -T 64, and the machine's processor count.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-$repo/out/bench}
build=$repo/build-bench
size_mib=${BENCH_SIZE_MIB:-128}
runs=${BENCH_RUNS:-5}

cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DEXTRACTOR_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target extractor pack >/dev/null

rm -rf "$work"
mkdir -p "$work/random/src" "$work/random/run" "$work/files/src" "$work/files/run" "$work/files/enc" \
         "$work/files/out" "$work/text/src" "$work/text/run"
printf 'bench password\n' >"$work/password"
# The key and IV openssl uses: any key does the same work.
key=0123456789abcdeffedcba987654321089abcdef01234567
iv=0011223344556677
extract="'$build/extractor' --batch -q -y -p '$work/password' -o all"

# Text that compresses about as well as typical documents and logs.
# (seq ends on a broken pipe once head has enough.)
text() {  # BYTES FIRST-LINE
  { seq -f "line %.0f of the compressible sample, with some words repeated" "$2" 100000000000 || true; } | head -c "$1"
}

# 1. stored
head -c $((size_mib * 1048576)) /dev/urandom >"$work/random/src/random.bin"
"$build/pack" --password-file "$work/password" --compress never "$work/random/src" "$work/random/run/random.pkg"
# The payload: after the 60-byte header, before the 20-byte trailer.
tail -c +61 "$work/random/run/random.pkg" | head -c -20 >"$work/random/payload.bin"

# 2. files: 64 files of size_mib * 5/8 MiB in all
file_bytes=$((size_mib * 1048576 * 5 / 8 / 64))
for i in $(seq -w 1 64); do
  text "$file_bytes" $((10#$i * 1000000)) >"$work/files/src/file$i.txt"
  bzip2 -9 -c "$work/files/src/file$i.txt" |
    openssl enc -e -des-ede3-cbc -K "$key" -iv "$iv" -out "$work/files/enc/file$i.txt.bz2.enc"
done
"$build/pack" --password-file "$work/password" --compress always "$work/files/src" "$work/files/run/files.pkg"

# 3. one file
text $((size_mib * 1048576)) 1 >"$work/text/src/text.txt"
"$build/pack" --password-file "$work/password" --compress always "$work/text/src" "$work/text/run/text.pkg"
bzip2 -9 -c "$work/text/src/text.txt" |
  openssl enc -e -des-ede3-cbc -K "$key" -iv "$iv" -out "$work/text/text.bz2.enc"

du -sh "$work/random/run/random.pkg" "$work/files/run/files.pkg" "$work/files/enc" "$work/text/run/text.pkg" \
  "$work/text/text.bz2.enc"

decode_each() {  # the per-file pair, with DECOMPRESSOR
  printf "for f in '%s'/*.enc; do openssl enc -d -des-ede3-cbc -K %s -iv %s -in \"\$f\" | %s >'%s'/\$(basename \"\$f\" .bz2.enc); done" \
    "$work/files/enc" "$key" "$iv" "$1" "$work/files/out"
}
lbzip2_files=() lbzip2_text=()
if command -v lbzip2 >/dev/null; then
  lbzip2_files=(-n openssl-lbzip2 "$(decode_each 'lbzip2 -d -n 2')")
  lbzip2_text=(-n openssl-lbzip2 "openssl enc -d -des-ede3-cbc -K $key -iv $iv -in '$work/text/text.bz2.enc' | lbzip2 -d -n 2 >'$work/text/openssl.out'")
fi

hyperfine --warmup 1 --runs "$runs" --export-markdown "$work/random.md" \
  --prepare "rm -f '$work/random/run/random.bin' '$work/random/openssl.out'" \
  -n extractor "$extract '$work/random/run/random.pkg'" \
  -n openssl "openssl enc -d -des-ede3-cbc -nopad -K $key -iv $iv -in '$work/random/payload.bin' -out '$work/random/openssl.out'"

hyperfine --warmup 1 --runs "$runs" --export-markdown "$work/files.md" \
  --prepare "rm -f '$work/files/run/src'/* '$work/files/out'/*" \
  -n extractor "$extract -d '$work/files/run/src' '$work/files/run/files.pkg'" \
  -n openssl-bunzip2 "$(decode_each bunzip2)" "${lbzip2_files[@]}"

hyperfine --warmup 1 --runs "$runs" --export-markdown "$work/text.md" \
  --prepare "rm -f '$work/text/run/text.txt' '$work/text/openssl.out'" \
  -n extractor "$extract '$work/text/run/text.pkg'" \
  -n openssl-bunzip2 "openssl enc -d -des-ede3-cbc -K $key -iv $iv -in '$work/text/text.bz2.enc' | bunzip2 >'$work/text/openssl.out'" \
  "${lbzip2_text[@]}"

hyperfine --warmup 1 --runs "$runs" --export-markdown "$work/salvage.md" \
  --prepare "rm -f '$work/random/run/random.bin'" \
  -n stored "$extract '$work/random/run/random.pkg'" \
  -n stored-salvage "$extract --salvage '$work/random/run/random.pkg'"
hyperfine --warmup 1 --runs "$runs" --export-markdown "$work/salvage-files.md" \
  --prepare "rm -f '$work/files/run/src'/*" \
  -n files "$extract -d '$work/files/run/src' '$work/files/run/files.pkg'" \
  -n files-salvage "$extract --salvage -d '$work/files/run/src' '$work/files/run/files.pkg'"

echo "processors: $(nproc)"
cat "$work/random.md" "$work/files.md" "$work/text.md" "$work/salvage.md" "$work/salvage-files.md"
echo "peak memory of the extractor (maximum resident set size), each output checked:"
rm -rf "$work/random/run/random.bin" "$work/files/run/src" "$work/text/run/text.txt"
for run in "random/run/random.pkg" "files/run/files.pkg -d '$work/files/run/src'" "text/run/text.pkg"; do
  # shellcheck disable=SC2086 # the run's words
  peak=$(eval /usr/bin/time -v $extract "'$work/'$run" 2>&1 >/dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p')
  echo "  ${run%% *}: $peak KiB"
done
cmp "$work/random/src/random.bin" "$work/random/run/random.bin"
diff -r "$work/files/src" "$work/files/run/src"
cmp "$work/text/src/text.txt" "$work/text/run/text.txt"
# Memory has a fixed budget whatever the thread count: the one file again,
# on far more threads than processors.
rm -f "$work/text/run/text.txt"
peak=$(eval /usr/bin/time -v $extract -T 64 "'$work/text/run/text.pkg'" 2>&1 >/dev/null |
  sed -n 's/.*Maximum resident set size (kbytes): //p')
echo "  text/run/text.pkg with -T 64: $peak KiB"
cmp "$work/text/src/text.txt" "$work/text/run/text.txt"
