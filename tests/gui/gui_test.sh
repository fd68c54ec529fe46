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
wine_prefix=$work/wine-prefix
rm -rf "$work/runs" "$work/packages" "$shots"
mkdir -p "$work/runs" "$work/packages" "$shots"

source "$repo/tests/gui/gui_helpers.sh"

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
run_tests
rm -f "$pkgs/large.exe" "$pkgs/large/large.bin" "$work/runs/progress-cancel/large.exe" "$work/runs/progress-cancel/large.bin"
echo "screenshots: $shots"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
