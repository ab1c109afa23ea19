#!/usr/bin/env bash
# keldrun.exe under Wine without Tavimo.ini: the window, then the message box
# with the administrators' text in front of it; after OK the program ends
# with status 1 and has written nothing.
set -euo pipefail
source "$(dirname "$0")/win32_lib.sh"
wine_test_arguments keldrun -- "$@"

make_work
mkdir "$work/app"
cp "$keldrun" "$work/app/keldrun.exe"

start_windows_session
start_wine "$work/app/keldrun.exe" "$work/stderr.log"

# Wine's start takes long on a loaded machine; the bound is generous.
wait_for "window and message box" 90 window_count_is 2 all
box=
for window in $(keldrun_windows all); do
  [ "$(window_size "$window")" = 391x206 ] || box=$window
done
[ -n "$box" ] || fail "no message box beside the 391x206 window"
# Bytes, not characters: "." would match the two bytes of "ä" only in a
# UTF-8 locale.
grep -q "InI - Datei Existiert nicht!!! Administrator verst" "$work/stderr.log" ||
  fail "message not on stderr"
printf 'InI - Datei Existiert nicht!!! Administrator verst\xc3\xa4ndigen!' >"$work/expected"
grep -qF -f "$work/expected" "$work/stderr.log" || fail "message text not byte for byte (UTF-8)"

kill -0 "$pid" 2>/dev/null || fail "program ended before the box was answered"
xdotool windowfocus --sync "$box" key Return
wait_exit 30
[ "$status" -eq 1 ] || fail "exit status $status after OK, expected 1"
[ -z "$(keldrun_windows all)" ] || fail "windows left after the program ended"
[ "$(ls "$work/app")" = keldrun.exe ] || fail "files written: $(ls "$work/app")"
echo "ok: window, then the message box; OK ends the program with status 1"
