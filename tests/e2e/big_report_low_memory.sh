#!/usr/bin/env bash
# A 300 MiB report collected by the real keldrun (headless, under libfaketime)
# while its address space is limited to 64 MiB (ulimit -v): the line must be
# the one an independent count of the generated report gives, the report
# deleted, and the stop by SIGTERM the log's last line.
set -euo pipefail
keldrun=${1:?usage: big_report_low_memory.sh path/to/keldrun path/to/keldrun_make_report}
make_report=${2:?usage: big_report_low_memory.sh path/to/keldrun path/to/keldrun_make_report}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"

make_work

features=20
locations=(muc ham ber fra)  # as generated_report_ini writes them
"$make_report" "$work/report.txt" 300 "$features" || fail "cannot generate the report"
generated_report_ini "$work/report.txt" "$work/statistics.csv" "$features" >"$work/Tavimo.ini"

# The expected line, counted independently from the generated layout: a
# heading per feature (Total and In-Use in words 6 and 11), then user lines
# whose second word is the host; the last feature only ends the one before.
expected=$(awk -v features="$features" -v locations="${locations[*]}" '
  BEGIN { n = split(locations, loc, " "); line = "4/30/2008;11:13" }
  function close_block() {
    if (k < 0 || k >= features - 1) return
    line = line ";" name ";" total ";" inuse
    for (i = 1; i <= n; i++) line = line ";" (count[i] + 0)
  }
  /^Users of / { close_block(); k++; name = substr($3, 1, length($3) - 1); total = $6; inuse = $11
                 delete count; next }
  /^    / { for (i = 1; i <= n; i++) if (index($2, loc[i]) == 1) { count[i]++; break } }
  END { close_block(); print line ";0" }
' k=-1 "$work/report.txt")

cp "$keldrun" "$work/keldrun"
cat >"$work/limited" <<'LIMIT'
#!/usr/bin/env bash
ulimit -v 65536
exec "$@"
LIMIT
chmod +x "$work/limited"
unset DISPLAY
start_faked "$work/limited" "2008-04-30 11:13:59" "$work/stderr.log" "$work/keldrun"
# Collected, or ended (an allocation failure aborts the program).
collected_or_ended() {
  local state
  [ ! -e "$work/report.txt" ] || ! state=$(ps -o stat= -p "$pid") || [ "${state#Z}" != "$state" ]
}
wait_for "the report to be collected" 60 collected_or_ended
[ ! -e "$work/report.txt" ] || { wait_exit 5; fail "ended with status $status before collecting"; }
peak=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status")
kill -TERM "$pid"
wait_exit 20
pid=''
[ "$status" -eq 0 ] || fail "exit status $status (134: out of memory)"

[ "$(wc -l <"$work/statistics.csv")" -eq 2 ] || fail "not one header and one data line"
got=$(sed -n 2p "$work/statistics.csv" | tr -d '\r')
[ "$got" = "$expected" ] || fail "line differs: got ${got:0:200}... expected ${expected:0:200}..."
last=$(tail -n 1 "$work/stderr.log")
[[ $last == *"Keldrun beendet (SIGTERM), Exit-Status 0." ]] ||
  fail "the last line does not name the stop: $last"
echo "ok: 300 MiB report collected in 64 MiB of address space; peak RSS ${peak} KiB"
