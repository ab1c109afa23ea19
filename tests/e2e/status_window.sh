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
#   long_text: text with "@", "&" and a path of 150 characters is drawn as it
#     is and wrapped inside the window: in the status line (the real keldrun
#     failing to write its statistics), on the warning band above it and in
#     the message dialog (window_text).
set -euo pipefail
keldrun=${1:?usage: status_window.sh path/to/keldrun path/to/close_window CASE path/to/window_text}
close_window=${2:?}
case_name=${3:?}
window_text=${4:?}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"

make_work
cover_pid=''
kill_on_exit+=(cover_pid)
mkdir "$work/run"
cp "$keldrun" "$(dirname "$keldrun")/keldrun-window.so" "$work/run/"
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
  rm -rf "$work/run" && mkdir "$work/run" && cp "$keldrun" "$(dirname "$keldrun")/keldrun-window.so" "$work/run/"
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
  [ "$(ls -A "$work/run" | tr '\n' ' ')" = "keldrun keldrun-window.so " ] ||
    fail "files written: $(ls -A "$work/run")"
}

missing_configuration() {
  missing_configuration_until return
  missing_configuration_until sigterm
}

# The area under the label that the warning band and the status line share.
status_area=377x89+8+115

# text_rows FILE: prints "BAND INK LAST": how many rows of FILE are mostly the
# warning band's colour, how many below the band's last row hold text (dark
# pixels), and the last row holding text.
text_rows() {
  convert "$1" -type TrueColor -depth 8 txt:- | awk -F'[,:() ]+' '
    /^#/ { next }
    { y = $2; width[y]++
      if ($6 == "#FFECB3") band[y]++
      if ($3 + $4 + $5 < 300) ink[y] = 1
      if (y > rows) rows = y }
    END { last_band = -1; last = -1
      for (y = 0; y <= rows; y++) {
        if (band[y] * 2 > width[y]) { bands++; last_band = y }
        if (ink[y]) last = y }
      for (y = last_band + 1; y <= rows; y++) below += ink[y]
      print bands + 0, below + 0, last }'
}

# long_path PREFIX: PREFIX followed by "/abcdefghij" pieces, 150 characters.
long_path() {
  local path=$1
  while [ "${#path}" -lt 150 ]; do path+=/abcdefghij; done
  printf '%s' "${path:0:150}"
}

long_text() {
  # The real keldrun: a path of 150 characters with "&" and "@" early in it.
  local stat_dir band ink last
  stat_dir=$(long_path "$work/R&D@lic")
  write_worked_example "$work/run" 0.1 30
  awk -v old="$work/run/statistics.csv" -v new="$stat_dir/statistics.csv" \
    '{ print $0 == old ? new : $0 }' "$work/run/Tavimo.ini" >"$work/Tavimo.ini"
  mv "$work/Tavimo.ini" "$work/run/Tavimo.ini"
  grep -qxF "$stat_dir/statistics.csv" "$work/run/Tavimo.ini" || fail "Stat path not set"
  start_faked "$work/run/keldrun" "2008-04-30 11:13:50" "$work/stderr.log"
  wait_window
  wait_for "the wait for the statistics directory" 20 \
    grep -qF "$stat_dir/statistics.csv.lock: " "$work/stderr.log"
  grep -qF "Warnung: Verzeichnis der Statistikdatei fehlt" "$work/stderr.log" ||
    fail "no warning about the missing statistics directory"
  # The warning about the missing directory on its band, the wait for it
  # (naming the lock file that cannot be made there) under it. Mangled at
  # "@" or cut off instead of wrapped, the text would stop short of the
  # window's last line (17 pixels a line).
  wait_for "the warning band and the status line down to the last line" 5 \
    eval 'crop_window "$window" 377x166+8+40 "$work/status.png" &&
          read -r band ink last < <(text_rows "$work/status.png") &&
          [ "$band" -ge 34 ] && [ "$ink" -gt 0 ] && [ "$last" -ge 140 ]'
  kill -TERM "$pid"
  wait_exit 20

  # A warning with "@", "&" and the long path on a band of at least three
  # lines (17 pixels each), the status line under it. The label's box
  # shrinks to its text to make room, so the area starts under the text.
  local warning message dialog='' width height id
  warning="Verzeichnis fehlt: $(long_path "/srv/R&D@lic")"
  log=$work/window_text.log
  "$window_text" "$warning" "Bericht @ 11:14 & erfasst" 2>"$log" &
  pid=$!
  wait_window
  wait_for "the warning band and the status line" 5 \
    eval 'crop_window "$window" 377x166+8+40 "$work/warning.png" &&
          read -r band ink last < <(text_rows "$work/warning.png") &&
          [ "$band" -ge 51 ] && [ "$ink" -gt 0 ]'
  grep -qF "Warnung: $warning" "$log" || fail "the warning is not whole on stderr"
  kill -TERM "$pid"
  wait_exit 20

  # The dialog wraps the long path to its width instead of growing with it.
  message="Datei fehlt: $(long_path "/srv/R&D@lic") (@ & bleiben)"
  "$window_text" "" "" "$message" 2>"$log" &
  pid=$!
  wait_for "the window and the dialog" 15 window_count_is 2
  for id in $(keldrun_windows); do
    [ "$(window_size "$id")" = 391x206 ] || dialog=$id
  done
  width=$(window_size "$dialog" | cut -dx -f1)
  height=$(window_size "$dialog" | cut -dx -f2)
  [ "$width" -le 500 ] && [ "$height" -ge 120 ] ||
    fail "dialog ${width}x$height: the message is not wrapped to its width"
  grep -qF "$message" "$log" || fail "the message is not whole on stderr"
  kill -TERM "$pid"
  wait_exit 20
}

"$case_name"
echo "ok: $case_name"
