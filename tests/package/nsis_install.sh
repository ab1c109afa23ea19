#!/usr/bin/env bash
# The Windows installer under Wine, silent, into a chosen directory: the
# programs, the sample Tavimo.ini, the Start-menu folder and the entry in
# Programs and Features are there, no autostart when /AUTOSTART=0;
# keldrun.exe --version runs; the installed Keldrun collects the worked
# example with the installed Tavimo.ini pointed at a test directory; an
# update with /AUTOSTART=1 closes the running Keldrun of its own directory and
# starts it again, leaves a copy in another directory (with its own
# Tavimo.ini) running, keeps the edited Tavimo.ini and adds the autostart; the
# silent uninstall closes the installed Keldrun only and removes everything
# but Tavimo.ini and the statistics. A directory holding other files is
# refused, and so are a data, report or installation folder another user
# made, or a link in its place, with nothing changed. The owner and rights of
# the installation directory
# (here outside Program Files, like /D=D:\Tools\Keldrun) and of the data and
# report folders are read back where Wine keeps them: Wine 8 turns an access
# list into Unix mode bits and shows one made up from those, and an owner
# from the Unix owner, so there the check says it is skipped.
# Wine's clock cannot be moved: the collection waits for the minute to turn.
set -euo pipefail
setup=${1:?usage: nsis_install.sh SETUP.exe wine-run PREFIX VERSION SAMPLE_TAVIMO_INI SECURITY_PROBE.exe INSTALL_HELPER.exe}
wine_run=${2:?}
prefix=${3:?}
version=${4:?}
sample_ini=${5:?}
security_probe=${6:?}
install_helper=${7:?}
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
# A copy elsewhere, started by hand with its own Tavimo.ini and data.
other_dir=$work/Andere/Keldrun
other_data_dir=$work/andere-licstat
kill_on_exit+=(other_pid)
# keldrun_pids DIR: the Linux PIDs of the Wine processes running
# DIR/keldrun.exe, one a line (Wine puts the Windows path in the command line).
keldrun_pids() {
  local program
  program="$(windows_path "$1")\keldrun.exe"
  for proc in /proc/[0-9]*; do
    [ "$( { tr '\0' '\n' <"$proc/cmdline"; } 2>/dev/null | head -n 1)" = "$program" ] &&
      echo "${proc#/proc/}"
  done
  true
}
keldrun_runs_in() { [ -n "$(keldrun_pids "$1")" ]; }
start_menu="$prefix/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Keldrun"
mkdir -p "$data_dir"
start_windows_session

# --- A directory holding something else is refused, untouched: the
# installer gives its directory rights of its own, which would reach every
# file in it.
foreign_dir=$work/Werkzeuge
mkdir -p "$foreign_dir"
echo tool >"$foreign_dir/tool.txt"
status=0
in_wine "$setup" /S /AUTOSTART=0 "/D=$(windows_path "$foreign_dir")" 2>/dev/null || status=$?
[ "$status" -eq 2 ] || fail "install into a foreign directory: exit status $status, expected 2"
[ ! -e "$foreign_dir/keldrun.exe" ] && [ "$(cat "$foreign_dir/tool.txt")" = tool ] ||
  fail "the refused install changed $foreign_dir"
echo "ok: a directory with other files is refused (exit status 2)"

# --- Folders the installer did not make are refused before anything is
# changed, whatever is in them: one another account owns (Wine shows a
# folder of another Unix user as owned by ANONYMOUS LOGON) and a link to
# another folder (Wine makes no junctions, but shows a Unix symbolic link as
# a reparse point). The installer says why only in its message box, so the
# helper's own check gives the text. Only real Windows shows the rest: that
# an ordinary user can make these folders and junctions at all, that the
# owner the installer sets (Administrators) is kept and read back, that a
# junction is refused as such (FILE_FLAG_OPEN_REPARSE_POINT), and that the
# rights then keep users out.
program_data=$prefix/drive_c/ProgramData/Keldrun
elsewhere=$work/elsewhere
# snapshot PATH...: names, owners, modes and bytes below each PATH (a link
# given is followed).
snapshot() { find -H "$@" -printf '%p %u %M %s\n' | sort; find -H "$@" -type f -exec cat {} +; }
while IFS='|' read -r -u 3 name planted kind said; do
  rm -rf "$program_data" "$elsewhere" "$install_dir"
  mkdir -p "$(dirname "$planted")" "$elsewhere"
  echo "another program's" >"$elsewhere/file.txt"
  case $kind in
  another-user)
    mkdir -p "$planted/Berichte"
    printf 'Date;Time\r\n4/30/2008;11:13;forged\r\n' >"$planted/statistics.csv"
    cp "$worked_example_dir/report.txt" "$planted/Berichte/report.txt"
    chown -R nobody "$planted"
    ;;
  link) ln -s "$elsewhere" "$planted" ;;
  esac
  before=$(snapshot "$planted" "$elsewhere")
  status=0
  in_wine "$setup" /S /AUTOSTART=0 "/D=$(windows_path "$install_dir")" 2>/dev/null || status=$?
  [ "$status" -eq 2 ] || fail "$name: exit status $status, expected 2"
  [ ! -e "$install_dir/keldrun.exe" ] && [ -z "$(reg_value "$uninstall_key" DisplayVersion)" ] ||
    fail "$name: installed"
  [ "$(snapshot "$planted" "$elsewhere")" = "$before" ] || fail "$name: the refused install changed $planted"
  message=$(in_wine "$install_helper" check "$(windows_path "$planted")" 2>&1 | tr -d '\r') || true
  [[ $message == *"$said"*"Den Ordner pruefen und beiseite legen"* ]] || fail "$name: the helper says: $message"
  rm -rf "$program_data" "$elsewhere" "$install_dir"
  echo "ok: $name: refused with exit status 2, nothing changed: ${message%%. Keldrun nimmt*}"
done 3<<CASES
data folder another user made|$program_data|another-user|gehoert NT AUTHORITY\ANONYMOUS LOGON, nicht den Administratoren
data folder a link|$program_data|link|ist ein Verweis (Junction oder symbolischer Link)
report folder a link|$program_data/Berichte|link|ist ein Verweis (Junction oder symbolischer Link)
installation directory another user made|$install_dir|another-user|gehoert NT AUTHORITY\ANONYMOUS LOGON, nicht den Administratoren
CASES

# --- Fresh silent installation without autostart. The installer makes its
# folders with their owner and rights and, on the update below, sets both
# again: the owner calls succeed (what they leave, Wine does not keep).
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
       $0 == "C:\\ProgramData\\Keldrun\\Berichte\\report.txt" { $0 = ENVIRON["LOG_PATH"] }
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

# --- Update while Keldrun runs, now with autostart, and while a copy of
# keldrun.exe runs from another directory: the installer asks its own Keldrun
# to end (as closing its window does), starts it again afterwards, keeps the
# edited Tavimo.ini and leaves the other copy alone.
mkdir -p "$other_dir" "$other_data_dir"
cp "$install_dir/keldrun.exe" "$other_dir/"
worked_example_ini "$(windows_path "$other_data_dir/report.txt")" \
  "$(windows_path "$other_data_dir/statistics.csv")" 0.1 0 | sed 's/$/\r/' >"$other_dir/Tavimo.ini"
cp "$worked_example_dir/report.txt" "$other_data_dir/report.txt"
main_pid=$pid main_log=$log
start_wine "$other_dir/keldrun.exe" "$work/other.log"
other_pid=$pid other_log=$log
pid=$main_pid log=$main_log
wait_for "report collected by the other copy" 75 test ! -e "$other_data_dir/report.txt"
start=$(date +%s.%N)
run_setup "$setup" /S /AUTOSTART=1 "/D=$(windows_path "$install_dir")"
echo "measured: silent update with a running Keldrun: $(seconds_since "$start") s"
wait_exit 30
[ "$status" -eq 0 ] || fail "Keldrun ended with status $status when the update closed it"
pid=$other_pid
running || { log=$other_log; fail "the update ended the Keldrun in another directory"; }
pid=''
wait_for "the installed Keldrun started again" 30 keldrun_runs_in "$install_dir"
cp "$worked_example_dir/report.txt" "$data_dir/report.txt"
wait_for "report collected by the restarted Keldrun" 75 test ! -e "$data_dir/report.txt"
cp "$data_dir/statistics.csv" "$work/statistics-after-update.csv"
cmp -s "$install_dir/Tavimo.ini" "$work/edited.ini" || fail "the update replaced Tavimo.ini"
autostart=$(reg_value "$run_key" Keldrun)
[ "$autostart" = "\"$(windows_path "$install_dir")\\keldrun.exe\"" ] ||
  fail "autostart entry is '$autostart'"
echo "ok: the update closed and restarted the installed Keldrun only, kept Tavimo.ini, added the autostart ($autostart)"

# --- The rights, as the API reads them back. A scratch folder secured by
# the helper's own call tells whether this system keeps access lists at all.
# Compared without the flag AI (automatic inheritance), which Windows adds;
# the program file replaced in place by the update has the folder's rights.
user_sid=$(in_wine "$install_helper" sid 2>/dev/null)
admins='(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)'
modify='A;OICI;0x1301bf;;;'
users_read='(A;OICI;0x1200a9;;;BU)'
rights_cases=(
  "$install_dir|O:BAD:P$admins$users_read"
  "$install_dir/keldrun.exe|O:BAD:(A;ID;FA;;;SY)(A;ID;FA;;;BA)(A;ID;0x1200a9;;;BU)"
  "$program_data|O:BAD:P$admins($modify$user_sid)$users_read"
  "$program_data/Berichte|O:BAD:P$admins($modify$user_sid)"
)
sddl_of() { in_wine "$security_probe" "$(windows_path "$1")" 2>/dev/null | tr -d '\r' |
  sed 's/D:PAI/D:P/; s/D:AI/D:/'; }
mkdir "$work/scratch"
scratch_sddl="O:BAD:P(A;OICI;FA;;;SY)"
in_wine "$install_helper" folder "$(windows_path "$work/scratch")" "D:P(A;OICI;FA;;;SY)" 2>/dev/null ||
  fail "helper folder on a scratch folder"
if [ "$(sddl_of "$work/scratch")" != "$scratch_sddl" ]; then
  echo "skipped: owner and rights read back: this Wine keeps neither (scratch folder shows $(sddl_of "$work/scratch"))"
else
  for case in "${rights_cases[@]}"; do
    path=${case%%|*} expected=${case#*|}
    got=$(sddl_of "$path")
    [ "$got" = "$expected" ] || fail "owner and rights of $path: $got, expected $expected"
  done
  echo "ok: owner and rights of the installation directory, the data and the report folder read back as set"
fi

# --- Silent uninstall. The uninstaller runs a copy of itself from the temp
# directory and returns at once; it closes Keldrun first and is done when
# its own file is gone (the other copy still runs, so wineserver -w would
# not return).
start=$(date +%s.%N)
run_setup "$install_dir/uninstall.exe" /S
wait_for "uninstaller done" 120 test ! -e "$install_dir/uninstall.exe"
echo "measured: silent uninstall: $(seconds_since "$start") s"
! keldrun_runs_in "$install_dir" || fail "the installed Keldrun still runs after uninstall"
pid=$other_pid
running || { log=$other_log; fail "the uninstaller ended the Keldrun in another directory"; }
for file in keldrun.exe keldrun-report.exe uninstall.exe; do
  [ ! -e "$install_dir/$file" ] || fail "$file left after uninstall"
done
[ ! -e "$start_menu" ] || fail "Start-menu folder left after uninstall"
[ -z "$(reg_value "$run_key" Keldrun)" ] || fail "autostart left after uninstall"
[ -z "$(reg_value "$uninstall_key" DisplayVersion)" ] || fail "uninstall entry left"
cmp -s "$install_dir/Tavimo.ini" "$work/edited.ini" || fail "uninstall removed or changed Tavimo.ini"
cmp -s "$data_dir/statistics.csv" "$work/statistics-after-update.csv" || fail "uninstall changed the statistics"
expect_bytes "$other_data_dir/statistics.csv" worked_example_statistics
echo "ok: the silent uninstall closed the installed Keldrun only, removed the programs, kept Tavimo.ini and the statistics"
kill -KILL "$other_pid"
wait "$other_pid" 2>/dev/null || true
other_pid='' pid=''
