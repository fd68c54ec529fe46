#!/usr/bin/env bash
# DLL planting: a package is run from a download folder, where a web page
# may have dropped DLLs named like Windows' own. Windows looks for a DLL
# loaded by bare name in the program's folder first, unless it is one of
# its KnownDLLs; wine has no KnownDLLs and prefers its builtin DLLs, and a
# "n,b" override makes it look as Windows does. So each run here has a DLL
# planted beside the package (and in the current directory) under the name
# of every DLL that extractor.exe, extractor-console.exe or the system DLLs
# they use load by name, "n,b" for each that Windows searches for, and wine's
# trace of the DLLs loaded (WINEDEBUG=+loaddll). Every dialog is gone
# through: description, password (refused entry, show/hide), the key file's
# Open dialog browsing to the file, overwrite prompt, progress, the refusal
# list, both summaries and the Web site button; and the console program
# extracts, lists and tests. No planted DLL may be loaded (each leaves a
# marker file when it is), every DLL the trace shows must be one of the names
# below, and every run must succeed.
#
#   tests/gui/planted_dll_test.sh PACK EXTRACTOR_EXE CONSOLE_EXE GUI_PROBE_EXE PLANTED_DLL WORK_DIR
#
# Needs what tests/gui/gui_test.sh needs (scripts/gui-test.sh runs both).
# Ends with the line "N passed, N failed"; the exit code is 0 when nothing
# failed.
set -uo pipefail

if [ $# -ne 6 ]; then
  echo "usage: $0 PACK EXTRACTOR_EXE CONSOLE_EXE GUI_PROBE_EXE PLANTED_DLL WORK_DIR" >&2
  exit 2
fi
pack=$1
stub=$2
console=$3
probe_exe=$4
planted_dll=$5
work=$6
: "${DISPLAY:?an X display is needed}"

repo=$(cd "$(dirname "$0")/../.." && pwd)
shots=$work/planted/screenshots
wine_prefix=$work/planted-wine-prefix
rm -rf "$work/planted"
mkdir -p "$work/planted/runs" "$work/planted/packages" "$shots"

source "$repo/tests/gui/gui_helpers.sh"

# --- the DLLs ------------------------------------------------------------------------
# Loaded by name, under wine, by the programs or by the system DLLs they use
# (WINEDEBUG=+loaddll through the runs below), and searched for in the
# program's folder first by Windows: these get "n,b".
searched=(comctl32.dll uxtheme.dll msimg32.dll winspool.drv compstui.dll urlmon.dll wininet.dll mpr.dll)
# Windows' KnownDLLs (10 and 11) and the DLLs they import, which Windows
# always takes from the system folder: planted, and "b" (wine's own only),
# as Windows never looks for them elsewhere.
known=(advapi32.dll clbcatq.dll combase.dll comdlg32.dll coml2.dll gdi32.dll gdiplus.dll imagehlp.dll
  imm32.dll kernel32.dll kernelbase.dll msctf.dll msvcrt.dll normaliz.dll nsi.dll ntdll.dll ole32.dll
  oleaut32.dll psapi.dll rpcrt4.dll sechost.dll setupapi.dll shcore.dll shell32.dll shlwapi.dll ucrtbase.dll
  user32.dll win32u.dll wldap32.dll ws2_32.dll)
# Loaded under wine only, by wine's user32 as the process starts, before any
# code of the program runs (Windows' user32 imports neither), and wine's
# display driver: planted, "b".
wine_only=(version.dll zlib1.dll winex11.drv)

# Windows' search, as wine is told it: the program's folder first for those
# searched, never for the others.
overrides=$default_overrides
for dll in "${searched[@]}"; do overrides+=";$dll=n,b"; done
for dll in "${known[@]}" "${wine_only[@]}"; do overrides+=";$dll=b"; done

plant() {  # DIR
  mkdir -p "$1"
  local dll
  for dll in "${searched[@]}" "${known[@]}" "${wine_only[@]}"; do cp "$planted_dll" "$1/$dll"; done
}

is_listed() {  # NAME
  local dll
  for dll in "${searched[@]}" "${known[@]}" "${wine_only[@]}"; do [ "$dll" = "$1" ] && return 0; done
  return 1
}

# Fails the test when a planted DLL was loaded from DIR (its marker, or a
# native DLL other than the program itself in the trace), or when the trace
# shows a DLL the lists above lack. (Where wine finds a DLL it keeps builtin
# in the program's folder, the trace names that path with "builtin": wine's
# own DLL was loaded, not the planted one.)
expect_nothing_planted_loaded() {  # DIR LOG PROGRAM
  local dir=$1 log=$2 program=$3 marker path kind name loads=0
  for marker in "$dir"/*.loaded; do
    [ -e "$marker" ] || continue
    echo "  FAIL: the planted $(basename "${marker%.loaded}") was loaded"
    failures=$((failures + 1))
  done
  # PID:TID:trace:loaddll:build_module Loaded L"C:\\windows\\system32\\uxtheme.dll" at 70D80000: builtin
  # Wine's own processes (services, the desktop, the browser urlmon starts)
  # trace into the same log; the program's process is the one that loaded it.
  local pid
  pid=$(grep -i -m 1 "^[0-9a-f]*:[0-9a-f]*:trace:loaddll:build_module Loaded L\".*\\\\$program\"" "$log" | cut -d: -f1)
  if [ -z "$pid" ]; then
    echo "  FAIL: $program is not in the trace $log"
    failures=$((failures + 1))
    return
  fi
  while IFS=' ' read -r kind path; do
    loads=$((loads + 1))
    name=$(sed 's/.*\\\\//' <<<"$path" | tr '[:upper:]' '[:lower:]')
    if [ "$name" = "$program" ]; then
      continue
    elif [ "$kind" != builtin ]; then
      echo "  FAIL: loaded $path ($kind)"
      failures=$((failures + 1))
    elif ! is_listed "$name"; then
      echo "  FAIL: loaded $name, which this test does not plant: add it to its list"
      failures=$((failures + 1))
    fi
  done < <(sed -n "s/^$pid:[0-9a-f]*:trace:loaddll:build_module Loaded L\"\(.*\)\" at [0-9A-Fa-f]*: \([a-z]*\).*/\2 \1/p" "$log")
  if [ "$loads" -eq 0 ]; then
    echo "  FAIL: no DLL loads in the trace $log"
    failures=$((failures + 1))
  fi
}

# Starts a package as start() does, in a directory with the DLLs planted,
# the overrides set and the loads traced.
start_planted() {  # PACKAGE DIR
  plant "$2"
  start "$1" "$2" WINEDEBUG=+pid,+loaddll WINEDLLOVERRIDES="$overrides"
}

# The directory holds the tree, beside the package, the planted DLLs and
# whatever the test adds.
expect_extracted() {  # TREE DIR
  expect_tree "$1" "$2" --exclude='*.dll' --exclude='*.drv'
}

# --- packages ----------------------------------------------------------------------
password="secret words"
pkgs=$work/planted/packages
runs=$work/planted/runs
printf '%s\n' "$password" >"$pkgs/password.txt"
tree=$pkgs/tree
mkdir -p "$tree/docs"
printf 'hello\r\n' >"$tree/readme.txt"
seq 1 20000 >"$tree/docs/numbers.txt"
printf 'Quarterly figures\r\n' >"$pkgs/description.txt"
# Two files that exist where the package runs, and one name Windows refuses.
clash=$pkgs/clash
mkdir -p "$clash"
echo "new one" >"$clash/one.txt"
echo "new two" >"$clash/two.txt"
echo "device" >"$clash/aux.txt"
"$pack" --make-key-file "$pkgs/keys.kf" >/dev/null

p=(--stub "$stub")
"$pack" "${p[@]}" --password-file "$pkgs/password.txt" --summary --brand torvane \
  --description-file "$pkgs/description.txt" "$tree" "$pkgs/torvane.exe"
"$pack" "${p[@]}" --key-file "$pkgs/keys.kf" "$tree" "$pkgs/keyfile.exe"
"$pack" "${p[@]}" --password-file "$pkgs/password.txt" --summary "$clash" "$pkgs/clash.exe"
"$pack" --stub "$console" --password-file "$pkgs/password.txt" "$tree" "$pkgs/console.exe"
"$pack" --stub "$console" --key-file "$pkgs/keys.kf" "$tree" "$pkgs/console-keyfile.exe"

# --- extractor.exe -------------------------------------------------------------------

# Description, a refused password, show/hide, the progress window, the
# Torvane summary and its Web site button (urlmon).
test_description_password_and_web_site() {
  local out=$runs/torvane
  start_planted "$pkgs/torvane.exe" "$out"
  torvane_dialogs "$out"
  expect_nothing_planted_loaded "$out" "$run_log" torvane.exe
}
torvane_dialogs() {
  local out=$1
  expect_dialog "Pellmoor Description" || return
  keys "$(x11_of "$dump")" Return
  expect_dialog Password || return
  local window
  window=$(x11_of "$dump")
  keys "$window" Return  # nothing typed: refused in a message box
  expect_dialog "${error_box[@]}" || return
  keys "$(x11_of "$dump")" Return
  expect_dialog --gone "${error_box[@]}"
  typed "$window" "$password"
  keys "$window" Tab space  # Hide
  expect_dialog --text 1006 Show Password || return
  keys "$window" Return
  expect_dialog Torvane || return
  check "Web site enabled" "$(enabled_of "$dump" 1011)" "1"
  keys "$(x11_of "$dump")" Tab space  # Web site
  expect_exit 0
  expect_extracted "$tree" "$out"
}

# The key file's Open dialog: browsed to the key file's folder, then the
# file chosen there.
test_key_file_browsed_to() {
  local out=$runs/key-file
  start_planted "$pkgs/keyfile.exe" "$out"
  key_file_dialogs "$out"
  expect_nothing_planted_loaded "$out" "$run_log" keyfile.exe
}
key_file_dialogs() {
  local out=$1
  expect_dialog --control 1 --control 2 "Select Key File" || return
  local window folder
  window=$(x11_of "$dump")
  folder="Z:$(sed 's|/|\\|g' <<<"$pkgs")"
  keys "$window" End shift+Home BackSpace
  typed "$window" "$folder"
  keys "$window" Return  # into the folder
  sleep 1
  typed "$window" "keys.kf"
  keys "$window" Return
  expect_exit 0
  expect_extracted "$tree" "$out"
}

# The overwrite prompt (Replace, then Replace All), the refusal list, the
# Pellmoor summary; the refused entry makes the exit code 1.
test_overwrite_refusals_and_summary() {
  local out=$runs/clash
  plant "$out"
  echo "old one" >"$out/one.txt"
  echo "old two" >"$out/two.txt"
  start_planted "$pkgs/clash.exe" "$out"
  clash_dialogs "$out"
  expect_nothing_planted_loaded "$out" "$run_log" clash.exe
}
clash_dialogs() {
  local out=$1
  enter_password "$password" || return
  expect_dialog --text 1004 'File "' "Pellmoor Extractor" || return
  keys "$(x11_of "$dump")" Return  # Replace
  expect_dialog --text 1004 'File "' "Pellmoor Extractor" || return
  keys "$(x11_of "$dump")" Tab space  # Replace All
  expect_dialog --text 65535 "Can't extract" "${error_box[@]}" || return
  keys "$(x11_of "$dump")" Return
  expect_dialog Pellmoor || return
  keys "$(x11_of "$dump")" Return
  expect_exit 1
  check "one" "$(content "$out/one.txt")" "new one"
  check "two" "$(content "$out/two.txt")" "new two"
  check "aux.txt refused" "$(ls "$out" | grep -ci '^aux')" "0"
}

# --- extractor-console.exe -------------------------------------------------------------

# Runs the console package in DIR with the DLLs planted there and in the
# current directory (DIR-cwd); checks the exit code. Each run's trace is
# DIR.N.log.
console_runs=0
run_console() {  # PACKAGE DIR EXPECTED_EXIT ARGS...
  local package=$1 dir=$2 expected=$3
  shift 3
  plant "$dir"
  plant "$dir-cwd"
  cp -n "$package" "$dir/"
  console_runs=$((console_runs + 1))
  run_log=$dir.$console_runs.log
  (cd "$dir-cwd" && env WINEDEBUG=+pid,+loaddll WINEDLLOVERRIDES="$overrides" wine "$dir/$(basename "$package")" "$@" \
    </dev/null >"$run_log" 2>&1)
  local status=$?
  check "exit code of $(basename "$package") $*" "$status" "$expected"
  expect_nothing_planted_loaded "$dir" "$run_log" "$(basename "$package")"
  expect_nothing_planted_loaded "$dir-cwd" "$run_log" "$(basename "$package")"
}

test_console_extracts_lists_and_tests() {
  local out=$runs/console
  run_console "$pkgs/console.exe" "$out" 0 -l -p "$pkgs/password.txt"
  run_console "$pkgs/console.exe" "$out" 0 -t -p "$pkgs/password.txt"
  run_console "$pkgs/console.exe" "$out" 0 -y -p "$pkgs/password.txt"
  expect_extracted "$tree" "$out"
  echo "changed" >"$out/readme.txt"
  run_console "$pkgs/console.exe" "$out" 0 -o all -p "$pkgs/password.txt"
  check "replaced" "$(content "$out/readme.txt")" "$(content "$tree/readme.txt")"
  run_console "$pkgs/console.exe" "$out" 0 -o all -p "$pkgs/password.txt" -d "$out-elsewhere"
  expect_extracted "$tree" "$out-elsewhere"
  run_console "$pkgs/console.exe" "$out" 1 -y -p "$pkgs/description.txt"  # a wrong password
  local keyed=$runs/console-keyfile
  run_console "$pkgs/console-keyfile.exe" "$keyed" 0 -k "$pkgs/keys.kf"
  expect_extracted "$tree" "$keyed"
}

run_tests
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
