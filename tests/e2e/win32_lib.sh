# Helpers for the end-to-end tests of keldrun.exe under Wine on a private X
# server. Source after lib.sh; needs $wine_run (cmake/wine-run) and $prefix.

# The prefix's wineserver picks its display when it starts, so each test gets
# a fresh one that starts on the test's own X server, and stops it at the end
# so that later runs do not inherit a display that is gone.
restart_wineserver() {
  WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  WINEPREFIX=$prefix wineserver -w 2>/dev/null || true
}

# start_windows_session WORKDIR: creates the Wine prefix if needed, starts
# Xvfb on a free display (sets DISPLAY and $xvfb_pid) and a fresh wineserver.
start_windows_session() {
  "$wine_run" "$prefix" cmd /c exit 0 >/dev/null
  restart_wineserver
  local fifo=$1/displayfd display
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  xvfb_pid=$!
  read -r -t 20 display <"$fifo" || fail "Xvfb did not start"
  export DISPLAY=:$display
}

stop_windows_session() {
  [ -n "${pid:-}" ] && kill -KILL "$pid" 2>/dev/null
  restart_wineserver
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null || true
}

# start_wine PROGRAM LOG: starts the Windows PROGRAM in the background with
# its stderr in LOG; sets $pid.
start_wine() {
  log=$2
  WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= wine "$1" 2>"$log" &
  pid=$!
}

# True while $pid runs (a process that ended but was not waited for is not).
running() {
  local state
  state=$(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null | cut -d' ' -f1) || return 1
  [ -n "$state" ] && [ "$state" != Z ]
}

# wait_exit SECONDS: waits for $pid to end; sets $status to its exit status.
wait_exit() {
  wait_for "program end" "$1" eval '! running'
  status=0
  wait "$pid" || status=$?
  pid=
}

# X windows named exactly "Keldrun", one id a line.
keldrun_windows() { xdotool search --name '^Keldrun$' 2>/dev/null || true; }

# window_size ID: "WIDTHxHEIGHT" of the X window (the Windows client area).
window_size() {
  xwininfo -id "$1" | awk '/Width:/ {w = $2} /Height:/ {h = $2} END {print w "x" h}'
}

# windows_path PATH: the Unix PATH as Wine's drive Z: shows it.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
