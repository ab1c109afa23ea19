#!/usr/bin/env bash
# The real keldrun on real files, headless: started under libfaketime a
# second before the minute turns, it must collect the worked example byte for
# byte, delete the report, and end with status 0 on SIGTERM. Run once without
# DISPLAY and once with a DISPLAY that cannot be opened (the program must
# fall back to running without a window instead of being ended by the
# toolkit).
set -euo pipefail
keldrun=${1:?usage: collect_worked_example.sh path/to/keldrun}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"

make_work

# collect_headless NAME DISPLAY_VALUE (empty: DISPLAY unset)
collect_headless() {
  local name=$1 display=$2 dir=$work/$1
  mkdir "$dir"
  cp "$keldrun" "$dir/keldrun"
  write_worked_example "$dir" 0.1 0
  if [ -z "$display" ]; then unset DISPLAY; else export DISPLAY=$display; fi
  start_faked "$dir/keldrun" "2008-04-30 11:13:59" "$dir/stderr.log"
  wait_for "$name: report collected" 30 test ! -e "$dir/report.txt"
  expect_bytes "$dir/statistics.csv" worked_example_statistics

  kill -TERM "$pid"
  local status=0
  wait "$pid" || status=$?
  pid=''
  [ "$status" -eq 0 ] || fail "$name: exit status $status after SIGTERM"
  grep -q "Keldrun aktiv" "$log" || fail "$name: no 'Keldrun aktiv' on stderr"
  grep -q "Bericht vom 4/30/2008 11:13 erfasst" "$log" || fail "$name: no report line on stderr"
  echo "ok: $name: worked example collected, report deleted, clean exit"
}

collect_headless "no DISPLAY" ""
# A display number no server listens on (no TCP for a local name).
unreachable=$(unreachable_display)
collect_headless "unreachable DISPLAY" "$unreachable"
grep -q "Anzeige $unreachable nicht erreichbar" "$work/unreachable DISPLAY/stderr.log" ||
  fail "the fallback to running without a window is not reported"
