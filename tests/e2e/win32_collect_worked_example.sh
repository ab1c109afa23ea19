#!/usr/bin/env bash
# keldrun.exe under Wine with a Tavimo.ini beside it must show its window,
# collect the worked example byte for byte (the same bytes as the Linux
# build), delete the report, and end with status 0 when asked to close.
# Wine's clock cannot be moved, so the test waits for the minute to turn:
# at most a minute plus the start.
set -euo pipefail
source "$(dirname "$0")/win32_lib.sh"
wine_test_arguments keldrun -- "$@"

keldrun_work "$keldrun"
windows_worked_example 0.1 0

start_windows_session
start_wine "$work/keldrun.exe" "$work/stderr.log"

# Wine's start takes long on a loaded machine; the bound is generous.
wait_for "the window" 90 window_shown all
windows=$(keldrun_windows all)
[ "$(wc -l <<<"$windows")" -eq 1 ] || fail "expected one window named Keldrun, got: $windows"
[ "$(window_size "$windows")" = 391x206 ] || fail "client area $(window_size "$windows"), expected 391x206"

wait_for "report collected" 90 test ! -e "$work/report.txt"
expect_bytes "$work/statistics.csv" worked_example_statistics

close_keldrun 30
[ -z "$(keldrun_windows all)" ] || fail "window still there after the program ended"
grep -q "Keldrun aktiv" "$work/stderr.log" || fail "no 'Keldrun aktiv' on stderr"
grep -q "Bericht vom 4/30/2008 11:13 erfasst in $(windows_path "$work/statistics.csv" | sed 's/\\/\\\\/g')" \
  "$work/stderr.log" || fail "no report line on stderr"
echo "ok: worked example collected under Wine, report deleted, clean exit on close"
