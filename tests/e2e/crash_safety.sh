#!/usr/bin/env bash
# The real keldrun, its clock sped up 600 times (a minute lasts 0.1 s), next
# to a producer that writes a new report whenever the last one is gone. It is
# killed with SIGKILL at random moments ROUNDS times and restarted each time.
# Afterwards every line of the statistics file must be whole (CR LF, 13
# fields, last field 0) and every report written must have been collected.
# A kill between the append and the delete may collect a report twice; those
# duplicates are counted and may not outnumber the kills.
set -euo pipefail
keldrun=${1:?usage: crash_safety.sh path/to/keldrun [SEED] [ROUNDS]}
RANDOM=${2:-20081213}
rounds=${3:-40}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"

make_work
producer=''
kill_on_exit+=(producer)
cp "$keldrun" "$work/keldrun"
write_worked_example "$work" 0.01 0.05
rm "$work/report.txt"

# Report number n: the worked example with featA's Total set to n.
produce() {
  local n=0
  while [ ! -e "$work/stop" ]; do
    if [ ! -e "$work/report.txt" ]; then
      n=$((n + 1))
      sed "s/Total of 10 licenses/Total of $n licenses/" "$worked_example_dir/report.txt" \
        >"$work/report.tmp"
      mv "$work/report.tmp" "$work/report.txt"
      echo "$n" >>"$work/produced"
    fi
    sleep 0.01
  done
}
produce &
producer=$!

speed() { start_faked "$work/keldrun" "2008-04-30 11:13:59 x600" "$work/stderr.log"; }
for ((round = 1; round <= rounds; round++)); do
  speed
  sleep "0.$((RANDOM % 50 + 5))"
  kill -KILL "$pid"
  wait "$pid" 2>/dev/null || true
done
touch "$work/stop"
wait "$producer"

# One last, undisturbed run collects what is left.
speed
wait_for "last report collected" 30 test ! -e "$work/report.txt"
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=''
[ "$status" -eq 0 ] || fail "exit status $status after SIGTERM"

stat=$work/statistics.csv
[ -s "$stat" ] || fail "no statistics file"
[ "$(tail -c 2 "$stat" | od -An -c | tr -d ' ')" = '\r\n' ] || fail "last line not ended by CR LF"
header='Date;Time;featA;Total;In-Use;muc;ham;featB;Total;In-Use;muc;ham;0'
broken=$(awk -F';' -v header="$header" '
  !/\r$/ { print "no CR LF: " NR; next }
  { sub(/\r$/, "") }
  $0 == header { next }
  NF != 13 || $13 != "0" || $1 != "4/30/2008" || $3 != "featA" || $4 !~ /^[0-9]+$/ {
    print "broken line " NR ": " $0 }' "$stat")
[ -z "$broken" ] || fail "$broken"

produced=$(wc -l <"$work/produced")
collected=$(awk -F';' '$3 == "featA" && $1 != "Date" { print $4 }' "$stat" | sort -u)
missing=$(comm -23 <(sort -u "$work/produced") <(echo "$collected" | sort -u) | head -5)
[ -z "$missing" ] || fail "reports written but never collected: $missing"
duplicates=$(awk -F';' '$3 == "featA" && $1 != "Date" { print $4 }' "$stat" | sort -n | uniq -d | wc -l)
[ "$duplicates" -le "$rounds" ] || fail "$duplicates duplicate lines after $rounds kills"
echo "ok: $rounds kills, $produced reports written, all collected, every line whole;" \
  "$duplicates collected twice (killed between append and delete)"
