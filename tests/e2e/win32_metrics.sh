#!/usr/bin/env bash
# keldrun.exe under Wine with a Metrics section writes the same metrics file
# as the Linux build (the worked example's fixture): it replaces a file that
# is there already, leaves no temporary file, and writes LF line ends without
# a byte order mark. Waits for the real minute to turn, like
# win32_collect_worked_example.sh.
set -euo pipefail
source "$(dirname "$0")/win32_lib.sh"
wine_test_arguments keldrun version -- "$@"

keldrun_work "$keldrun"
mkdir "$work/textfile"
prom=$work/textfile/keldrun.prom
printf 'older contents\r\n' >"$prom"
windows_worked_example 0.1 0 :Metrics "$(windows_path "$prom")" ':End Metrics'

# The report's time is read as local time: UTC here, as in the fixture.
export TZ=UTC
start_windows_session
start_wine "$work/keldrun.exe" "$work/stderr.log"
wait_for "the metrics file of the start" 90 grep -q '^keldrun_reports_collected_total 0$' "$prom"
wait_for "report collected" 90 test ! -e "$work/report.txt"
wait_for "the metrics file after the report" 30 grep -q '^keldrun_reports_collected_total 1$' "$prom"

close_keldrun 30

[ "$(head -c 3 "$prom" | od -An -tx1 | tr -d ' ')" != efbbbf ] || fail "byte order mark at the start"
! grep -q $'\r' "$prom" || fail "CR in the metrics file"
[ "$(tail -c 1 "$prom" | od -An -tx1 | tr -d ' ')" = 0a ] || fail "last line not ended by LF"
[ "$(ls "$work/textfile")" = keldrun.prom ] || fail "left in the directory: $(ls "$work/textfile")"
start=$(awk '$1 == "keldrun_start_time_seconds" {print $2}' "$prom")
collected=$(awk '$1 == "keldrun_last_collected_timestamp_seconds" {print $2}' "$prom")
now=$(date +%s)
[ $((now - start)) -ge 0 ] && [ $((now - start)) -lt 600 ] || fail "start time $start, now $now"
[ "$collected" -ge "$start" ] && [ "$collected" -le "$now" ] || fail "collected at $collected"
expect_bytes "$prom" worked_example_metrics "$prom" "$version" "$start" "$collected"
echo "ok: keldrun.exe replaced the metrics file with the worked example's, LF, no BOM"
