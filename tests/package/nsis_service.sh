#!/usr/bin/env bash
# The Windows installer's service choice under Wine (whose service control
# manager runs services as Windows does, with nobody interacting), installed
# silently into the default directory C:\Program Files\Keldrun: /SERVICE=0
# installs no service; an update with /SERVICE=1 creates the service with its
# quoted program path, account, automatic start, shutdown time and event
# source (Wine has no delayed start), keeps the
# edited Tavimo.ini and starts the service, which collects the worked example;
# the Start-menu entry then says that the service runs instead of starting a
# second Keldrun; an update stops the service through the service control
# manager and starts it again, and it collects on; `sc stop` ends the service
# with its stop line and exit code 0; the uninstaller removes the service and keeps Tavimo.ini and the
# statistics. Wine keeps no failure actions (its services.exe says
# "SERVICE_CONFIG_FAILURE_ACTIONS not implemented"), so the restart after a
# crash cannot be tested here. Wine's clock cannot be moved: the collection
# waits for the minute to turn.
set -euo pipefail
setup=${1:?usage: nsis_service.sh SETUP.exe wine-run PREFIX}
wine_run=${2:?}
prefix=${3:?}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../e2e/lib.sh"
source "$here/../e2e/win32_lib.sh"

export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" WINEDEBUG=-all
make_work
in_wine() { WINEPREFIX=$prefix wine "$@"; }
run_setup() {
  local status=0
  in_wine "$@" 2>"$work/setup.log" || status=$?
  [ "$status" -eq 0 ] || { cat "$work/setup.log" >&2; fail "$(basename "$1") $*: exit status $status"; }
}
# sc ARGS...: Wine's sc.exe, its output without CR.
sc() { in_wine sc "$@" 2>/dev/null | tr -d '\r'; }
service_exists() { in_wine sc query Keldrun >/dev/null 2>&1; }
service_state_is() { sc query Keldrun | grep -q "STATE *: *[0-9]* *$1"; }
service_key='HKLM\SYSTEM\CurrentControlSet\Services\Keldrun'
reg_value() {
  in_wine reg query "$1" /v "$2" /reg:64 2>/dev/null | tr -d '\r' |
    sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}

# A fresh prefix: an earlier run's service would be started with the session.
rm -rf "$prefix"
install_dir="$prefix/drive_c/Program Files/Keldrun"
data_dir="$prefix/drive_c/ProgramData/Keldrun"
start_windows_session
# Wine ends its services with the last program of the prefix; a persistent
# server keeps the service running with no program started by hand.
WINEPREFIX=$prefix wineserver -p

# --- /SERVICE=0 into the default directory: no service.
run_setup "$setup" /S /AUTOSTART=0 /SERVICE=0
[ -f "$install_dir/keldrun.exe" ] || fail "not installed into C:\\Program Files\\Keldrun"
! service_exists || fail "/SERVICE=0 created a service"
echo "ok: /SERVICE=0 installs into C:\\Program Files\\Keldrun without a service"

# --- The administrator keeps the sample's paths (C:\ProgramData\Keldrun) and
# lets Keldrun look often; the update with /SERVICE=1 starts the service.
awk 'BEGIN { RS = ORS = "\r\n" }
     previous == ":Time2Check" { $0 = "0.1" }
     previous == ":Wait" { $0 = "0" }
     { previous = $0; print }' "$install_dir/Tavimo.ini" >"$work/edited.ini"
cp "$work/edited.ini" "$install_dir/Tavimo.ini"
run_setup "$setup" /S /SERVICE=1
cmp -s "$install_dir/Tavimo.ini" "$work/edited.ini" || fail "the update replaced Tavimo.ini"
image_path=$(reg_value "$service_key" ImagePath)
[ "$image_path" = '"C:\Program Files\Keldrun\keldrun.exe" --service' ] ||
  fail "service program path is '$image_path', not quoted"
[ "$(reg_value "$service_key" ObjectName)" = 'NT AUTHORITY\LocalService' ] ||
  fail "service account is '$(reg_value "$service_key" ObjectName)'"
[ "$(reg_value "$service_key" Start)" = 0x2 ] || fail "service does not start automatically"
# 180 s to finish a cycle at shutdown, set through the API as the delayed
# start is (which Wine's ChangeServiceConfig2W refuses, so it is not checked).
[ "$(reg_value "$service_key" PreshutdownTimeout)" = 0x2bf20 ] || fail "no preshutdown timeout"
[ "$(reg_value 'HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\Keldrun' \
  EventMessageFile)" = 'C:\Program Files\Keldrun\keldrun.exe' ] || fail "no event source"
echo "ok: /SERVICE=1 created the service: $image_path, LocalService, automatic start, 180 s at shutdown, event source"

wait_for "service running" 60 service_state_is RUNNING
cp "$worked_example_dir/report.txt" "$data_dir/Berichte/report.txt"
wait_for "report collected by the service" 90 test ! -e "$data_dir/Berichte/report.txt"
expect_bytes "$data_dir/statistics.csv" worked_example_statistics
echo "ok: the service collected the worked example with nobody interacting"

# --- The Start-menu entry while the service runs: a message, no second Keldrun.
start_wine "$install_dir/keldrun.exe" "$work/start-menu.log"
wait_for "message that the service runs" 60 grep -q 'schon als Windows-Dienst "Keldrun"' "$work/start-menu.log"
grep -q 'Letzte Meldung: .*Bericht vom' "$work/start-menu.log" ||
  fail "message without the service's latest line"
wait_for "message box" 30 window_shown all
box=$(keldrun_windows all | head -n 1)
xdotool windowfocus --sync "$box" key Return
wait_exit 30
[ "$status" -eq 0 ] || fail "Start-menu entry ended with $status"
echo "ok: the Start-menu entry says the service runs: $(grep -o 'Keldrun l.*' "$work/start-menu.log" | cut -c1-120)..."

# --- An update while the service runs: the service ends its cycle (its stop
# line), the program is replaced, and the service runs and collects again.
# The first line of Keldrun-Dienst.txt is when the running service started.
started_at() { head -n 1 "$data_dir/Keldrun-Dienst.txt" | tr -d '\r'; }
first_start=$(started_at)
started_anew() { [ "$(started_at)" != "$first_start" ]; }
run_setup "$setup" /S
wait_for "service running after the update" 60 service_state_is RUNNING
wait_for "service started anew" 60 started_anew
cp "$worked_example_dir/report.txt" "$data_dir/Berichte/report.txt"
wait_for "report collected by the restarted service" 90 test ! -e "$data_dir/Berichte/report.txt"
cp "$data_dir/statistics.csv" "$work/statistics-after-update.csv"
echo "ok: the update stopped the service and started it again (since $first_start, now since $(started_at)); it collects"

# --- sc stop: the stop line, exit code 0.
sc stop Keldrun >/dev/null
wait_for "service stopped" 60 service_state_is STOPPED
sc query Keldrun | grep -q 'WIN32_EXIT_CODE *: *0 ' || { sc query Keldrun >&2; fail "exit code not 0"; }
tail -n 1 "$data_dir/Keldrun-Dienst.txt" | tr -d '\r' |
  grep -q ' Keldrun beendet (Dienst angehalten), Exit-Status 0\.$' ||
  fail "no stop line: $(cat "$data_dir/Keldrun-Dienst.txt")"
echo "ok: sc stop ended the service with its stop line and exit code 0"

# --- Uninstall: the service goes, Tavimo.ini and the statistics stay.
# The uninstaller runs a copy of itself and returns at once; it is done when
# its own file is gone (the server is persistent, so wineserver -w would not return).
run_setup "$install_dir/uninstall.exe" /S
wait_for "uninstaller done" 120 test ! -e "$install_dir/uninstall.exe"
! service_exists || fail "service left after uninstall"
[ -z "$(reg_value 'HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\Keldrun' \
  EventMessageFile)" ] || fail "event source left after uninstall"
cmp -s "$install_dir/Tavimo.ini" "$work/edited.ini" || fail "uninstall removed or changed Tavimo.ini"
cmp -s "$data_dir/statistics.csv" "$work/statistics-after-update.csv" || fail "uninstall changed the statistics"
echo "ok: the silent uninstall removed the service, kept Tavimo.ini and the statistics"
