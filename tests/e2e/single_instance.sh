#!/usr/bin/env bash
# One Keldrun per statistics file, and a lock only Keldrun's account can take
# (run as root; the other account is "nobody"):
# - nobody holding an flock on the directory of Tavimo.ini and the statistics
#   (where the lock used to be) stops nothing, and nobody cannot open the
#   lock file to hold it;
# - a second keldrun on the same statistics file refuses with status 1,
#   naming the lock file and its holder (program, PID, user), while the first
#   keeps running; once the first is killed with SIGKILL the next start
#   collects;
# - a lock file that nobody planted in a statistics directory everybody may
#   write is refused, naming its owner.
set -euo pipefail
keldrun=${1:?usage: single_instance.sh path/to/keldrun}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"

[ "$(id -u)" -eq 0 ] || { echo "skipped: needs root to act as another account"; exit 77; }
as_other=(setpriv --reuid=nobody --regid=nogroup --clear-groups)

make_work
first='' squatter=''
kill_on_exit+=(first squatter)
chmod 755 "$work"  # nobody may reach it, as /opt/keldrun and /var/lib/keldrun
cp "$keldrun" "$work/keldrun"
write_worked_example "$work" 0.1 0
mv "$work/report.txt" "$work/report.later"

# nobody holds the directory, as anybody could with the old lock.
"${as_other[@]}" bash -c 'exec 9<"$1" && flock -n 9 && echo held && exec sleep infinity' \
  _ "$work" >"$work/squatter.out" &
squatter=$!
wait_for "nobody holding the directory" 10 grep -qx held "$work/squatter.out"

start_faked "$work/keldrun" "2008-04-30 11:13:59" "$work/first.log"
first=$pid
wait_for "first keldrun running" 20 grep -q "Wartet auf den Bericht" "$work/first.log"
[ "$(stat -c %a "$work/statistics.csv.lock")" = 600 ] || fail "the lock file is open to others"
if "${as_other[@]}" flock -n "$work/statistics.csv.lock" true 2>"$work/other.err"; then
  fail "nobody could take the lock file"
fi
grep -qF "Permission denied" "$work/other.err" || fail "nobody's flock: $(cat "$work/other.err")"

status=0
timeout 30 "$work/keldrun" 2>"$work/second.log" || status=$?
log=$work/second.log
[ "$status" -eq 1 ] || fail "second start ended with status $status, expected 1"
expected="Keldrun wird nicht gestartet: $work/statistics.csv.lock: wird schon von keldrun (PID $first, Benutzer $(id -un)) verwendet."
grep -qF "$expected" "$work/second.log" || fail "second start did not say: $expected"
kill -0 "$first" || fail "the first keldrun did not survive the second start"

kill -KILL "$first"
wait "$first" 2>/dev/null || true
first=''
mv "$work/report.later" "$work/report.txt"
start_faked "$work/keldrun" "2008-04-30 11:13:59" "$work/third.log"
log=$work/third.log
wait_for "report collected after the restart" 30 test ! -e "$work/report.txt"
expect_bytes "$work/statistics.csv" worked_example_statistics
kill -TERM "$pid"
wait "$pid" || fail "restarted keldrun did not end cleanly on SIGTERM"
pid=''

# A statistics directory everybody may write: nobody plants the lock file.
open=$work/open
mkdir -m 1777 "$open"
cp "$keldrun" "$open/keldrun"
write_worked_example "$open" 0.1 0
"${as_other[@]}" touch "$open/statistics.csv.lock"
status=0
timeout 30 "$open/keldrun" 2>"$work/planted.log" || status=$?
log=$work/planted.log
[ "$status" -eq 1 ] || fail "a planted lock file: status $status, expected 1"
grep -qF "$open/statistics.csv.lock: Sperrdatei gehört nobody, nicht $(id -un); wer das Verzeichnis $open beschreiben darf" \
  "$log" || fail "no message naming the lock file's owner and the directory"
[ ! -e "$open/statistics.csv" ] || fail "statistics written despite the refused lock"
echo "ok: nobody's flock stopped nothing, second start refused naming its holder, lock gone with the killed first, planted lock file refused"
