#!/usr/bin/env bash
# The real keldrun against what a member of the report writers' group can
# put at the report's path: a link to /dev/zero planted during the Wait
# pause, and a sparse report of a terabyte. Neither may hang it: the link is
# refused without a byte read, and SIGTERM ends a long read at once.
set -euo pipefail
keldrun=${1:?usage: planted_report.sh path/to/keldrun CASE}
case_name=${2:?case}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"

make_work
cp "$keldrun" "$work/keldrun"

# stop_promptly: SIGTERM ends keldrun within a few seconds with status 0.
stop_promptly() {
  kill -TERM "$pid"
  wait_exit 5
  [ "$status" -eq 0 ] || fail "exit status $status after SIGTERM"
}

# reading_report: keldrun has the report open.
reading_report() { ls -l "/proc/$pid/fd" 2>/dev/null | grep -q "$work/report.txt"; }

case $case_name in
dev_zero_during_wait)
  write_worked_example "$work" 0.1 3
  start_faked "$work/keldrun" "2008-04-30 11:13:59" "$work/stderr.log"
  wait_for "the line written and the pause begun" 30 grep -q "der Bericht wird um [0-9:]* gel" "$log"
  ln -s /dev/zero "$work/zero.link"
  mv -T "$work/zero.link" "$work/report.txt"
  wait_for "the link refused after the pause" 30 grep -q "nach der Wartezeit nicht lesbar" "$log"
  grep -q "report.txt: ist ein Link" "$log" || fail "the refusal does not say it is a link"
  [ -L "$work/report.txt" ] || fail "the planted link was removed"
  expect_bytes "$work/statistics.csv" worked_example_statistics
  stop_promptly
  ;;
sparse_terabyte)
  worked_example_ini "$work/report.txt" "$work/statistics.csv" 0.1 0 >"$work/Tavimo.ini"
  truncate -s 1T "$work/report.txt" 2>/dev/null || { echo "skip: no sparse files here"; exit 77; }
  start_faked "$work/keldrun" "2008-04-30 11:13:59" "$work/stderr.log"
  wait_for "the report being read" 60 reading_report
  stop_promptly
  [ ! -s "$work/statistics.csv" ] || fail "a line from a report read only in part"
  ;;
*) fail "unknown case $case_name" ;;
esac
echo "ok: $case_name"
