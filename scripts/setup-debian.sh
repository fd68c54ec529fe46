#!/usr/bin/env bash
# Installs everything the builds and tests need on a Debian 12 machine.
# Safe to run again. Run it as root, or as a user who may use sudo: it then
# runs itself again through sudo (a fresh container, where root has no sudo,
# needs none).
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "$0: run this as root (there is no sudo to become root with)" >&2
    exit 1
  fi
  exec sudo "$0" "$@"
fi
export DEBIAN_FRONTEND=noninteractive

# wine32 needs the i386 architecture.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi

# Source entries (deb-src) mirror the machine's own binary entries, so that
# 'apt-get source bzip2' works without naming any host here.
src_list=/etc/apt/sources.list.d/extractor-deb-src.sources
if [ ! -f "$src_list" ]; then
  tmp=$(mktemp)
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    case "$f" in "$src_list") continue ;; esac
    # Keep only stanzas of type deb; rewrite their type to deb-src.
    awk 'BEGIN { RS=""; ORS="\n\n" } /(^|\n)Types:[ \t]*deb([ \t]|\n|$)/ { sub(/Types:[ \t]*deb/, "Types: deb-src"); print }' "$f" >>"$tmp"
  done
  if [ -f /etc/apt/sources.list ]; then
    grep -E '^[[:space:]]*deb[[:space:]]' /etc/apt/sources.list |
      sed -E 's/^([[:space:]]*)deb([[:space:]])/\1deb-src\2/' >"${src_list%.sources}.list" || true
    [ -s "${src_list%.sources}.list" ] || rm -f "${src_list%.sources}.list"
  fi
  mv "$tmp" "$src_list"
  chmod 644 "$src_list"
fi

apt-get update -q

apt-get install -y -q --no-install-recommends \
  build-essential cmake ninja-build pkg-config git ca-certificates \
  googletest libgtest-dev libbenchmark-dev \
  libbz2-dev bzip2 libssl-dev openssl \
  dpkg-dev \
  g++-mingw-w64-i686 mingw-w64-i686-dev binutils-mingw-w64-i686 \
  wine wine32 \
  xvfb xdotool openbox imagemagick x11-utils \
  tmux hyperfine valgrind \
  clang libclang-rt-14-dev locales

# The locales the tests run wine in: their ANSI code pages are 932 and 936,
# whose two-byte characters may end in the byte of '\' or '|'.
for locale in ja_JP zh_CN; do
  if ! locale -a | grep -qx "$locale.utf8"; then
    localedef -i "$locale" -f UTF-8 "$locale.UTF-8"
  fi
done
