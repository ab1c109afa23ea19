#!/usr/bin/env bash
# keldrun.exe under Wine without Tavimo.ini: the window, then the message box
# with the administrators' text in front of it; after OK the program ends
# with status 1 and has written nothing.
set -euo pipefail
keldrun=${1:?usage: win32_missing_configuration.sh keldrun.exe wine-run prefix}
wine_run=${2:?}
prefix=${3:?}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
source "$here/win32_lib.sh"

work=$(mktemp -d)
trap 'stop_windows_session; rm -rf "$work"' EXIT
mkdir "$work/app"
cp "$keldrun" "$work/app/keldrun.exe"

start_windows_session "$work"
start_wine "$work/app/keldrun.exe" "$work/stderr.log"

wait_for "window and message box" 30 bash -c "[ \"\$(xdotool search --name '^Keldrun$' 2>/dev/null | wc -l)\" -eq 2 ]"
box=
for window in $(keldrun_windows); do
  [ "$(window_size "$window")" = 391x206 ] || box=$window
done
[ -n "$box" ] || fail "no message box beside the 391x206 window"
grep -q "InI - Datei Existiert nicht!!! Administrator verst.ndigen!" "$work/stderr.log" ||
  fail "message not on stderr"
printf 'InI - Datei Existiert nicht!!! Administrator verst\xc3\xa4ndigen!' >"$work/expected"
grep -qF -f "$work/expected" "$work/stderr.log" || fail "message text not byte for byte (UTF-8)"

kill -0 "$pid" 2>/dev/null || fail "program ended before the box was answered"
xdotool windowfocus --sync "$box" key Return
wait_exit 20
[ "$status" -eq 1 ] || fail "exit status $status after OK, expected 1"
[ -z "$(keldrun_windows)" ] || fail "windows left after the program ended"
[ "$(ls "$work/app")" = keldrun.exe ] || fail "files written: $(ls "$work/app")"
echo "ok: window, then the message box; OK ends the program with status 1"
