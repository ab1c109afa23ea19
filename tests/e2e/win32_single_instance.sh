#!/usr/bin/env bash
# keldrun.exe under Wine, one per statistics file, by a lock file nobody
# else can take first: the named mutex a program could create before Keldrun
# started (squat_mutex.exe) stops nothing; a second keldrun.exe on the same
# statistics file stops with a message naming the lock file while the first
# keeps running.
set -euo pipefail
source "$(dirname "$0")/win32_lib.sh"
wine_test_arguments keldrun squat_exe -- "$@"

keldrun_work "$keldrun"
first=''
kill_on_exit+=(first)
cp "$squat_exe" "$work/squat_mutex.exe"
windows_tavimo_ini 5 0

start_windows_session
start_wine_helper squat "$work/squat_mutex.exe" "$(windows_path "$work")"
wait_for "the old mutex squatted" 90 helper_says squat 'held Global\\Keldrun-'

start_wine "$work/keldrun.exe" "$work/first.log"
first=$pid
wait_for "first keldrun.exe running despite the mutex" 90 grep -q "Wartet auf den Bericht" "$log"
[ -e "$work/statistics.csv.lock" ] || fail "no lock file beside the statistics file"

start_wine "$work/keldrun.exe" "$work/second.log"
expected="Keldrun wird nicht gestartet: $(windows_path "$work/statistics.csv").lock: wird schon von "
wait_for "the second keldrun.exe refused" 90 grep -qF "$expected" "$log"
kill -0 "$first" || fail "the first keldrun.exe did not survive the second start"
end_wine_helper 30
echo "ok: a squatted mutex stops nothing, a second keldrun.exe on the same statistics refuses"
