#!/usr/bin/env bash
# keldrun.exe under Wine while another program holds the statistics file
# without sharing writes (hold_file.exe, as a spreadsheet does): the report's
# line waits and the report is still deleted, so the next report is not lost;
# once the file is free the line goes in behind a header. A line still
# waiting when Keldrun is closed goes into statistics.csv.wartend, and the
# last line of the log says so. Waits for the real minute to turn twice.
set -euo pipefail
keldrun=${1:?usage: win32_held_statistics.sh keldrun.exe hold_file.exe wine-run prefix}
hold_exe=${2:?}
wine_run=${3:?}
prefix=${4:?}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
source "$here/win32_lib.sh"

make_work
holder=''
kill_on_exit+=(holder)
cp "$keldrun" "$work/keldrun.exe"
cp "$hold_exe" "$work/hold_file.exe"
write_worked_example "$work" 0.1 0
worked_example_ini "$(windows_path "$work/report.txt")" "$(windows_path "$work/statistics.csv")" 0.1 0 |
  sed 's/$/\r/' >"$work/Tavimo.ini"
: >"$work/statistics.csv"

# hold N: hold_file.exe holds the statistics file until release N, which
# closes the writing end (fd 7) of its standard input. Every other process
# is started without fd 7, or the input would never end.
hold() {
  mkfifo "$work/hold$1.in"
  WINEPREFIX=$prefix WINEDEBUG=-all wine "$work/hold_file.exe" \
    "$(windows_path "$work/statistics.csv")" <"$work/hold$1.in" >"$work/hold$1.out" 2>&1 &
  holder=$!
  exec 7>"$work/hold$1.in"
  wait_for "the statistics file held" 90 grep -q held "$work/hold$1.out"
}
release() {
  exec 7>&-
  wait_for "the statistics file released" 30 grep -q released "$work/hold$1.out"
  wait "$holder" 2>/dev/null || true
  holder=''
}

start_windows_session
hold 1
start_wine "$work/keldrun.exe" "$work/stderr.log" 7>&-
wait_for "report collected while the file is held" 150 test ! -e "$work/report.txt"
grep -q "von einem anderen Programm belegt" "$log" || fail "the held file is not said"
[ ! -s "$work/statistics.csv" ] || fail "written to a held file"

release 1
wait_for "the waiting line written once the file is free" 30 \
  cmp -s "$work/statistics.csv" "$worked_example_dir/statistics.csv"

hold 2
sed 's/ 11:13$/ 11:14/' "$worked_example_dir/report.txt" >"$work/report.tmp"
mv "$work/report.tmp" "$work/report.txt"
wait_for "second report collected while the file is held" 90 test ! -e "$work/report.txt"
WINEPREFIX=$prefix WINEDEBUG=-all wine taskkill /im keldrun.exe >/dev/null 2>&1 7>&- ||
  fail "taskkill failed"
wait_exit 60
[ "$status" -eq 0 ] || fail "exit status $status after closing the window"
release 2

expect_bytes "$work/statistics.csv" worked_example_statistics
expect_bytes "$work/statistics.csv.wartend" \
  sed -n '1p; 2s/;11:13;/;11:14;/p' "$worked_example_dir/statistics.csv"
tail -n 1 "$log" | grep -q "stehen in $(windows_path "$work/statistics.csv" | sed 's/\\/\\\\/g').wartend" ||
  fail "the last line does not say where the waiting line went"
echo "ok: lines wait while the statistics file is held, none lost, none doubled"
