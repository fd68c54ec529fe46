#!/usr/bin/env bash
# The main job, end to end: builds the programs, packs a small sample tree
# with a password, and extracts the package with the terminal extractor.
#
#   scripts/demo.sh [WORK_DIR]      (default: out/demo)
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-$repo/out/demo}

cmake -S "$repo" -B "$repo/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$repo/build" -j2 --target extractor pack >/dev/null

rm -rf "$work"
mkdir -p "$work/sample/docs/notes" "$work/sample/data" "$work/received"
printf 'Welcome to the demo package.\n' >"$work/sample/README.txt"
printf 'Minutes of the meeting.\n' >"$work/sample/docs/notes/minutes.txt"
seq 1 20000 >"$work/sample/data/numbers.txt"
head -c 65536 /dev/urandom >"$work/sample/data/random.bin"
: >"$work/sample/docs/empty.txt"
printf 'A small tree packed by pack: three directories, five files.\n' >"$work/description.txt"
printf 'demo password\n' >"$work/password.txt"

echo "Packing $work/sample into $work/received/demo.pkg"
"$repo/build/pack" --password-file "$work/password.txt" --description-file "$work/description.txt" \
  --summary "$work/sample" "$work/received/demo.pkg"

# The options answer the questions (the description, the password); without
# them a person at a terminal is asked there.
echo "Extracting it (the description accepted and the password given by options)"
"$repo/build/extractor" --accept-description --password-file "$work/password.txt" "$work/received/demo.pkg"

echo "Comparing the extracted tree with the original"
for path in README.txt docs/notes/minutes.txt docs/empty.txt data/numbers.txt data/random.bin; do
  cmp "$work/sample/$path" "$work/received/$path"
done
echo "Demo complete: the tree in $work/received matches $work/sample."
