#!/usr/bin/env bash
# A second keldrun started from the same directory (the same Tavimo.ini)
# refuses with a message and status 1 while the first keeps collecting; once
# the first is killed with SIGKILL the next start runs normally.
set -euo pipefail
keldrun=${1:?usage: single_instance.sh path/to/keldrun}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"

make_work
first=''
kill_on_exit+=(first)
cp "$keldrun" "$work/keldrun"
write_worked_example "$work" 0.1 0
mv "$work/report.txt" "$work/report.later"

start_faked "$work/keldrun" "2008-04-30 11:13:59" "$work/first.log"
first=$pid
wait_for "first keldrun running" 20 grep -q "Keldrun aktiv" "$work/first.log"

status=0
timeout 30 "$work/keldrun" 2>"$work/second.log" || status=$?
log=$work/second.log
[ "$status" -eq 1 ] || fail "second start ended with status $status, expected 1"
grep -q "Keldrun wird nicht gestartet: $work/Tavimo.ini" "$work/second.log" ||
  fail "second start gave no message naming $work/Tavimo.ini"
kill -0 "$first" || fail "the first keldrun did not survive the second start"

kill -KILL "$first"
wait "$first" 2>/dev/null || true
first=''
mv "$work/report.later" "$work/report.txt"
start_faked "$work/keldrun" "2008-04-30 11:13:59" "$work/third.log"
wait_for "report collected after the restart" 30 test ! -e "$work/report.txt"
expect_bytes "$work/statistics.csv" worked_example_statistics
kill -TERM "$pid"
wait "$pid" || fail "restarted keldrun did not end cleanly on SIGTERM"
echo "ok: second start refused, lock gone with the killed first, restart collected"
