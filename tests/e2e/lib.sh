# The harness of the end-to-end tests (Linux, Wine, Chromium), also used by
# scripts/lib.sh: a private X server, bounded waits for events, the worked
# example's files, common assertions, and one EXIT trap that ends whatever the
# test started. Tests wait for events, never for time: every wait polls a
# condition and fails with its description when its bound runs out.

e2e_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
worked_example_dir=$(cd "$e2e_dir/../fixtures/worked_example" && pwd)

# Files whose contents fail shows after the program's log ($log), each line
# prefixed with the file's name: what the test's helper programs said.
show_on_fail=()

fail() {
  echo "FAIL: $*" >&2
  [ ! -f "${log:-}" ] || sed 's/^/  keldrun: /' "$log" >&2
  local file
  for file in "${show_on_fail[@]}"; do
    [ ! -s "$file" ] || sed "s|^|  ${file##*/}: |" "$file" >&2
  done
  exit 1
}

# wait_for DESCRIPTION SECONDS COMMAND...: polls COMMAND every 0.1 s until it
# succeeds; fails after SECONDS.
wait_for() {
  local what=$1 seconds=$2; shift 2
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "timed out after ${seconds}s waiting for: $what"
    sleep 0.1
  done
}

# --- Cleanup -----------------------------------------------------------------

# Names of variables holding PIDs the EXIT trap kills (empty or 0: none).
# $pid, the program under test, is always one of them.
kill_on_exit=(pid)
# Commands the EXIT trap runs after those kills and before the X server stops.
cleanup_hooks=()

# make_work: creates the test's directory $work and sets the EXIT trap that
# kills what the test started, stops its X server and removes $work.
make_work() {
  work=$(mktemp -d)
  pid=''
  trap harness_cleanup EXIT
}

harness_cleanup() {
  local name
  for name in "${kill_on_exit[@]}"; do
    case "${!name:-}" in '' | 0) ;; *) kill -KILL "${!name}" 2>/dev/null || true ;; esac
  done
  for name in "${cleanup_hooks[@]}"; do "$name"; done
  stop_xvfb
  wait 2>/dev/null || true
  rm -rf "${work:?}"
}

# --- Processes ---------------------------------------------------------------

# running [PID]: true while PID (by default $pid) runs (a process that ended
# but was not waited for is a zombie and does not count).
running() {
  local state
  state=$(sed 's/.*) //' "/proc/${1:-$pid}/stat" 2>/dev/null | cut -d' ' -f1) || return 1
  [ -n "$state" ] && [ "$state" != Z ]
}

# wait_exit SECONDS: waits for $pid to end, sets $status to its exit status
# and clears $pid.
wait_exit() {
  wait_for "program end" "$1" eval '! running'
  status=0
  wait "$pid" || status=$?
  pid=''
}

# start_faked PROGRAM "YYYY-MM-DD hh:mm:ss" LOG [ARGS...]: starts PROGRAM in the
# background with only its wall clock starting at the given time (UTC); sets
# $pid to the program's own PID and $log to LOG. A library named in
# $extra_preload is preloaded as well (fault injection).
start_faked() {
  local program=$1 when=$2; log=$3; shift 3
  local lib
  lib=$(ls /usr/lib/*/faketime/libfaketime.so.1 2>/dev/null | head -n 1)
  [ -n "$lib" ] || fail "libfaketime not installed (Debian package faketime)"
  env TZ=UTC LD_PRELOAD="$lib${extra_preload:+:$extra_preload}" FAKETIME="@$when" FAKETIME_DONT_FAKE_MONOTONIC=1 \
    FAKETIME_NO_CACHE=1 "$program" "$@" 2>"$log" &
  pid=$!
}

# --- The worked example (tests/fixtures/worked_example/) ---------------------

# worked_example_ini REPORT STAT TIME2CHECK WAIT: prints the worked example's
# Tavimo.ini with those entries.
worked_example_ini() {
  local ini
  ini=$(cat "$worked_example_dir/Tavimo.ini.in")
  ini=${ini//@LOG@/"$1"}
  ini=${ini//@STAT@/"$2"}
  ini=${ini//@TIME2CHECK@/"$3"}
  ini=${ini//@WAIT@/"$4"}
  printf '%s\n' "$ini"
}

# generated_report_ini REPORT STAT FEATURES: prints a Tavimo.ini for a report
# made by keldrun_make_report with FEATURES features ("feature00000" ...), the
# locations muc, ham, ber and fra, Time2Check 0.1 and Wait 0.
generated_report_ini() {
  printf ':Log\n%s\n:End Log\n:Stat\n%s\n:End Stat\n:Feature\n' "$1" "$2"
  local k
  for ((k = 0; k < $3; k++)); do printf 'feature%05d\n' "$k"; done
  printf ':End Feature\n:Location\nmuc\nham\nber\nfra\n:End Location\n'
  printf ':Time2Check\n0.1\n:End Time2Check\n:Wait\n0\n:End Wait\n'
}

# write_worked_example DIR TIME2CHECK WAIT: Tavimo.ini and report.txt in DIR,
# the statistics file to be DIR/statistics.csv.
write_worked_example() {
  worked_example_ini "$1/report.txt" "$1/statistics.csv" "$2" "$3" >"$1/Tavimo.ini"
  cp "$worked_example_dir/report.txt" "$1/report.txt"
}

# worked_example_statistics: prints the statistics file one run of the worked
# example writes.
worked_example_statistics() { cat "$worked_example_dir/statistics.csv"; }

# worked_example_metrics PROM VERSION START COLLECTED: prints the metrics file
# one run of the worked example writes, with a 0 for each kind of standing
# warning that PROM names (the C++ tests hold those kinds against their table).
worked_example_metrics() {
  local warnings
  warnings=$(sed -n 's/^\(keldrun_setup_warning{kind="[a-z_]*"}\) .*$/\1 0/p' "$1")
  sed -e "s/@VERSION@/$2/" -e "s/@START@/$3/" -e "s/@COLLECTED@/$4/" \
    "$worked_example_dir/keldrun.prom.in" |
    awk -v warnings="$warnings" '$0 == "@SETUP_WARNINGS@" { print warnings; next } { print }'
}

# expect_bytes FILE COMMAND...: FILE holds exactly the bytes COMMAND prints.
expect_bytes() {
  local file=$1; shift
  [ -f "$file" ] || fail "$file missing"
  if ! cmp -s "$file" <("$@"); then
    echo "expected:" >&2; "$@" | od -c | head -20 >&2
    echo "got:" >&2; od -c "$file" | head -20 >&2
    fail "$file differs"
  fi
}

# --- A private X server ------------------------------------------------------

# start_xvfb [SCREEN]: starts Xvfb (default screen 1024x768x24, no TCP) on a
# display number it picks itself and exports DISPLAY once a client can
# connect; sets $xvfb_pid. Xvfb writes the number to -displayfd only after it
# listens, and closes it unwritten when it fails. -noreset: by default the
# server resets whenever its last client leaves, and a reset drops every
# connection not yet set up; a test polling with xdotool while the program
# connects would then make the program find no display.
start_xvfb() {
  command -v Xvfb >/dev/null || fail "Xvfb not installed (Debian package xvfb)"
  local number=''
  xvfb_dir=$(mktemp -d)
  mkfifo "$xvfb_dir/displayfd"
  Xvfb -displayfd 3 -screen 0 "${1:-1024x768x24}" -nolisten tcp -noreset \
    3>"$xvfb_dir/displayfd" >"$xvfb_dir/log" 2>&1 &
  xvfb_pid=$!
  read -r -t 60 number <"$xvfb_dir/displayfd" || true
  [ -n "$number" ] || fail "Xvfb did not start: $(cat "$xvfb_dir/log")"
  export DISPLAY=:$number
  xdpyinfo >/dev/null 2>&1 || fail "Xvfb reported $DISPLAY but takes no clients: $(cat "$xvfb_dir/log")"
}

# stop_xvfb: ends the X server of start_xvfb (if it still runs) and waits for
# it, so that its display number is free again. SIGTERM lets it remove its
# socket.
stop_xvfb() {
  if [ -n "${xvfb_pid:-}" ]; then
    kill -TERM "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=''
  fi
  [ -z "${xvfb_dir:-}" ] || rm -rf "$xvfb_dir"
  xvfb_dir=''
}

# with_display COMMAND...: runs COMMAND with DISPLAY set to a private X server
# that ends with it; returns COMMAND's status.
with_display() {
  local status=0
  start_xvfb
  "$@" || status=$?
  stop_xvfb
  return "$status"
}

# unreachable_display: prints a display name (":N") no server listens on.
unreachable_display() {
  local n=65011
  while grep -q "/tmp/\.X11-unix/X$n\$" /proc/net/unix; do n=$((n + 1)); done
  echo ":$n"
}

# --- Windows on that server --------------------------------------------------

# keldrun_windows [all]: ids of the mapped windows titled exactly "Keldrun",
# one a line; with "all" also those not mapped.
keldrun_windows() {
  local visible=(--onlyvisible)
  [ "${1:-}" != all ] || visible=()
  timeout 5 xdotool search "${visible[@]}" --name '^Keldrun$' 2>/dev/null || true
}

# window_count_is N [all]: true when exactly N windows of keldrun_windows are there.
window_count_is() { [ "$(keldrun_windows "${2:-}" | wc -l)" -eq "$1" ]; }

# window_shown [all]: true when there is at least one window of keldrun_windows.
window_shown() { [ -n "$(keldrun_windows "${1:-}")" ]; }

# window_size ID: "WIDTHxHEIGHT" of the window's client area.
window_size() {
  xwininfo -id "$1" | awk '/^ *Width:/ {w=$2} /^ *Height:/ {h=$2} END {print w "x" h}'
}

# crop_window ID GEOMETRY FILE: saves that part of the window as seen on the
# screen (what covers it included) to FILE.
crop_window() {
  local x y
  x=$(xwininfo -id "$1" | awk '/Absolute upper-left X:/ {print $4}')
  y=$(xwininfo -id "$1" | awk '/Absolute upper-left Y:/ {print $4}')
  local size=${2%%+*} offset=${2#*+}
  local ox=${offset%%+*} oy=${offset#*+}
  timeout 10 import -silent -window root -crop "${size}+$((x + ox))+$((y + oy))" +repage "$3"
}

# colour_count FILE: number of distinct colours in the picture.
colour_count() { convert "$1" -format '%k' info:; }

# same_picture A B: true when the pictures are pixel for pixel the same.
same_picture() {
  [ "$(compare -metric AE "$1" "$2" null: 2>&1)" = "0" ]
}
