#!/usr/bin/env bash
# keldrun.exe under Wine while another program holds the statistics file
# without sharing writes (hold_file.exe, as a spreadsheet does): the report's
# line waits and the report is still deleted, so the next report is not lost;
# once the file is free the line goes in behind a header. A line still
# waiting when Keldrun is closed goes into statistics.csv.wartend, and the
# last line of the log says so. Waits for the real minute to turn twice.
set -euo pipefail
source "$(dirname "$0")/win32_lib.sh"
wine_test_arguments keldrun hold_exe -- "$@"

keldrun_work "$keldrun"
cp "$hold_exe" "$work/hold_file.exe"
windows_worked_example 0.1 0
: >"$work/statistics.csv"

# hold N: hold_file.exe holds the statistics file until release N.
hold() {
  start_wine_helper "hold$1" "$work/hold_file.exe" "$(windows_path "$work/statistics.csv")"
  wait_for "the statistics file held" 90 helper_says "hold$1" held
}
release() {
  end_wine_helper 30
  grep -q '^released' "$work/hold$1.out" || fail "hold_file.exe did not say released"
}

start_windows_session
hold 1
start_wine "$work/keldrun.exe" "$work/stderr.log"
wait_for "report collected while the file is held" 150 test ! -e "$work/report.txt"
grep -q "von einem anderen Programm belegt" "$log" || fail "the held file is not said"
[ ! -s "$work/statistics.csv" ] || fail "written to a held file"

release 1
# Keldrun says this once it has closed the file again. Until then its
# handle, open for appending, denies hold_file.exe the file (a sharing
# violation), however complete the file's bytes look.
wait_for "the waiting line written once the file is free" 30 \
  grep -qF "Statistikdatei wieder frei: 1 wartende Zeile(n) in $(windows_path "$work/statistics.csv")" "$log"
expect_bytes "$work/statistics.csv" worked_example_statistics

hold 2
sed 's/ 11:13$/ 11:14/' "$worked_example_dir/report.txt" >"$work/report.tmp"
mv "$work/report.tmp" "$work/report.txt"
wait_for "second report collected while the file is held" 90 test ! -e "$work/report.txt"
close_keldrun 60
release 2

expect_bytes "$work/statistics.csv" worked_example_statistics
expect_bytes "$work/statistics.csv.wartend" \
  sed -n '1p; 2s/;11:13;/;11:14;/p' "$worked_example_dir/statistics.csv"
tail -n 1 "$log" | grep -q "stehen in $(windows_path "$work/statistics.csv" | sed 's/\\/\\\\/g').wartend" ||
  fail "the last line does not say where the waiting line went"
echo "ok: lines wait while the statistics file is held, none lost, none doubled"
