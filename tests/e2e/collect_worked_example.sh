#!/usr/bin/env bash
# The real keldrun on real files: started under libfaketime a second before
# the minute turns, it must collect the worked example byte for byte, delete
# the report, and end with status 0 on SIGTERM.
set -euo pipefail
keldrun=${1:?usage: collect_worked_example.sh path/to/keldrun}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"

work=$(mktemp -d)
trap 'kill -KILL "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
pid=0
cp "$keldrun" "$work/keldrun"
write_worked_example "$work" 0.1 0

start_faked "$work/keldrun" "2008-04-30 11:13:59" "$work/stderr.log"
wait_for "report collected" 20 test ! -e "$work/report.txt"
expect_bytes "$work/statistics.csv" worked_example_statistics

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || fail "exit status $status after SIGTERM"
grep -q "Keldrun aktiv" "$work/stderr.log" || fail "no 'Keldrun aktiv' on stderr"
grep -q "Bericht vom 4/30/2008 11:13 erfasst" "$work/stderr.log" || fail "no report line on stderr"
echo "ok: worked example collected, report deleted, clean exit"
