#!/usr/bin/env bash
# Fetches one of Debian's source packages and unpacks it, with Debian's
# patches applied, for the parts of the Windows build that compile a library
# themselves (libbz2 for the programs, Google Benchmark for the benchmark).
#
#   scripts/fetch-debian-source.sh PACKAGE MARKER [DIR]
#
# MARKER is a file of the unpacked source (relative to it) whose presence
# shows the source is there; DIR defaults to third_party/PACKAGE. Needs
# deb-src entries in apt's sources and a fresh 'apt-get update'
# (scripts/setup-debian.sh does both). Does nothing when DIR already holds an
# unpacked source. The source is never committed (third_party/ is ignored).
set -euo pipefail

if [ $# -lt 2 ]; then
  sed -n '6s/^# *//p' "$0" >&2
  exit 2
fi
package=$1
marker=$2
repo=$(cd "$(dirname "$0")/.." && pwd)
dest=${3:-$repo/third_party/$package}
case "$dest" in /*) ;; *) dest=$PWD/$dest ;; esac

stamp=$dest/.unpacked-from
if [ -f "$stamp" ] && [ -f "$dest/$marker" ]; then
  echo "$package source already in $dest ($(cat "$stamp"))"
  exit 0
fi

if ! apt-cache showsrc "$package" 2>/dev/null | grep -q "^Package: $package\$"; then
  echo "$0: apt knows no source package $package." >&2
  echo "Run scripts/setup-debian.sh (it adds deb-src entries and runs apt-get update)." >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Run by root, apt downloads as its own unprivileged user where that exists.
if [ "$(id -u)" = 0 ] && id _apt >/dev/null 2>&1; then
  chown _apt "$work"
fi

(cd "$work" && apt-get source --download-only -q "$package")
dsc=$(ls "$work"/"$package"_*.dsc)
# dpkg-source checks the files against the .dsc and applies debian/patches.
# Its warning that it cannot verify the .dsc signature is expected: apt has
# already checked every file against the archive's signed index.
dpkg-source -x "$dsc" "$work/$package"
basename "$dsc" >"$work/$package/.unpacked-from"

rm -rf "$dest"
mkdir -p "$(dirname "$dest")"
mv "$work/$package" "$dest"
echo "$package source unpacked in $dest ($(cat "$stamp"))"
