#!/usr/bin/env bash
# Builds the libFuzzer harnesses (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs them on their seed corpora, made from
# the golden packages.
#
#   scripts/fuzz.sh --list               names the harnesses
#   scripts/fuzz.sh HARNESS SECONDS      runs one for as long as asked
#   scripts/fuzz.sh --smoke RUNS         runs each for RUNS executions
#
# Exits non-zero on a finding; the input that caused it is left in
# build-fuzz/findings/. Extra libFuzzer options can be given in FUZZ_ARGS.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=$repo/build-fuzz
harnesses=(entry_parser entry_stream package payload salvage key_file description bzip2_data)

usage() { sed -n '2,12p' "$0"; exit 2; }

build_all() {
  CC=clang CXX=clang++ cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DEXTRACTOR_FUZZ=ON -DEXTRACTOR_SANITIZE=ON -DEXTRACTOR_TESTS=OFF -DEXTRACTOR_WERROR=ON >/dev/null
  cmake --build "$build" -j2 >/dev/null
  rm -rf "$build/seeds"
  "$build/tests/fuzz/make_seeds" "$repo/tests/golden" "$build/seeds"
}

# run HARNESS LIBFUZZER-OPTIONS...: the working corpus grows in
# build-fuzz/corpus/HARNESS, seeded from build-fuzz/seeds/HARNESS.
run() {
  local harness=$1
  shift
  mkdir -p "$build/corpus/$harness" "$build/findings"
  # shellcheck disable=SC2086 # FUZZ_ARGS is a list of options
  "$build/tests/fuzz/${harness}_fuzz" -artifact_prefix="$build/findings/${harness}-" \
    -max_len=65536 -timeout=20 -rss_limit_mb=2048 "$@" ${FUZZ_ARGS:-} \
    "$build/corpus/$harness" "$build/seeds/$harness"
}

case "${1:-}" in
  --list) printf '%s\n' "${harnesses[@]}" ;;
  --smoke)
    [ $# -eq 2 ] || usage
    build_all
    for harness in "${harnesses[@]}"; do
      echo "fuzz: $harness, $2 runs"
      run "$harness" -runs="$2" -seed=1 2>"$build/$harness.log" || { tail -40 "$build/$harness.log"; exit 1; }
    done
    ;;
  ''|-h|--help) usage ;;
  *)
    [ $# -eq 2 ] || usage
    printf '%s\n' "${harnesses[@]}" | grep -qx "$1" || { echo "fuzz.sh: no harness $1" >&2; exit 2; }
    build_all
    run "$1" -max_total_time="$2" -print_final_stats=1
    ;;
esac
