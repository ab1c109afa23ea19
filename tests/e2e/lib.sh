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
