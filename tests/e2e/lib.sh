# Shared helpers for the end-to-end tests of the real program.

fail() { echo "FAIL: $*" >&2; [ -f "${log:-}" ] && sed 's/^/  keldrun: /' "$log" >&2; exit 1; }

# wait_for DESCRIPTION SECONDS COMMAND...: polls COMMAND every 0.1 s.
wait_for() {
  local what=$1 seconds=$2; shift 2
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "timed out after ${seconds}s waiting for: $what"
    sleep 0.1
  done
}

# write_worked_example DIR TIME2CHECK WAIT: Tavimo.ini and report.txt in DIR,
# the statistics file to be DIR/statistics.csv.
write_worked_example() {
  local dir=$1
  printf ':Log\n%s\n:End Log\n:Stat\n%s\n:End Stat\n:Feature\nfeatA\nfeatB\nfeatC\n:End Feature\n:Location\nmuc\nham\n:End Location\n:Time2Check\n%s\n:End Time2Check\n:Wait\n%s\n:End Wait\n' \
    "$dir/report.txt" "$dir/statistics.csv" "$2" "$3" >"$dir/Tavimo.ini"
  cp "$(dirname "${BASH_SOURCE[0]}")/../fixtures/worked_example_report.txt" "$dir/report.txt"
}

worked_example_statistics() {
  printf 'Date;Time;featA;Total;In-Use;muc;ham;featB;Total;In-Use;muc;ham;0\r\n4/30/2008;11:13;featA;10;2;1;1;featB;5;0;0;0;0\r\n'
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

# start_faked PROGRAM "YYYY-MM-DD hh:mm:ss" LOG [ARGS...]: starts PROGRAM in the
# background with only its wall clock starting at the given time (UTC); sets
# $pid to the program's own PID.
start_faked() {
  local program=$1 when=$2; log=$3; shift 3
  local lib
  lib=$(ls /usr/lib/*/faketime/libfaketime.so.1 2>/dev/null | head -n 1)
  [ -n "$lib" ] || fail "libfaketime not installed (Debian package faketime)"
  env TZ=UTC LD_PRELOAD="$lib" FAKETIME="@$when" FAKETIME_DONT_FAKE_MONOTONIC=1 \
    FAKETIME_NO_CACHE=1 "$program" "$@" 2>"$log" &
  pid=$!
}

# start_xvfb DIR: starts a private X server (a free display number, no TCP)
# and exports DISPLAY; sets $xvfb_pid. The caller kills it in its trap.
start_xvfb() {
  local dir=$1
  command -v Xvfb >/dev/null || fail "Xvfb not installed (Debian package xvfb)"
  Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
  xvfb_pid=$!
  wait_for "Xvfb to start" 15 grep -q '^[0-9][0-9]*$' "$dir/display"
  DISPLAY=:$(head -n 1 "$dir/display")
  export DISPLAY
}

# keldrun_windows: ids of the mapped windows titled "Keldrun", one a line.
keldrun_windows() {
  timeout 5 xdotool search --onlyvisible --name '^Keldrun$' 2>/dev/null || true
}

# window_count_is N: true when exactly N windows titled "Keldrun" are mapped.
window_count_is() { [ "$(keldrun_windows | wc -l)" -eq "$1" ]; }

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

# wait_exit SECONDS: waits for $pid to end and sets $status to its exit status.
wait_exit() {
  local deadline=$((SECONDS + $1))
  local state
  # A child that has ended stays a zombie until it is waited for.
  while state=$(ps -o stat= -p "$pid") && [ "${state#Z}" = "$state" ]; do
    [ "$SECONDS" -lt "$deadline" ] || fail "still running after ${1}s"
    sleep 0.1
  done
  status=0
  wait "$pid" || status=$?
}
