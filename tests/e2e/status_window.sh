#!/usr/bin/env bash
# The real keldrun with its window on a private X server (Xvfb).
#   collects_and_closes: the window is 391 x 206 with the label drawn, it is
#     repainted after being covered and moved during the Wait pause between
#     appending the line and deleting the report, and closing it then ends
#     the program with status 0 only after the report is deleted.
#   display_lost: the X server dies during that pause; the cycle is still
#     finished and the program ends with status 0.
#   missing_configuration: the window, then the dialog in front of it with the
#     German text; Return (or SIGTERM) ends the program with status 1, and
#     nothing is written.
set -euo pipefail
keldrun=${1:?usage: status_window.sh path/to/keldrun path/to/close_window CASE}
close_window=${2:?}
case_name=${3:?}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"

make_work
cover_pid=''
kill_on_exit+=(cover_pid)
mkdir "$work/run"
cp "$keldrun" "$work/run/keldrun"
start_xvfb 800x600x24

# wait_window: sets $window to the id of keldrun's status window.
wait_window() {
  wait_for "the window" 30 window_count_is 1
  window=$(keldrun_windows | head -n 1)
  [ "$(window_size "$window")" = 391x206 ] || fail "client area $(window_size "$window"), not 391x206"
}

# The label's area: x 8, y 40, 377 x 73.
label_area=377x73+8+40

# label_drawn ID FILE: saves the label's area to FILE; true when its pixels
# are not all the background's.
label_drawn() {
  crop_window "$1" "$label_area" "$2" && [ "$(colour_count "$2")" -gt 1 ]
}

collects_and_closes() {
  write_worked_example "$work/run" 0.1 30
  start_faked "$work/run/keldrun" "2008-04-30 11:13:50" "$work/stderr.log"
  wait_window
  wait_for "text drawn in the label's area" 20 label_drawn "$window" "$work/label.png"

  # The line is appended; the report waits 30 s for its deletion, long enough
  # for the checks below on a loaded machine.
  wait_for "the data line" 30 grep -qs '^4/30/2008;' "$work/run/statistics.csv"
  [ -e "$work/run/report.txt" ] || fail "report deleted before the Wait pause ended"

  convert -size 500x300 xc:black "$work/cover.png"
  display -geometry +0+0 -title cover "$work/cover.png" &
  cover_pid=$!
  wait_for "the cover" 20 eval 'timeout 5 xdotool search --onlyvisible --name "^cover\$" >/dev/null'
  crop_window "$window" "$label_area" "$work/covered.png"
  [ "$(colour_count "$work/covered.png")" -eq 1 ] || fail "the cover does not hide the label"
  kill "$cover_pid"
  wait "$cover_pid" 2>/dev/null || true
  cover_pid=''
  wait_for "the label repainted after being covered" 10 \
    eval 'crop_window "$window" "$label_area" "$work/after.png" && same_picture "$work/label.png" "$work/after.png"'

  local x y
  x=$(xwininfo -id "$window" | awk '/Absolute upper-left X:/ {print $4}')
  y=$(xwininfo -id "$window" | awk '/Absolute upper-left Y:/ {print $4}')
  xdotool windowmove "$window" 900 700
  xdotool windowmove "$window" "$((x + 30))" "$((y + 30))"
  wait_for "the label repainted after being moved" 10 \
    eval 'crop_window "$window" "$label_area" "$work/moved.png" && same_picture "$work/label.png" "$work/moved.png"'

  [ -e "$work/run/report.txt" ] || fail "the checks outlasted the Wait pause; the close would prove nothing"
  "$close_window" "$window"
  wait_exit 45
  [ "$status" -eq 0 ] || fail "exit status $status after closing the window"
  [ ! -e "$work/run/report.txt" ] || fail "closed between appending the line and deleting the report"
  expect_bytes "$work/run/statistics.csv" worked_example_statistics
  grep -q "Bericht vom 4/30/2008 11:13 erfasst" "$work/stderr.log" || fail "no report line on stderr"
}

display_lost() {
  write_worked_example "$work/run" 0.1 4
  start_faked "$work/run/keldrun" "2008-04-30 11:13:50" "$work/stderr.log"
  wait_window
  wait_for "the data line" 30 grep -qs '^4/30/2008;' "$work/run/statistics.csv"
  [ -e "$work/run/report.txt" ] || fail "report deleted before the Wait pause ended"
  stop_xvfb
  wait_exit 30
  [ "$status" -eq 0 ] || fail "exit status $status after the display was lost"
  [ ! -e "$work/run/report.txt" ] || fail "the cycle was cut short: report not deleted"
  expect_bytes "$work/run/statistics.csv" worked_example_statistics
  grep -q "Verbindung zur Anzeige verloren" "$work/stderr.log" || fail "loss of the display not reported"
}

# missing_configuration_until DISMISSAL: DISMISSAL is "return" or "sigterm".
missing_configuration_until() {
  rm -rf "$work/run" && mkdir "$work/run" && cp "$keldrun" "$work/run/keldrun"
  log=$work/stderr.log
  "$work/run/keldrun" 2>"$log" &
  pid=$!
  wait_for "the window and the dialog" 30 window_count_is 2
  local id main='' dialog=''
  for id in $(keldrun_windows); do
    if [ "$(window_size "$id")" = 391x206 ]; then main=$id; else dialog=$id; fi
  done
  [ -n "$main" ] && [ -n "$dialog" ] || fail "expected the status window and a dialog"
  xprop -id "$dialog" WM_TRANSIENT_FOR | grep -qi "$(printf '0x%x' "$main")" ||
    fail "the dialog is not kept in front of the window"
  label_drawn "$main" "$work/label.png" || fail "the window was not drawn before the dialog"
  grep -qxF "$(printf 'InI - Datei Existiert nicht!!! Administrator verst\xc3\xa4ndigen!')" \
    <(cut -d' ' -f3- "$log") || fail "the missing-file text is not on stderr"

  if [ "$1" = return ]; then
    xdotool windowfocus --sync "$dialog"
    xdotool key Return
  else
    kill -TERM "$pid"
  fi
  wait_exit 20
  [ "$status" -eq 1 ] || fail "$1: status $status, not 1, although Tavimo.ini is missing"
  [ "$(ls -A "$work/run")" = keldrun ] || fail "files written: $(ls -A "$work/run")"
}

missing_configuration() {
  missing_configuration_until return
  missing_configuration_until sigterm
}

"$case_name"
echo "ok: $case_name"
