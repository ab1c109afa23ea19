#!/usr/bin/env bash
# keldrun-report on a year of reports, one a minute (about 525,000 lines),
# while the collector is still appending to the file: the page must be written
# within seconds and stay small, the statistics file must stay untouched, and
# the unfinished last line must be left out with a note, not misread.
set -euo pipefail
report=${1:?usage: report_year_long.sh path/to/keldrun-report [SECONDS]}
limit=${2:-10}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"

make_work
appender=''
kill_on_exit+=(appender)
stat=$work/statistics.csv
bash "$here/../../usage/demo/generate_statistics.sh" 365 1 >"$stat"
lines=$(wc -l <"$stat")
[ "$lines" -gt 500000 ] || fail "generated only $lines lines"

# The collector in the middle of a line, then appending more while we read.
printf '1/5/2027;0:00;featA;10' >>"$stat"
before=$(wc -c <"$stat")
(
  while :; do
    printf ';0;0;0;featB;5;0;0;0;featC;3;0;0;0;0\r\n1/5/2027;0:00;featA;10' >>"$stat"
    sleep 0.05
  done
) &
appender=$!

start=$(date +%s%N)
timeout 120 "$report" "$stat" -o "$work/report.html" 2>"$work/stderr.log" || fail "keldrun-report failed: $(cat "$work/stderr.log")"
end=$(date +%s%N)
kill "$appender"
wait "$appender" 2>/dev/null || true
appender=

milliseconds=$(((end - start) / 1000000))
size=$(wc -c <"$work/report.html")
[ "$milliseconds" -le $((limit * 1000)) ] || fail "took ${milliseconds} ms, more than ${limit} s"
[ "$size" -le 1000000 ] || fail "page has $size bytes"
# Only ever appended to: the bytes written before the run are unchanged.
cmp -s <(head -c "$before" "$stat") <(bash "$here/../../usage/demo/generate_statistics.sh" 365 1; printf '1/5/2027;0:00;featA;10') ||
  fail "statistics file changed"
grep -q "hat noch kein Zeilenende" "$work/stderr.log" || fail "no note on the unfinished last line: $(cat "$work/stderr.log")"
if grep -q "nicht lesbar\|passt nicht" "$work/stderr.log"; then fail "misread lines: $(cat "$work/stderr.log")"; fi
grep -q "525120 Berichte\|52512[1-9] Berichte\|5251[3-9][0-9] Berichte" "$work/stderr.log" || fail "unexpected report count: $(cat "$work/stderr.log")"
echo "ok: $lines lines in ${milliseconds} ms, page $((size / 1024)) kB"
