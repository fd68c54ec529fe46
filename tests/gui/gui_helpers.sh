# What the GUI test scripts share (tests/gui/gui_test.sh and
# tests/gui/planted_dll_test.sh): wine in the tests' own prefix, gui_probe to
# read dialogs, xdotool to answer them, a program started in the background
# and waited for, and the checks. Sourced, with these set: repo (the
# source tree), work (the scratch directory), probe_exe (gui_probe.exe),
# shots (where screenshots go) and wine_prefix.

# --- wine ------------------------------------------------------------------
# The tests' own prefix, made once by wine-run.sh; then wine is called
# directly, so a test may choose its DLL overrides and debug channels. Each
# script has a prefix of its own: what one leaves there (the Open dialog
# remembers the last folder of each program) does not change what the other
# sees.
export WINEPREFIX=$wine_prefix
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
# The output directory holds exactly the source tree (and the package);
# further arguments are diff options for what else may lie there.
expect_tree() {  # TREE DIR [DIFF-OPTION...]
  local tree=$1 dir=$2
  shift 2
  if ! diff -r --exclude='*.exe' "$@" "$tree" "$dir" >/dev/null; then
    echo "  FAIL: the extracted tree differs from $tree:"
    diff -r --exclude='*.exe' "$@" "$tree" "$dir" | head -n 5 | sed 's/^/    /'
    failures=$((failures + 1))
  fi
}

# The error message box: of this caption, the only dialog with an OK (1).
error_box=(--control 1 --no-control 1000 --no-control 1002 "Pellmoor Extractor")

content() { cat "$1" 2>/dev/null || echo "(missing)"; }

# Types the password into the password dialog and confirms it.
enter_password() {
  expect_dialog Password || return 1
  typed "$(x11_of "$dump")" "$1" && keys "$(x11_of "$dump")" Return
}

# --- running the tests -------------------------------------------------------------
# Runs every function named test_* in turn (those GUI_TESTS, an extended
# regular expression, matches, when it is set); counts them in passed and
# failed.
run_tests() {
  passed=0
  failed=0
  for test in $(declare -F | sed -n 's/^declare -f \(test_.*\)$/\1/p' | grep -E "${GUI_TESTS:-.}"); do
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
}
