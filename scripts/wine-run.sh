#!/usr/bin/env bash
# Runs a Windows program under wine, quietly and without a display.
#
#   scripts/wine-run.sh [--prefix DIR] PROGRAM.exe [ARGS...]
#
# The wine prefix (default: $WINEPREFIX, else ./wine-prefix) is created on
# first use, once even when several runs start together. Mono and Gecko are
# not installed (their install prompts would need a display and a person),
# nor are menu entries made.
# DISPLAY is passed through, so a GUI program runs under Xvfb when one is set.
# EXTRACTOR_WINE_LOCALE: the locale to run in (default C.UTF-8).
# The exit code is the program's.
set -euo pipefail

prefix=${WINEPREFIX:-$PWD/wine-prefix}
if [ "${1:-}" = "--prefix" ]; then
  [ $# -ge 2 ] || { echo "usage: $0 [--prefix DIR] PROGRAM [ARGS...]" >&2; exit 2; }
  prefix=$2
  shift 2
fi
if [ $# -lt 1 ]; then
  echo "usage: $0 [--prefix DIR] PROGRAM [ARGS...]" >&2
  exit 2
fi

case "$prefix" in /*) ;; *) prefix=$PWD/$prefix ;; esac
export WINEPREFIX=$prefix
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# One locale everywhere: the ANSI code page is then 1252 on every machine,
# and Unix file names are UTF-8. EXTRACTOR_WINE_LOCALE chooses another, for
# tests of other code pages: wine takes the ANSI code page from it
# (ja_JP.UTF-8: 932, zh_CN.UTF-8: 936); the locale must exist (localedef).
export LC_ALL=${EXTRACTOR_WINE_LOCALE:-C.UTF-8}
# wine links the prefix's user folders into HOME; CI may run without one.
if [ -z "${HOME:-}" ]; then
  export HOME=$prefix-home
  mkdir -p "$HOME"
fi

# Wine run by root writes even read-only files (it opens them with root's
# rights), unlike Windows; tests that rely on the refusal can skip on this.
if [ "$(id -u)" = 0 ]; then
  export EXTRACTOR_WINE_AS_ROOT=1
fi

# With no standard input at all, give the program an empty one.
if ! { true <&0; } 2>/dev/null; then
  exec </dev/null
fi

if [ ! -f "$prefix/system.reg" ]; then
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    if [ ! -f "$prefix/system.reg" ]; then
      wine wineboot --init >"$prefix.log" 2>&1 </dev/null || true
      wineserver --wait || true
    fi
  ) 9>"$prefix.lock"
  if [ ! -f "$prefix/system.reg" ]; then
    echo "$0: could not create the wine prefix $prefix (see $prefix.log)" >&2
    exit 1
  fi
fi

exec wine "$@"
