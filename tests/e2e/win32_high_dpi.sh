#!/usr/bin/env bash
# keldrun.exe under Wine on a 144-dpi screen: the manifest makes it
# DPI-aware, so Windows draws it unscaled and it lays itself out at 1.5 times
# its 96-dpi size (391x206 there). Uses a Wine prefix of its own (PREFIX-dpi144)
# whose screen dpi is set once.
set -euo pipefail
keldrun=${1:?usage: win32_high_dpi.sh keldrun.exe wine-run prefix}
wine_run=${2:?}
prefix=${3:?}-dpi144
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
source "$here/win32_lib.sh"

make_work
"$wine_run" "$prefix" reg add 'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts' \
  /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1 || fail "cannot set the prefix's dpi"
cp "$keldrun" "$work/keldrun.exe"
# A valid configuration whose report never comes: the window stays.
printf ':Log\r\n%s\r\n:End Log\r\n:Stat\r\n%s\r\n:End Stat\r\n:Feature\r\nfeatA\r\nfeatB\r\n:End Feature\r\n:Location\r\n:End Location\r\n:Time2Check\r\n1\r\n:End Time2Check\r\n:Wait\r\n0\r\n:End Wait\r\n' \
  "$(windows_path "$work/report.txt")" "$(windows_path "$work/statistics.csv")" >"$work/Tavimo.ini"

start_windows_session
start_wine "$work/keldrun.exe" "$work/stderr.log"
wait_for "the window" 30 bash -c "[ -n \"\$(xdotool search --name '^Keldrun$' 2>/dev/null)\" ]"
window=$(keldrun_windows)
[ "$(window_size "$window")" = 587x309 ] ||
  fail "client area $(window_size "$window") at 144 dpi, expected 587x309"
WINEPREFIX=$prefix WINEDEBUG=-all wine taskkill /im keldrun.exe >/dev/null 2>&1 || fail "taskkill failed"
wait_exit 20
[ "$status" -eq 0 ] || fail "exit status $status after closing the window"
echo "ok: at 144 dpi the window is laid out at 587x309"
