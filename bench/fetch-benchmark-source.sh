#!/usr/bin/env bash
# Fetches Debian's Google Benchmark source package and unpacks it, with
# Debian's patches applied, for the Windows build's benchmark (which compiles
# the library itself; the cross toolchain has none).
#
#   bench/fetch-benchmark-source.sh [DIR]     (default: third_party/benchmark)
#
# Needs deb-src entries in apt's sources and a fresh 'apt-get update'
# (scripts/setup-debian.sh does both). Does nothing when DIR already holds an
# unpacked source. The source is never committed (third_party/ is ignored).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
dest=${1:-$repo/third_party/benchmark}
case "$dest" in /*) ;; *) dest=$PWD/$dest ;; esac

stamp=$dest/.unpacked-from
if [ -f "$stamp" ] && [ -f "$dest/include/benchmark/benchmark.h" ]; then
  echo "benchmark source already in $dest ($(cat "$stamp"))"
  exit 0
fi

if ! apt-cache showsrc benchmark 2>/dev/null | grep -q '^Package: benchmark$'; then
  echo "$0: apt knows no source package benchmark." >&2
  echo "Run scripts/setup-debian.sh (it adds deb-src entries and runs apt-get update)." >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Run by root, apt downloads as its own unprivileged user where that exists.
if [ "$(id -u)" = 0 ] && id _apt >/dev/null 2>&1; then
  chown _apt "$work"
fi

(cd "$work" && apt-get source --download-only -q benchmark)
dsc=$(ls "$work"/benchmark_*.dsc)
# dpkg-source checks the files against the .dsc and applies debian/patches.
# Its warning that it cannot verify the .dsc signature is expected: apt has
# already checked every file against the archive's signed index.
dpkg-source -x "$dsc" "$work/benchmark"
basename "$dsc" >"$work/benchmark/.unpacked-from"

rm -rf "$dest"
mkdir -p "$(dirname "$dest")"
mv "$work/benchmark" "$dest"
echo "benchmark source unpacked in $dest ($(cat "$stamp"))"
