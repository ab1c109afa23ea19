#!/usr/bin/env bash
# keldrun.exe under Wine on a 144-dpi screen: the manifest makes it
# DPI-aware, so Windows draws it unscaled and it lays itself out at 1.5 times
# its 96-dpi size (391x206 there). Uses a Wine prefix of its own (PREFIX-dpi144)
# whose screen dpi is set once.
# With --prefix-only it only makes that prefix and sets its dpi: ctest runs
# that first as a test of its own, so that making a Wine prefix (most of a
# minute on a busy machine) is not counted against the window's test.
set -euo pipefail
source "$(dirname "$0")/win32_lib.sh"
prefix_only=false
if [ "${1:-}" = --prefix-only ]; then prefix_only=true; shift; fi
wine_test_arguments keldrun -- "$@"
prefix=$prefix-dpi144

"$wine_run" "$prefix" reg add 'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts' \
  /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1 || fail "cannot set the prefix's dpi"
if $prefix_only; then
  echo "ok: the 144-dpi Wine prefix is ready"
  exit 0
fi
keldrun_work "$keldrun"
# A valid configuration whose report never comes: the window stays.
windows_tavimo_ini 1 0

start_windows_session
start_wine "$work/keldrun.exe" "$work/stderr.log"
wait_for "the window" 30 bash -c "[ -n \"\$(xdotool search --name '^Keldrun$' 2>/dev/null)\" ]"
window=$(keldrun_windows)
[ "$(window_size "$window")" = 587x309 ] ||
  fail "client area $(window_size "$window") at 144 dpi, expected 587x309"
close_keldrun 20
echo "ok: at 144 dpi the window is laid out at 587x309"
