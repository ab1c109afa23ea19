# Wine's part of the harness for keldrun.exe on a private X server. A Wine
# test sources this file only (it brings lib.sh) and reads its arguments with
# wine_test_arguments; the package tests source it after lib.sh and set
# $wine_run and $prefix themselves.

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# wine_test_arguments NAME... -- ARG...: a Wine test takes its own arguments
# first and then CMake's emulator of the Windows build, cmake/wine-run and the
# build's Wine prefix. Sets each variable NAME to the ARG in its place and
# $wine_run and $prefix to the last two; exits with a usage line unless every
# one is there and not empty.
wine_test_arguments() {
  local names=() name
  while [ "$1" != -- ]; do names+=("$1"); shift; done
  shift
  local arg ok=1
  [ $# -eq $((${#names[@]} + 2)) ] || ok=''
  for arg in "$@"; do [ -n "$arg" ] || ok=''; done
  if [ -z "$ok" ]; then
    echo "usage: ${0##*/} ${names[*]} wine-run prefix" >&2
    exit 2
  fi
  for name in "${names[@]}"; do
    printf -v "$name" '%s' "$1"
    shift
  done
  wine_run=$1 prefix=$2
}

# keldrun_work KELDRUN_EXE: make_work, and keldrun.exe copied into $work,
# where it looks for its Tavimo.ini.
keldrun_work() {
  make_work
  cp "$1" "$work/keldrun.exe"
}

# windows_tavimo_ini TIME2CHECK WAIT [LINE...]: $work/Tavimo.ini, the worked
# example's configuration for $work/report.txt and $work/statistics.csv as
# Windows writes it (the paths on drive Z:, CR LF line ends), with LINEs
# added at its end.
windows_tavimo_ini() {
  {
    worked_example_ini "$(windows_path "$work/report.txt")" \
      "$(windows_path "$work/statistics.csv")" "$1" "$2"
    shift 2
    [ $# -eq 0 ] || printf '%s\n' "$@"
  } | sed 's/$/\r/' >"$work/Tavimo.ini"
}

# windows_worked_example TIME2CHECK WAIT [LINE...]: windows_tavimo_ini and the
# worked example's report waiting in $work/report.txt.
windows_worked_example() {
  windows_tavimo_ini "$@"
  cp "$worked_example_dir/report.txt" "$work/report.txt"
}

# restart_wineserver: stops the prefix's wineserver and waits until it is
# gone. The wineserver picks its display when it starts, so each test gets a
# fresh one that starts on the test's own X server, and stops it at the end
# so that later runs do not inherit a display that is gone.
restart_wineserver() {
  WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  WINEPREFIX=$prefix wineserver -w 2>/dev/null || true
}

# start_windows_session: creates the Wine prefix if needed, starts a private X
# server (start_xvfb) and a fresh wineserver; the EXIT trap of make_work ends
# the program, the wineserver and the X server.
start_windows_session() {
  "$wine_run" "$prefix" cmd /c exit 0 >/dev/null
  restart_wineserver
  cleanup_hooks+=(restart_wineserver)
  start_xvfb
}

# start_wine PROGRAM LOG: starts the Windows PROGRAM in the background with
# its stderr in LOG; sets $pid and $log. Without fd 7, the input of a helper
# (start_wine_helper), which would otherwise never end.
start_wine() {
  log=$2
  WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= wine "$1" 2>"$log" 7>&- &
  pid=$!
}

# close_keldrun SECONDS: closes keldrun.exe the way Windows asks a program to
# close (taskkill without /f sends WM_CLOSE to its window), waits up to
# SECONDS for $pid to end and fails unless it ended with status 0.
close_keldrun() {
  WINEPREFIX=$prefix WINEDEBUG=-all wine taskkill /im keldrun.exe >/dev/null 2>&1 7>&- ||
    fail "taskkill failed"
  wait_exit "$1"
  [ "$status" -eq 0 ] || fail "exit status $status after closing the window"
}

# A helper is a Windows program of the tests that takes something (a file,
# a mutex), says so on its standard output and keeps it until its standard
# input ends. One runs at a time; its PID is in $helper.
helper=''
kill_on_exit+=(helper)

# start_wine_helper NAME PROGRAM [ARG...]: starts the helper PROGRAM in the
# background with its output in $work/NAME.out, its errors in $work/NAME.err
# (shown when the test fails) and its input a fifo written through fd 7.
start_wine_helper() {
  local name=$1
  shift
  mkfifo "$work/$name.in"
  WINEPREFIX=$prefix WINEDEBUG=-all wine "$@" \
    <"$work/$name.in" >"$work/$name.out" 2>"$work/$name.err" &
  helper=$!
  show_on_fail+=("$work/$name.err")
  # Opening the fifo waits for the helper to open its end.
  exec 7>"$work/$name.in"
}

# helper_says NAME PATTERN: true once a line of the helper's output starts
# with PATTERN (a basic regular expression); fails when the helper ended
# without that line.
helper_says() {
  grep -q "^$2" "$work/$1.out" && return 0
  running "$helper" || grep -q "^$2" "$work/$1.out" ||
    fail "$1 ended without saying '$2'"
  return 1
}

# end_wine_helper SECONDS: ends the helper's input, waits up to SECONDS for
# it to end and fails unless it ended with status 0.
end_wine_helper() {
  exec 7>&-
  wait_for "the helper's end" "$1" eval '! running "$helper"'
  local status=0
  wait "$helper" || status=$?
  helper=''
  [ "$status" -eq 0 ] || fail "the helper ended with status $status"
}

# windows_path PATH: the Unix PATH as Wine's drive Z: shows it.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
