#!/usr/bin/env bash
# The real keldrun on real files in what installations meet: a report written
# in two steps, a statistics file rotated during the run, a second copy whose
# Tavimo.ini links to the first one's, Stat a dangling link to the report, and
# a file system whose directories cannot be flushed (fsync fails with EINVAL,
# injected by a preloaded library). Every report ends up exactly once in the
# statistics, behind a header.
set -euo pipefail
keldrun=${1:?usage: collection_hazards.sh path/to/keldrun CASE [fsync_directory_einval.so]}
case_name=${2:?case}
einval_library=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"

make_work
cp "$keldrun" "$work/keldrun"
header='Date;Time;featA;Total;In-Use;muc;ham;featB;Total;In-Use;muc;ham;0'

# report_at TIME: the worked example's report stamped TIME, put in place the
# way docs/admin.md asks writers to (a temporary name, then a rename).
report_at() {
  sed "s/ 11:13\$/ $1/" "$worked_example_dir/report.txt" >"$work/report.tmp"
  mv "$work/report.tmp" "$work/report.txt"
}
line_at() { sed -n 2p "$worked_example_dir/statistics.csv" | sed "s/;11:13;/;$1;/"; }

stop_keldrun() {
  kill -TERM "$pid"
  local status=0
  wait "$pid" || status=$?
  pid=''
  [ "$status" -eq 0 ] || fail "exit status $status after SIGTERM"
}

case $case_name in
slow_writer)
  # The first lines, then the rest only once Keldrun has looked: without the
  # settling rule the first part gave a line of its own.
  write_worked_example "$work" 0.1 0
  sed '/Users of featB/,$d' "$worked_example_dir/report.txt" >"$work/report.txt"
  start_faked "$work/keldrun" "2008-04-30 11:13:59" "$work/stderr.log"
  wait_for "the unfinished report noticed" 30 grep -q "scheint noch nicht fertig" "$log"
  sed -n '/Users of featB/,$p' "$worked_example_dir/report.txt" >>"$work/report.txt"
  wait_for "report collected" 30 test ! -e "$work/report.txt"
  expect_bytes "$work/statistics.csv" worked_example_statistics
  stop_keldrun
  ;;
rotation)
  # A minute lasts 6 s; the file is moved away between two reports.
  write_worked_example "$work" 0.1 0
  start_faked "$work/keldrun" "2008-04-30 11:13:59 x10" "$work/stderr.log"
  wait_for "first report collected" 30 test ! -e "$work/report.txt"
  mv "$work/statistics.csv" "$work/statistics.csv.1"
  report_at 11:14
  wait_for "second report collected" 30 test ! -e "$work/report.txt"
  expect_bytes "$work/statistics.csv.1" worked_example_statistics
  expect_bytes "$work/statistics.csv" printf '%s\r\n%s\n' "$header" "$(line_at 11:14)"
  stop_keldrun
  ;;
linked_ini)
  # A second copy in a directory of its own, its Tavimo.ini a link to the
  # first one's: the same statistics file, so it must not start.
  mkdir "$work/first" "$work/second"
  mv "$work/keldrun" "$work/first/keldrun"
  cp "$work/first/keldrun" "$work/second/keldrun"
  worked_example_ini "$work/report.txt" "$work/statistics.csv" 0.1 0 >"$work/first/Tavimo.ini"
  ln -s "$work/first/Tavimo.ini" "$work/second/Tavimo.ini"
  start_faked "$work/first/keldrun" "2008-04-30 11:13:59" "$work/first.log"
  wait_for "first keldrun running" 20 grep -q "Wartet auf den Bericht" "$log"
  status=0
  timeout 30 "$work/second/keldrun" 2>"$work/second.log" || status=$?
  [ "$status" -eq 1 ] || { log=$work/second.log; fail "second copy ended with $status, expected 1"; }
  grep -qF "Keldrun wird nicht gestartet: $work/statistics.csv.lock: wird schon von keldrun (PID $pid," \
    "$work/second.log" || { log=$work/second.log; fail "no message naming the lock and its holder"; }
  cp "$worked_example_dir/report.txt" "$work/report.txt"
  wait_for "report collected by the first" 30 test ! -e "$work/report.txt"
  expect_bytes "$work/statistics.csv" worked_example_statistics
  stop_keldrun
  ;;
dangling_stat_link)
  # Stat a link to the report, which is not there yet: refused at start, so
  # no line is ever appended into a report.
  worked_example_ini "$work/report.txt" "$work/stat-link.csv" 0.1 0 >"$work/Tavimo.ini"
  ln -s "$work/report.txt" "$work/stat-link.csv"
  status=0
  timeout 30 "$work/keldrun" 2>"$work/stderr.log" || status=$?
  log=$work/stderr.log
  [ "$status" -eq 1 ] || fail "started with Stat linked to Log (status $status)"
  grep -q "sind dieselbe Datei" "$log" || fail "no message naming both paths"
  [ ! -e "$work/report.txt" ] || fail "something was written through the link"
  ;;
directory_fsync_einval)
  [ -n "$einval_library" ] || fail "no fsync_directory_einval library given"
  write_worked_example "$work" 0.1 0
  extra_preload=$einval_library
  start_faked "$work/keldrun" "2008-04-30 11:13:59 x10" "$work/stderr.log"
  wait_for "first report collected" 30 test ! -e "$work/report.txt"
  report_at 11:14
  wait_for "second report collected" 30 test ! -e "$work/report.txt"
  expect_bytes "$work/statistics.csv" printf '%s\n%s\n' \
    "$(worked_example_statistics)" "$(line_at 11:14)"
  [ "$(grep -c "kann Verzeichnisse nicht sichern" "$log")" -eq 1 ] ||
    fail "the file system's limit is not said exactly once"
  ! grep -q "kann nicht geschrieben werden" "$log" ||
    fail "a statistics file that was written is said to be unwritable"
  stop_keldrun
  ;;
*) fail "unknown case $case_name" ;;
esac
echo "ok: $case_name"
