#!/usr/bin/env bash
# The Windows installer under Wine, silent, into a chosen directory: the
# programs, the sample Tavimo.ini, the Start-menu folder and the entry in
# Programs and Features are there, no autostart when /AUTOSTART=0;
# keldrun.exe --version runs; the installed Keldrun collects the worked
# example with the installed Tavimo.ini pointed at a test directory; an
# update with /AUTOSTART=1 closes the running Keldrun, keeps the edited
# Tavimo.ini and adds the autostart; the silent uninstall removes everything
# but Tavimo.ini and the statistics.
# Wine's clock cannot be moved: the collection waits for the minute to turn.
set -euo pipefail
setup=${1:?usage: nsis_install.sh SETUP.exe wine-run PREFIX VERSION SAMPLE_TAVIMO_INI}
wine_run=${2:?}
prefix=${3:?}
version=${4:?}
sample_ini=${5:?}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../e2e/lib.sh"
source "$here/../e2e/win32_lib.sh"

# No menu entries of the host's desktop for the Start-menu links.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" WINEDEBUG=-all
make_work
seconds_since() { awk -v s="$1" -v e="$(date +%s.%N)" 'BEGIN {printf "%.1f", e - s}'; }
in_wine() { WINEPREFIX=$prefix wine "$@"; }
# run_setup PROGRAM ARGS...: an installer or uninstaller run, Wine's own notes
# kept out of the test's output unless it fails.
run_setup() {
  local status=0
  in_wine "$@" 2>"$work/setup.log" || status=$?
  [ "$status" -eq 0 ] || { cat "$work/setup.log" >&2; fail "$(basename "$1") $*: exit status $status"; }
}
run_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Run'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Keldrun'
# reg_value KEY NAME: the value's data as reg.exe shows it (64-bit view).
reg_value() {
  in_wine reg query "$1" /v "$2" /reg:64 2>/dev/null | tr -d '\r' |
    sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}

# No blank: Wine quotes an argument with blanks, and NSIS takes /D= only unquoted.
install_dir=$work/Programme/Keldrun
data_dir=$work/licstat
start_menu="$prefix/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Keldrun"
mkdir -p "$data_dir"
start_windows_session

# --- Fresh silent installation without autostart.
start=$(date +%s.%N)
run_setup "$setup" /S /AUTOSTART=0 "/D=$(windows_path "$install_dir")"
echo "measured: silent install: $(seconds_since "$start") s"
for file in keldrun.exe keldrun-report.exe uninstall.exe; do
  [ -f "$install_dir/$file" ] || fail "$file not installed"
done
cmp -s "$install_dir/Tavimo.ini" "$sample_ini" || fail "Tavimo.ini is not the sample"
[ -f "$start_menu/Keldrun.lnk" ] || fail "no Start-menu entry"
[ -d "$prefix/drive_c/ProgramData/Keldrun" ] || fail "no C:\\ProgramData\\Keldrun for the sample's files"
[ -z "$(reg_value "$run_key" Keldrun)" ] || fail "autostart set although /AUTOSTART=0"
[ "$(reg_value "$uninstall_key" DisplayVersion)" = "$version" ] || fail "no entry in Programs and Features"
[ "$(in_wine "$install_dir/keldrun.exe" --version | tr -d '\r')" = "keldrun $version" ] ||
  fail "keldrun.exe --version"
[ "$(in_wine "$install_dir/keldrun-report.exe" --version | tr -d '\r')" = "keldrun-report $version" ] ||
  fail "keldrun-report.exe --version"
echo "ok: installed into a chosen directory; Start menu, uninstall entry, no autostart, --version"

# --- The administrator points the installed sample Tavimo.ini at a test
# directory and lets Keldrun look often; the installed Keldrun collects the
# worked example.
cp "$worked_example_dir/report.txt" "$data_dir/report.txt"
LOG_PATH=$(windows_path "$data_dir/report.txt") STAT_PATH=$(windows_path "$data_dir/statistics.csv") \
  awk 'BEGIN { RS = ORS = "\r\n" }
       $0 == "C:\\ProgramData\\Keldrun\\report.txt" { $0 = ENVIRON["LOG_PATH"] }
       $0 == "C:\\ProgramData\\Keldrun\\statistics.csv" { $0 = ENVIRON["STAT_PATH"] }
       previous == ":Time2Check" { $0 = "0.1" }
       previous == ":Wait" { $0 = "0" }
       { previous = $0; print }' "$sample_ini" >"$install_dir/Tavimo.ini"
[ "$(grep -c -F -e "$(windows_path "$data_dir")" -e $'0.1\r' "$install_dir/Tavimo.ini")" -eq 3 ] ||
  fail "the sample Tavimo.ini has not the expected entries"
cp "$install_dir/Tavimo.ini" "$work/edited.ini"
start_wine "$install_dir/keldrun.exe" "$work/keldrun.log"
wait_for "report collected" 75 test ! -e "$data_dir/report.txt"
expect_bytes "$data_dir/statistics.csv" worked_example_statistics
echo "ok: the installed Keldrun collected the worked example"

# --- Update while Keldrun runs, now with autostart: the installer asks Keldrun
# to end (as closing its window does) and keeps the edited Tavimo.ini.
start=$(date +%s.%N)
run_setup "$setup" /S /AUTOSTART=1 "/D=$(windows_path "$install_dir")"
echo "measured: silent update with a running Keldrun: $(seconds_since "$start") s"
wait_exit 30
[ "$status" -eq 0 ] || fail "Keldrun ended with status $status when the update closed it"
cmp -s "$install_dir/Tavimo.ini" "$work/edited.ini" || fail "the update replaced Tavimo.ini"
autostart=$(reg_value "$run_key" Keldrun)
[ "$autostart" = "\"$(windows_path "$install_dir")\\keldrun.exe\"" ] ||
  fail "autostart entry is '$autostart'"
echo "ok: the update closed Keldrun, kept Tavimo.ini, added the autostart ($autostart)"

# --- Silent uninstall. The uninstaller runs a copy of itself from the temp
# directory and returns at once; it is done when the prefix's processes are.
start=$(date +%s.%N)
run_setup "$install_dir/uninstall.exe" /S
WINEPREFIX=$prefix wineserver -w
echo "measured: silent uninstall: $(seconds_since "$start") s"
for file in keldrun.exe keldrun-report.exe uninstall.exe; do
  [ ! -e "$install_dir/$file" ] || fail "$file left after uninstall"
done
[ ! -e "$start_menu" ] || fail "Start-menu folder left after uninstall"
[ -z "$(reg_value "$run_key" Keldrun)" ] || fail "autostart left after uninstall"
[ -z "$(reg_value "$uninstall_key" DisplayVersion)" ] || fail "uninstall entry left"
cmp -s "$install_dir/Tavimo.ini" "$work/edited.ini" || fail "uninstall removed or changed Tavimo.ini"
expect_bytes "$data_dir/statistics.csv" worked_example_statistics
echo "ok: the silent uninstall removed the programs, kept Tavimo.ini and the statistics"
