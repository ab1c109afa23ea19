#!/usr/bin/env bash
# keldrun.exe under Wine, one per statistics file, by a lock file nobody
# else can take first: the named mutex a program could create before Keldrun
# started (squat_mutex.exe) stops nothing; a second keldrun.exe on the same
# statistics file stops with a message naming the lock file while the first
# keeps running.
set -euo pipefail
keldrun=${1:?usage: win32_single_instance.sh keldrun.exe squat_mutex.exe wine-run prefix}
squat_exe=${2:?}
wine_run=${3:?}
prefix=${4:?}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
source "$here/win32_lib.sh"

make_work
squatter='' first=''
kill_on_exit+=(squatter first)
cp "$keldrun" "$work/keldrun.exe"
cp "$squat_exe" "$work/squat_mutex.exe"
worked_example_ini "$(windows_path "$work/report.txt")" "$(windows_path "$work/statistics.csv")" 5 0 |
  sed 's/$/\r/' >"$work/Tavimo.ini"

start_windows_session
# The squatter's input is fd 7's fifo; every other process starts without
# fd 7, or the input would never end.
mkfifo "$work/squat.in"
WINEPREFIX=$prefix WINEDEBUG=-all wine "$work/squat_mutex.exe" "$(windows_path "$work")" \
  <"$work/squat.in" >"$work/squat.out" 2>&1 &
squatter=$!
exec 7>"$work/squat.in"
wait_for "the old mutex squatted" 90 grep -q '^held Global\\Keldrun-' "$work/squat.out"

start_wine "$work/keldrun.exe" "$work/first.log" 7>&-
first=$pid
wait_for "first keldrun.exe running despite the mutex" 90 grep -q "Wartet auf den Bericht" "$log"
[ -e "$work/statistics.csv.lock" ] || fail "no lock file beside the statistics file"

start_wine "$work/keldrun.exe" "$work/second.log" 7>&-
expected="Keldrun wird nicht gestartet: $(windows_path "$work/statistics.csv").lock: wird schon von "
wait_for "the second keldrun.exe refused" 90 grep -qF "$expected" "$log"
kill -0 "$first" || fail "the first keldrun.exe did not survive the second start"
exec 7>&-
echo "ok: a squatted mutex stops nothing, a second keldrun.exe on the same statistics refuses"
