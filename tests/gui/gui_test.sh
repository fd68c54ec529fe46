#!/usr/bin/env bash
# GUI tests of extractor.exe: self-extracting packages run under wine on an
# X display, answered through their real dialogs with xdotool as a person
# would (typing, Enter, Esc, Tab and Space), read back with gui_probe (which
# prints the texts and states of a dialog on screen), with a screenshot of
# every dialog.
#
#   tests/gui/gui_test.sh PACK EXTRACTOR_EXE GUI_PROBE_EXE WORK_DIR
#
# Needs DISPLAY (an X server with a window manager: keyboard focus needs
# one), wine, xdotool and ImageMagick's import; scripts/gui-test.sh sets all
# of that up. Screenshots go to WORK_DIR/screenshots. Ends with the line
# "N passed, N failed"; the exit code is 0 when nothing failed.
set -uo pipefail

if [ $# -ne 4 ]; then
  echo "usage: $0 PACK EXTRACTOR_EXE GUI_PROBE_EXE WORK_DIR" >&2
  exit 2
fi
pack=$1
stub=$2
probe_exe=$3
work=$4
: "${DISPLAY:?an X display is needed}"

repo=$(cd "$(dirname "$0")/../.." && pwd)
shots=$work/screenshots
rm -rf "$work/runs" "$work/packages" "$shots"
mkdir -p "$work/runs" "$work/packages" "$shots"

# --- wine ------------------------------------------------------------------
# The tests' own prefix, made once by wine-run.sh; then wine is called
# directly, so a test may choose its DLL overrides and debug channels.
export WINEPREFIX=$work/wine-prefix
export WINEARCH=win32
export LC_ALL=C.UTF-8
if [ -z "${HOME:-}" ]; then
  export HOME=$WINEPREFIX-home
  mkdir -p "$HOME"
fi
default_overrides="mscoree,mshtml=;winemenubuilder.exe=d"
"$repo/scripts/wine-run.sh" --prefix "$WINEPREFIX" "$probe_exe" --gone --timeout 0 "no such window" >/dev/null

# Runs gui_probe with the given arguments; prints what it found.
probe() { WINEDEBUG=-all WINEDLLOVERRIDES=$default_overrides wine "$probe_exe" "$@" </dev/null; }

# The X window of a probe's dump.
x11_of() { sed -n 's/^window .* x11=\(0x[0-9a-f]*\)$/\1/p' <<<"$1"; }

# The text of control ID in a probe's dump, as the probe escapes it.
text_of() {
  sed -n "s/^control id=$2 class=[^ ]* enabled=[01] text=\"\(.*\)\"\( pos=[0-9-]*\| passwordchar=[0-9]*\)\?\$/\1/p" <<<"$1" | head -n 1
}
# The enabled state (0 or 1) and the password character of control ID.
enabled_of() { sed -n "s/^control id=$2 class=[^ ]* enabled=\([01]\) .*/\1/p" <<<"$1" | head -n 1; }
passwordchar_of() { sed -n "s/^control id=$2 .* passwordchar=\([0-9]*\)\$/\1/p" <<<"$1" | head -n 1; }

# Gives the keyboard to a window and presses keys there.
keys() {
  local window=$1
  shift
  timeout 10 xdotool windowactivate --sync "$window" && xdotool key --delay 40 "$@"
}
typed() {
  local window=$1
  shift
  timeout 10 xdotool windowactivate --sync "$window" && xdotool type --delay 15 "$@"
}

shot() {
  if [ -z "$2" ]; then
    echo "  FAIL: no window to take $1.png of"
    failures=$((failures + 1))
    return 1
  fi
  timeout 20 import -frame -window "$2" "$shots/$1.png"
}
shot_screen() { timeout 20 import -window root "$shots/$1.png"; }

# --- the extractor under test ---------------------------------------------------
run_pid=
run_log=

# Copies the package into a fresh directory (the output goes beside it) and
# starts it. Extra arguments are environment settings for wine.
start() {
  local package=$1 dir=$2
  shift 2
  mkdir -p "$dir"
  cp "$package" "$dir/"
  run_log=$dir.log
  (cd "$dir" && exec env WINEDEBUG=-all WINEDLLOVERRIDES=$default_overrides "$@" wine "./$(basename "$package")" \
    </dev/null >"$run_log" 2>&1) &
  run_pid=$!
}

# Waits for the extractor to end; its exit code goes to $exit_code.
exit_code=
finish() {
  local deadline=$((SECONDS + ${1:-30}))
  while kill -0 "$run_pid" 2>/dev/null; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      kill "$run_pid" 2>/dev/null
      wait "$run_pid" 2>/dev/null
      exit_code=timeout
      return 1
    fi
    sleep 0.1
  done
  wait "$run_pid"
  exit_code=$?
  run_pid=
}

# --- checks ----------------------------------------------------------------------
failures=0
check() {  # WHAT ACTUAL EXPECTED
  if [ "$2" != "$3" ]; then
    echo "  FAIL: $1: got '$2', expected '$3'"
    failures=$((failures + 1))
  fi
}
# A dialog must be on screen: its dump goes to $dump, else the test fails.
dump=
expect_dialog() {
  if ! dump=$(probe "$@"); then
    echo "  FAIL: no dialog: $*"
    failures=$((failures + 1))
    return 1
  fi
}
expect_exit() {
  finish "${2:-30}"
  check "exit code" "$exit_code" "$1"
}
# The output directory holds exactly the source tree (and the package).
expect_tree() {
  if ! diff -r --exclude='*.exe' "$1" "$2" >/dev/null; then
    echo "  FAIL: the extracted tree differs from $1:"
    diff -r --exclude='*.exe' "$1" "$2" | head -n 5 | sed 's/^/    /'
    failures=$((failures + 1))
  fi
}

# The error message box: of this caption, the only dialog with an OK (1).
error_box=(--control 1 --no-control 1000 --no-control 1002 "Pellmoor Extractor")

# Kilobytes as the summary rounds them.
kilobytes() {
  local bytes=$1 k=$(($1 >> 10))
  if [ "$k" -ne 0 ]; then
    [ $((bytes - k * 1024)) -gt 512 ] && k=$((k + 1))
  elif [ "$bytes" -ne 0 ]; then
    k=1
  fi
  echo "$k"
}

# --- packages ----------------------------------------------------------------------
password="secret words"
pkgs=$work/packages
printf '%s\n' "$password" >"$pkgs/password.txt"

tree=$pkgs/tree
mkdir -p "$tree/docs/deep" "$tree/empty dir"
printf 'hello\r\n' >"$tree/readme.txt"
seq 1 20000 >"$tree/docs/numbers.txt"
head -c 70000 /dev/urandom >"$tree/docs/deep/noise.bin"
: >"$tree/docs/empty.txt"
tree_directories=3
tree_files=4
tree_bytes=$(find "$tree" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')

# Every file of this tree but the last exists already where the overwrite
# tests run. The last one makes the payload several chunks long, so the
# questions come while chunks are still to be read.
clash=$pkgs/clash
mkdir -p "$clash/sub"
for name in f1 f2 f3 f4 f5 sub/f6; do echo "new $name" >"$clash/$name.txt"; done
head -c 100000 /dev/urandom >"$clash/zz.bin"

printf 'Quarterly figures\r\n\r\nThis package holds the reports of the third quarter.\r\n' >"$pkgs/description.txt"
for i in $(seq 1 40); do printf 'Line %d of the description: longer than the box is wide, so the box scrolls sideways to show the whole line.\r\n' "$i"; done \
  >>"$pkgs/description.txt"

# A payload large enough to be cancelled on its way (a few seconds).
mkdir -p "$pkgs/large"
truncate -s 128M "$pkgs/large/large.bin"

"$pack" --make-key-file "$pkgs/keys.kf" --records 3 >"$pkgs/key-ids.txt"
key_id=$(sed -n 2p "$pkgs/key-ids.txt")

p=(--stub "$stub")
"$pack" "${p[@]}" --password-file "$pkgs/password.txt" --summary "$tree" "$pkgs/pellmoor.exe"
"$pack" "${p[@]}" --password-file "$pkgs/password.txt" --summary --brand torvane \
  --description-file "$pkgs/description.txt" "$tree" "$pkgs/torvane.exe"
"$pack" "${p[@]}" --password-file "$pkgs/password.txt" "$clash" "$pkgs/clash.exe"
"$pack" "${p[@]}" --password-file "$pkgs/password.txt" --compress never "$pkgs/large" "$pkgs/large.exe"
"$pack" "${p[@]}" --key-file "$pkgs/keys.kf" --key-id "$key_id" --mode cfb "$tree" "$pkgs/keyfile.exe"

# Makes the files of the clash tree exist in DIR with their old contents.
old_clash() {
  mkdir -p "$1/sub"
  for name in f1 f2 f3 f4 f5 sub/f6; do echo "old $name" >"$1/$name.txt"; done
}
content() { cat "$1" 2>/dev/null || echo "(missing)"; }

# Types the password into the password dialog and confirms it.
enter_password() {
  expect_dialog Password || return 1
  typed "$(x11_of "$dump")" "$1" && keys "$(x11_of "$dump")" Return
}

# --- tests ----------------------------------------------------------------------------

test_password_extracts_the_tree() {
  local out=$work/runs/password
  start "$pkgs/pellmoor.exe" "$out"
  expect_dialog Password || return
  shot password-dialog "$(x11_of "$dump")"
  check "edit box" "$(text_of "$dump" 1005)" ""
  # Spaces around and inside are normalised away: the same key.
  enter_password "  secret    words " || return
  expect_dialog Pellmoor || return
  shot summary-pellmoor "$(x11_of "$dump")"
  check "directories" "$(text_of "$dump" 1008)" "$tree_directories"
  check "files" "$(text_of "$dump" 1009)" "$tree_files"
  check "kilobytes" "$(text_of "$dump" 1010)" "$(kilobytes "$tree_bytes")"
  check "no Web site button" "$(enabled_of "$dump" 1011)" ""
  keys "$(x11_of "$dump")" Return
  expect_exit 0
  expect_tree "$tree" "$out"
}

test_show_hide_toggles_the_display() {
  start "$pkgs/pellmoor.exe" "$work/runs/show-hide"
  expect_dialog Password || return
  local window
  window=$(x11_of "$dump")
  check "toggle at first" "$(text_of "$dump" 1006)" "Hide"
  check "shown in clear" "$(passwordchar_of "$dump" 1005)" "0"
  typed "$window" "$password"
  keys "$window" Tab space  # the toggle is the next tab stop
  expect_dialog --text 1006 Show Password || return
  check "hidden behind asterisks" "$(passwordchar_of "$dump" 1005)" "42"
  check "entry kept" "$(text_of "$dump" 1005)" "$password"
  shot password-hidden "$window"
  keys "$window" Tab space  # the focus went back to the edit box
  expect_dialog --text 1006 Hide Password || return
  check "in clear again" "$(passwordchar_of "$dump" 1005)" "0"
  keys "$window" Escape
  expect_exit 1
}

test_refused_entries_keep_the_dialog_open() {
  local out=$work/runs/refused
  start "$pkgs/pellmoor.exe" "$out"
  expect_dialog Password || return
  local window long
  window=$(x11_of "$dump")
  keys "$window" Return  # nothing typed
  expect_dialog "${error_box[@]}" || return
  shot password-refused "$(x11_of "$dump")"
  check "empty entry" "$(text_of "$dump" 65535)" "Password must include at least one non-space character."
  keys "$(x11_of "$dump")" Return
  expect_dialog --gone "${error_box[@]}"
  typed "$window" "   "
  keys "$window" Return
  expect_dialog "${error_box[@]}" || return
  check "spaces only" "$(text_of "$dump" 65535)" "Password must include at least one non-space character."
  keys "$(x11_of "$dump")" Return
  long=$(printf 'x%.0s' $(seq 1 513))
  timeout 10 xdotool windowactivate --sync "$window" && xdotool key --delay 10 End shift+Home BackSpace &&
    xdotool type --delay 2 "$long"
  expect_dialog --text 1005 "$long" Password || return
  keys "$window" Return
  expect_dialog "${error_box[@]}" || return
  check "513 characters" "$(text_of "$dump" 65535)" "Too long password (must be 512 chars max)."
  keys "$(x11_of "$dump")" Return
  expect_dialog --text 1005 "$long" Password || return  # the entry stays
  keys "$window" Escape
  expect_exit 1
  check "nothing written" "$(ls "$out")" "pellmoor.exe"
}

test_wrong_password_ends_in_the_message_box() {
  local out=$work/runs/wrong-password
  start "$pkgs/pellmoor.exe" "$out"
  enter_password "not the password" || return
  expect_dialog "${error_box[@]}" || return
  shot error-message "$(x11_of "$dump")"
  check "message" "$(text_of "$dump" 65535)" "Corrupted data file or wrong password."
  keys "$(x11_of "$dump")" Return
  expect_exit 1
}

test_description_cancel_ends_without_output() {
  local out=$work/runs/description-cancel
  start "$pkgs/torvane.exe" "$out"
  expect_dialog "Pellmoor Description" || return
  shot description "$(x11_of "$dump")"
  case "$(text_of "$dump" 1012)" in
    'Quarterly figures\r\n\r\nThis package holds'*) ;;
    *) check "description" "$(text_of "$dump" 1012 | cut -c 1-40)" "Quarterly figures..." ;;
  esac
  keys "$(x11_of "$dump")" Escape
  expect_exit 0
  check "nothing written" "$(ls "$out")" "torvane.exe"
}

test_description_decrypt_and_torvane_summary() {
  local out=$work/runs/description-decrypt
  # The navigation is traced, so the call and its address can be seen.
  start "$pkgs/torvane.exe" "$out" WINEDEBUG=trace+urlmon
  expect_dialog "Pellmoor Description" || return
  keys "$(x11_of "$dump")" Return  # Decrypt is the default button
  enter_password "$password" || return
  expect_dialog Torvane || return
  local window
  window=$(x11_of "$dump")
  shot summary-torvane "$window"
  check "files" "$(text_of "$dump" 1009)" "$tree_files"
  check "Web site enabled" "$(enabled_of "$dump" 1011)" "1"
  check "thank-you text" "$(grep -c 'text="Thank you for using Torvane' <<<"$dump")" "1"
  keys "$window" Escape  # does not end the summary
  if probe --gone --timeout 1 Torvane 2>/dev/null; then
    check "Esc on the summary" "closed it" "did nothing"
  fi
  keys "$window" Tab space  # from OK to Web site
  expect_exit 0
  check "navigation" "$(grep -c 'HlinkNavigateString .*L"https://www.torvane.example/"' "$run_log")" "1"
  expect_tree "$tree" "$out"
}

test_summary_without_urlmon_disables_web_site() {
  start "$pkgs/torvane.exe" "$work/runs/no-urlmon" WINEDLLOVERRIDES="$default_overrides;urlmon=d"
  expect_dialog "Pellmoor Description" || return
  keys "$(x11_of "$dump")" Return
  enter_password "$password" || return
  expect_dialog Torvane || return
  shot summary-torvane-without-urlmon "$(x11_of "$dump")"
  check "Web site disabled" "$(enabled_of "$dump" 1011)" "0"
  keys "$(x11_of "$dump")" Return
  expect_exit 0
}

# f1 Replace (Enter), f2 Skip, f3 Skip All: the rest is skipped unasked.
test_overwrite_replace_skip_skip_all() {
  local out=$work/runs/overwrite
  old_clash "$out"
  start "$pkgs/clash.exe" "$out"
  enter_password "$password" || return
  expect_dialog --text 1004 'File "f1.txt" already exists.' "Pellmoor Extractor" || return
  shot_screen overwrite-prompt-and-progress
  shot overwrite-prompt "$(x11_of "$dump")"
  keys "$(x11_of "$dump")" Return
  expect_dialog --text 1004 'File "f2.txt" already exists.' "Pellmoor Extractor" || return
  keys "$(x11_of "$dump")" Tab Tab space
  expect_dialog --text 1004 'File "f3.txt" already exists.' "Pellmoor Extractor" || return
  keys "$(x11_of "$dump")" Tab Tab Tab space
  expect_exit 0
  check "f1" "$(content "$out/f1.txt")" "new f1"
  local name
  for name in f2 f3 f4 f5 sub/f6; do check "$name" "$(content "$out/$name.txt")" "old $name"; done
}

test_overwrite_replace_all() {
  local out=$work/runs/overwrite-all
  old_clash "$out"
  start "$pkgs/clash.exe" "$out"
  enter_password "$password" || return
  expect_dialog --text 1004 'File "f1.txt" already exists.' "Pellmoor Extractor" || return
  keys "$(x11_of "$dump")" Tab space
  expect_exit 0
  local name
  for name in f1 f2 f3 f4 f5 sub/f6; do check "$name" "$(content "$out/$name.txt")" "new $name"; done
}

test_overwrite_cancel_ends_the_run() {
  local out=$work/runs/overwrite-cancel
  old_clash "$out"
  start "$pkgs/clash.exe" "$out"
  enter_password "$password" || return
  expect_dialog --text 1004 'File "f1.txt" already exists.' "Pellmoor Extractor" || return
  keys "$(x11_of "$dump")" Return
  expect_dialog --text 1004 'File "f2.txt" already exists.' "Pellmoor Extractor" || return
  keys "$(x11_of "$dump")" Escape
  expect_exit 1 10  # at once: no message box waits for an answer
  check "f1 written before" "$(content "$out/f1.txt")" "new f1"
  check "f2" "$(content "$out/f2.txt")" "old f2"
}

test_progress_cancel_aborts() {
  local out=$work/runs/progress-cancel
  start "$pkgs/large.exe" "$out"
  enter_password "$password" || return
  expect_dialog --control 1000 --text 1001 'Decrypting file "large.bin"' "Pellmoor Extractor" || return
  keys "$(x11_of "$dump")" Escape
  expect_dialog "${error_box[@]}" || return
  check "message" "$(text_of "$dump" 65535)" "Operation aborted"
  keys "$(x11_of "$dump")" Return
  expect_exit 1
  local size
  size=$(stat -c %s "$out/large.bin" 2>/dev/null || echo 0)
  if [ "$size" -ge $((128 << 20)) ]; then check "large.bin cut short" "$size bytes" "fewer than 128 MiB"; fi
}

# The progress window on screen, for its picture, while the first question
# holds the run; its Cancel counts even then, and the run ends once the
# chunk in hand is done.
test_progress_cancel_while_the_prompt_is_open() {
  local out=$work/runs/progress-cancel-prompt
  old_clash "$out"
  start "$pkgs/clash.exe" "$out"
  enter_password "$password" || return
  local prompt
  expect_dialog --control 1002 "Pellmoor Extractor" || return
  prompt=$(x11_of "$dump")
  expect_dialog --control 1000 --text 1001 'Decrypting file "f1.txt"' "Pellmoor Extractor" || return
  shot progress-window "$(x11_of "$dump")"
  keys "$(x11_of "$dump")" Escape
  expect_dialog --gone --control 1000 "Pellmoor Extractor"
  keys "$prompt" Tab Tab Tab space  # Skip All: the chunk ends without more questions
  expect_dialog "${error_box[@]}" || return
  check "message" "$(text_of "$dump" 65535)" "Operation aborted"
  keys "$(x11_of "$dump")" Return
  expect_exit 1
}

test_key_file_chosen_in_the_open_dialog() {
  local out=$work/runs/key-file
  start "$pkgs/keyfile.exe" "$out"
  expect_dialog --control 1 --control 2 "Select Key File" || return
  shot open-dialog "$(x11_of "$dump")"
  local key_path
  key_path="Z:$(sed 's|/|\\|g' <<<"$pkgs/keys.kf")"
  keys "$(x11_of "$dump")" End shift+Home BackSpace
  typed "$(x11_of "$dump")" "$key_path"
  keys "$(x11_of "$dump")" Return
  expect_exit 0
  expect_tree "$tree" "$out"
}

test_key_file_cancel() {
  local out=$work/runs/key-file-cancel
  start "$pkgs/keyfile.exe" "$out"
  expect_dialog --control 1 --control 2 "Select Key File" || return
  keys "$(x11_of "$dump")" Escape
  expect_exit 1
  check "nothing written" "$(ls "$out")" "keyfile.exe"
}

# --- run them -------------------------------------------------------------------------
passed=0
failed=0
for test in $(declare -F | sed -n 's/^declare -f \(test_.*\)$/\1/p'); do
  started=$SECONDS
  failures=0
  echo "--- ${test#test_}"
  "$test"
  if [ -n "$run_pid" ]; then  # still running: a step failed; end it
    finish 2 || failures=$((failures + 1))
    wineserver -k 2>/dev/null
  fi
  if [ "$failures" -eq 0 ]; then
    passed=$((passed + 1))
    echo "ok ${test#test_} ($((SECONDS - started)) s)"
  else
    failed=$((failed + 1))
    echo "FAILED ${test#test_} ($((SECONDS - started)) s)"
  fi
done
rm -f "$pkgs/large.exe" "$pkgs/large/large.bin" "$work/runs/progress-cancel/large.exe" "$work/runs/progress-cancel/large.bin"
echo "screenshots: $shots"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
