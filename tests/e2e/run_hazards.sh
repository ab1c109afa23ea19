#!/usr/bin/env bash
# The real keldrun against what ends a run badly or makes it collect twice:
# its lock file removed (taken again, or lost to a second Keldrun), a stale
# report after newer ones, something that is no ordinary file at the report's
# path, SIGHUP (and SIGHUP ignored under nohup), a stop during the Wait pause
# and during the read after it, a writer that stalls or never stops, the wall
# clock set forward, and a metrics file on Keldrun's own files. The wall
# clock is faked to start a second before a minute turns (x10: a minute lasts
# 6 s) only so that rounds come without waiting; where the clock itself is
# the point (clock_jump_forward) it is moved by a file libfaketime reads.
set -euo pipefail
keldrun=${1:?usage: run_hazards.sh path/to/keldrun CASE [slow_second_read.so]}
case_name=${2:?case}
slow_library=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"

make_work
cp "$keldrun" "$work/keldrun"
second='' writer=''
kill_on_exit+=(second writer)
stat=$work/statistics.csv
header='Date;Time;featA;Total;In-Use;muc;ham;featB;Total;In-Use;muc;ham;0'

# report_at TIME: the worked example's report stamped TIME, put in place the
# way the README asks writers to (a temporary name, then a rename).
report_at() {
  sed "s/ 11:13\$/ $1/" "$worked_example_dir/report.txt" >"$work/report.tmp"
  mv "$work/report.tmp" "$work/report.txt"
}
line_at() { sed -n 2p "$worked_example_dir/statistics.csv" | sed "s/;11:13;/;$1;/"; }
# lines TIME...: the statistics one run writes for reports stamped TIME...
lines() {
  printf '%s\r\n' "$header"
  local time
  for time in "$@"; do line_at "$time"; done
}
collected() { test ! -e "$work/report.txt"; }
said() { grep -qF -- "$1" "$log"; }
count_said() { grep -cF -- "$1" "$log" || true; }

# stop_within SECONDS SIGNAL: the signal ends keldrun within SECONDS with
# status 0, its last line naming the signal.
stop_within() {
  kill "-$2" "$pid"
  wait_exit "$1"
  [ "$status" -eq 0 ] || fail "exit status $status after $2"
  tail -n 1 "$log" | grep -qF "Keldrun beendet (SIG$2), Exit-Status 0." ||
    fail "last line does not name $2: $(tail -n 1 "$log")"
}

# reading_report: keldrun has the report open.
reading_report() { ls -l "/proc/$pid/fd" 2>/dev/null | grep -q "$work/report.txt"; }

case $case_name in
lock_removed)
  # An administrator clears "stale" lock files: the next look takes the
  # lock file again, and a second start is refused as before.
  write_worked_example "$work" 0.1 0
  start_faked "$work/keldrun" "2008-04-30 11:13:59 x10" "$work/stderr.log"
  wait_for "first report collected" 30 collected
  rm "$stat.lock"
  wait_for "the lock file taken again" 30 said "Die Sperrdatei $stat.lock wurde entfernt oder ersetzt; Keldrun hat sie neu angelegt und gesperrt."
  status=0
  timeout 30 "$work/keldrun" 2>"$work/second.log" || status=$?
  [ "$status" -eq 1 ] || fail "a second start beside the first ended with $status, expected 1"
  grep -qF "$stat.lock: wird schon von keldrun (PID $pid," "$work/second.log" ||
    fail "the second start does not name the first: $(cat "$work/second.log")"
  report_at 11:15
  wait_for "second report collected" 30 collected
  expect_bytes "$stat" lines 11:13 11:15
  stop_within 5 TERM
  ;;
lock_taken_by_second)
  # The lock file removed and a second Keldrun started: the first collects
  # nothing beside it and says why, and takes over again once it has ended.
  # The first is held still (SIGSTOP) while the second starts, so that it
  # cannot take the lock file again first.
  write_worked_example "$work" 0.1 0
  start_faked "$work/keldrun" "2008-04-30 11:13:59 x10" "$work/first.log"
  first=$pid
  kill_on_exit+=(first)
  wait_for "first report collected" 30 collected
  kill -STOP "$first"
  rm "$stat.lock"
  start_faked "$work/keldrun" "2008-04-30 11:14:30 x10" "$work/second.log"
  second=$pid
  wait_for "second running" 30 said "Wartet auf den Bericht"
  kill -CONT "$first"
  log=$work/first.log
  wait_for "the first saying it lost the lock" 30 said "kann nicht wieder gesperrt werden: $stat.lock: wird schon von keldrun (PID $second,"
  report_at 11:16
  log=$work/second.log
  wait_for "report collected by the second" 30 collected
  pid=$second
  stop_within 5 TERM
  second=''
  log=$work/first.log
  wait_for "the first locking again" 30 said "Die Statistikdatei ist wieder gesperrt: $stat.lock"
  report_at 11:18
  wait_for "report collected by the first" 30 collected
  expect_bytes "$stat" printf '%s\r\n%s\n%s\r\n%s\n%s\n' "$header" "$(line_at 11:13)" \
    "$header" "$(line_at 11:16)" "$(line_at 11:18)"
  pid=$first
  stop_within 5 TERM
  first=''
  ;;
stale_report)
  # A writer falling back to a cached report: 11:13 again after 11:14.
  write_worked_example "$work" 0.1 0
  start_faked "$work/keldrun" "2008-04-30 11:13:59 x10" "$work/stderr.log"
  wait_for "11:13 collected" 30 collected
  report_at 11:14
  wait_for "11:14 collected" 30 collected
  report_at 11:13
  wait_for "11:13 again deleted" 30 collected
  said "Bericht vom 4/30/2008 11:13 ist schon in $stat (vor der Zeile eines neueren Berichts); keine zweite Zeile" ||
    fail "the stale report is not said to have its line"
  expect_bytes "$stat" lines 11:13 11:14
  stop_within 5 TERM
  ;;
not_ordinary_at_log)
  # Each is named by a standing warning from the first round, never read
  # nor deleted, and gives way to a report put in its place.
  worked_example_ini "$work/report.txt" "$stat" 0.1 0 >"$work/Tavimo.ini"
  mkfifo "$work/report.txt"
  start_faked "$work/keldrun" "2008-04-30 11:13:59 x10" "$work/stderr.log"
  warned="Warnung: Am Pfad des Berichts (Log) liegt keine gewöhnliche Datei; Keldrun liest und löscht dort nichts, bis ein Bericht dort liegt: $work/report.txt:"
  wait_for "the FIFO named" 30 said "$warned ist keine gewöhnliche Datei, sondern eine FIFO."
  [ -p "$work/report.txt" ] || fail "the FIFO was removed"
  rm "$work/report.txt"
  mkdir "$work/report.txt"
  wait_for "the directory named" 30 said "$warned Is a directory."
  rmdir "$work/report.txt"
  ln -s /dev/zero "$work/report.txt"
  wait_for "the link named" 30 said "$warned ist ein Link"
  [ -L "$work/report.txt" ] || fail "the link was removed"
  rm "$work/report.txt"
  report_at 11:13
  wait_for "the report that came collected" 30 collected
  wait_for "the warning taken back" 30 said "Warnung behoben."
  expect_bytes "$stat" lines 11:13
  stop_within 5 TERM
  ;;
sighup_in_wait)
  # A closed terminal during the Wait pause: the run ends like on SIGTERM,
  # the report goes with its line, so a restart cannot collect it again.
  write_worked_example "$work" 0.1 20
  start_faked "$work/keldrun" "2008-04-30 11:13:59" "$work/stderr.log"
  wait_for "the line written and the pause begun" 30 said "der Bericht wird um"
  stop_within 3 HUP
  said "Beenden angefordert (SIGHUP): der Bericht ist erfasst und wird deshalb jetzt gelöscht" ||
    fail "the early deletion is not said"
  collected || fail "the collected report is still there"
  expect_bytes "$stat" worked_example_statistics
  ;;
sighup_under_nohup)
  # Started under nohup, Keldrun outlives the terminal: SIGHUP changes
  # nothing, the next report is collected.
  write_worked_example "$work" 0.1 0
  start_faked nohup "2008-04-30 11:13:59 x10" "$work/stderr.log" "$work/keldrun"
  wait_for "first report collected" 30 collected
  kill -HUP "$pid"
  report_at 11:15
  wait_for "a report collected after SIGHUP" 30 collected
  running || fail "SIGHUP ended keldrun under nohup"
  expect_bytes "$stat" lines 11:13 11:15
  stop_within 5 TERM
  ;;
stop_in_wait)
  # Wait 120 is longer than systemd waits before SIGKILL (90 s): the stop
  # does not wait it out, it says at once what it does instead.
  write_worked_example "$work" 0.1 120
  start_faked "$work/keldrun" "2008-04-30 11:13:59" "$work/stderr.log"
  wait_for "the line written and the pause begun" 30 said "der Bericht wird um"
  stop_within 3 TERM
  said "Beenden angefordert (SIGTERM): der Bericht ist erfasst und wird deshalb jetzt gelöscht, wenn er unverändert ist, statt um 11:16:0" ||
    fail "the early deletion is not said"
  collected || fail "the collected report is still there"
  expect_bytes "$stat" worked_example_statistics
  ;;
stop_in_reread)
  # The report is read once more after the Wait pause, here slowed down to
  # minutes (a preloaded library) as for a report of a terabyte; a stop then
  # ends that read promptly, and the report, unchanged since it was read,
  # goes with its line.
  [ -n "$slow_library" ] || fail "no slow_second_read library given"
  write_worked_example "$work" 0.1 0
  truncate -s 64M "$work/report.txt"
  export KELDRUN_SLOW_READ_PATH=$work/report.txt
  extra_preload=$slow_library
  start_faked "$work/keldrun" "2008-04-30 11:13:59" "$work/stderr.log"
  wait_for "the line written" 30 said "der Bericht wird um"
  wait_for "the report read again" 30 reading_report
  stop_within 3 TERM
  collected || fail "the unchanged report is still there"
  expect_bytes "$stat" worked_example_statistics
  ;;
writer_stalls)
  # The writer stalls 12 s between featA and featB, longer than a report
  # that does not look finished used to be given: its line is the whole one.
  write_worked_example "$work" 0.1 0
  sed '/Users of featB/,$d' "$worked_example_dir/report.txt" >"$work/report.txt"
  start_faked "$work/keldrun" "2008-04-30 11:13:59" "$work/stderr.log"
  wait_for "the unfinished report noticed" 30 said "scheint noch nicht fertig"
  sleep 12  # the writer's stall is the case itself
  sed -n '/Users of featB/,$p' "$worked_example_dir/report.txt" >>"$work/report.txt"
  wait_for "report collected" 60 collected
  expect_bytes "$stat" worked_example_statistics
  stop_within 5 TERM
  ;;
clock_jump_forward)
  # The wall clock set three hours forward is no silence of three hours.
  # Rounds are seen by the metrics file, replaced after every round.
  write_worked_example "$work" 0.1 0
  printf ':Metrics\n%s\n:End Metrics\n' "$work/keldrun.prom" >>"$work/Tavimo.ini"
  echo "@2008-04-30 11:13:59 x10" >"$work/faketime"
  lib=$(ls /usr/lib/*/faketime/libfaketime.so.1 2>/dev/null | head -n 1)
  [ -n "$lib" ] || fail "libfaketime not installed (Debian package faketime)"
  log=$work/stderr.log
  env -u FAKETIME TZ=UTC LD_PRELOAD="$lib" FAKETIME_TIMESTAMP_FILE="$work/faketime" \
    FAKETIME_DONT_FAKE_MONOTONIC=1 FAKETIME_NO_CACHE=1 "$work/keldrun" 2>"$log" &
  pid=$!
  wait_for "first report collected" 30 collected
  echo "@2008-04-30 14:13:59 x10" >"$work/faketime"
  inode() { stat -c %i "$work/keldrun.prom"; }
  # Three replacements: the collecting round's may come after the jump, then
  # the round the jump itself starts and one more, without a report.
  for round in 1 2 3; do
    before=$(inode)
    wait_for "round $round after the jump" 90 eval '[ "$(inode)" != "$before" ]'
  done
  ! said "Stunden kein Bericht" || fail "a forward clock jump was taken for hours of silence"
  stop_within 5 TERM
  ;;
writer_never_stops)
  # A writer rewriting the report every half second: after three rounds
  # of it a standing warning says so, and it goes once the writer stops.
  write_worked_example "$work" 0.1 0
  (while [ ! -e "$work/stop-writing" ]; do
    sed "s/jdoe/jdoe$RANDOM/" "$worked_example_dir/report.txt" >"$work/report.tmp"
    mv "$work/report.tmp" "$work/report.txt"
    sleep 0.5
  done) &
  writer=$!
  start_faked "$work/keldrun" "2008-04-30 11:13:59 x10" "$work/stderr.log"
  wait_for "the standing warning" 200 said "hat sich in 3 Runden nacheinander jeweils 40 s lang geändert"
  [ "$(count_said "immer noch geschrieben")" -ge 3 ] || fail "fewer than three unsettled rounds"
  [ ! -s "$stat" ] || fail "a line from a report still being written"
  touch "$work/stop-writing"
  wait "$writer"
  writer=''
  wait_for "report collected once the writer stopped" 90 collected
  [ "$(wc -l <"$stat")" -eq 2 ] || fail "not header and one line: $(cat "$stat")"
  stop_within 5 TERM
  ;;
metrics_on_lock | log_on_metrics_tmp)
  # Replaced every round, the metrics file would replace the lock file (a
  # second Keldrun could then start) or rename the report away.
  if [ "$case_name" = metrics_on_lock ]; then
    write_worked_example "$work" 0.1 0
    printf ':Metrics\n%s\n:End Metrics\n' "$stat.lock" >>"$work/Tavimo.ini"
    expected="Metrikdatei (Metrics) \"$stat.lock\" und Sperrdatei der Statistikdatei \"$stat.lock\" sind dieselbe Datei"
  else
    worked_example_ini "$work/keldrun.prom.tmp" "$stat" 0.1 0 >"$work/Tavimo.ini"
    printf ':Metrics\n%s\n:End Metrics\n' "$work/keldrun.prom" >>"$work/Tavimo.ini"
    cp "$worked_example_dir/report.txt" "$work/keldrun.prom.tmp"
    expected="temporäre Metrikdatei \"$work/keldrun.prom.tmp\" und Bericht (Log) \"$work/keldrun.prom.tmp\" sind dieselbe Datei"
  fi
  status=0
  timeout 30 "$work/keldrun" 2>"$work/stderr.log" || status=$?
  log=$work/stderr.log
  [ "$status" -eq 1 ] || fail "started with Metrics on Keldrun's own files (status $status)"
  said "Keldrun wird nicht gestartet: $expected" || fail "no message naming both files"
  [ ! -e "$stat" ] || fail "statistics written"
  [ ! -e "$stat.lock" ] || fail "a lock file made before the refusal"
  ;;
*) fail "unknown case $case_name" ;;
esac
echo "ok: $case_name"
