# Wine's part of the harness for keldrun.exe on a private X server. Source
# after lib.sh; needs $wine_run (cmake/wine-run) and $prefix.

# restart_wineserver: stops the prefix's wineserver and waits until it is
# gone. The wineserver picks its display when it starts, so each test gets a
# fresh one that starts on the test's own X server, and stops it at the end
# so that later runs do not inherit a display that is gone.
restart_wineserver() {
  WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  WINEPREFIX=$prefix wineserver -w 2>/dev/null || true
}

# start_windows_session: creates the Wine prefix if needed, starts a private X
# server (start_xvfb) and a fresh wineserver; the EXIT trap of make_work ends
# the program, the wineserver and the X server.
start_windows_session() {
  "$wine_run" "$prefix" cmd /c exit 0 >/dev/null
  restart_wineserver
  cleanup_hooks+=(restart_wineserver)
  start_xvfb
}

# start_wine PROGRAM LOG: starts the Windows PROGRAM in the background with
# its stderr in LOG; sets $pid and $log.
start_wine() {
  log=$2
  WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= wine "$1" 2>"$log" &
  pid=$!
}

# windows_path PATH: the Unix PATH as Wine's drive Z: shows it.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
