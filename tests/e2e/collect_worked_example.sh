#!/usr/bin/env bash
# The real keldrun on real files, headless: started under libfaketime a
# second before the minute turns, it must collect the worked example byte for
# byte, delete the report, and end with status 0 on SIGTERM. Run without
# DISPLAY (the window module, and with it FLTK, must not even be loaded), with
# a DISPLAY that cannot be opened (the program must fall back to running
# without a window instead of being ended by the toolkit), and with a DISPLAY
# but without the window module beside the program (as on a system without
# FLTK: it must say so and run without a window).
set -euo pipefail
keldrun=${1:?usage: collect_worked_example.sh path/to/keldrun}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"

make_work

# collect_headless NAME DISPLAY_VALUE MODULE (DISPLAY_VALUE empty: DISPLAY
# unset; MODULE yes or no: the window module copied beside the program)
collect_headless() {
  local name=$1 display=$2 module=$3 dir=$work/$1
  mkdir "$dir"
  cp "$keldrun" "$dir/keldrun"
  [ "$module" = no ] || cp "$(dirname "$keldrun")/keldrun-window.so" "$dir/"
  write_worked_example "$dir" 0.1 0
  if [ -z "$display" ]; then unset DISPLAY; else export DISPLAY=$display; fi
  start_faked "$dir/keldrun" "2008-04-30 11:13:59" "$dir/stderr.log"
  wait_for "$name: report collected" 30 test ! -e "$dir/report.txt"
  expect_bytes "$dir/statistics.csv" worked_example_statistics
  if [ -z "$display" ] && grep -q -e keldrun-window -e libfltk "/proc/$pid/maps"; then
    fail "$name: the window module or FLTK is loaded without a display"
  fi

  kill -TERM "$pid"
  local status=0
  wait "$pid" || status=$?
  pid=''
  [ "$status" -eq 0 ] || fail "$name: exit status $status after SIGTERM"
  grep -q "Keldrun aktiv" "$log" || fail "$name: no 'Keldrun aktiv' on stderr"
  grep -q "Bericht vom 4/30/2008 11:13 erfasst" "$log" || fail "$name: no report line on stderr"
  echo "ok: $name: worked example collected, report deleted, clean exit"
}

# A display number no server listens on (no TCP for a local name).
unreachable=$(unreachable_display)
# name|DISPLAY|module|what stderr must say
while IFS='|' read -r -u 3 name display module says; do
  collect_headless "$name" "$display" "$module"
  [ -z "$says" ] || grep -qF "$says" "$work/$name/stderr.log" ||
    fail "$name: the fallback to running without a window is not reported ($says)"
done 3<<EOF
no DISPLAY||yes|
unreachable DISPLAY|$unreachable|yes|Anzeige $unreachable nicht erreichbar
window module missing|$unreachable|no|Fenster nicht verfügbar (
EOF
