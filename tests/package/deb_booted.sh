#!/usr/bin/env bash
# The Debian package in a Debian 12 root booted with systemd (booted_root.sh),
# where what a running system does with it shows: an existing account keldrun
# made for logging in (a login shell, a password, an empty password, a home
# of its own) stops apt before anything is unpacked, says why and how to
# mend it, and leaves the account as it was; an account made the way the
# package makes it is taken, and the service runs as it; a user without
# rights to the statistics directory who starts keldrun by hand is told so
# and the program ends with status 1 at once instead of waiting for ever;
# logrotate, which the package recommends, names the rotated file after the
# month it holds. Needs root.
set -euo pipefail
deb=${1:?usage: deb_booted.sh keldrun_VERSION_amd64.deb}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../e2e/lib.sh"
source "$here/booted_root.sh"

[ "$(id -u)" -eq 0 ] || fail "needs root (systemd-nspawn)"
if why=$(booted_root_unusable); then
  echo "SKIPPED: the booted-root cases: $why" >&2
  exit 0
fi
started=$(date +%s.%N)
root=$(mktemp -d)
booted_root_start "$root"
echo "measured: booted root up in $booted_root_boot_seconds s"
cp "$deb" "$root/srv/keldrun.deb"
apt_cache_in "$root"
in_booted apt-get update -qq >/dev/null
# apt_install ARGS...: apt-get install as an administrator runs it, its
# output in /srv/apt.log of the root (its /tmp is the booted system's own).
apt_install() {
  in_booted env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$@" \
    >"$root/srv/apt.log" 2>&1
}
accounts() { cat "$root/etc/passwd" "$root/etc/shadow" "$root/etc/group" "$root/etc/gshadow"; }

# --- Accounts keldrun made for people. Each has one thing wrong but for
# the last, the account a review found adopted: a system user of group
# keldrun with a shell and a password.
while IFS='#' read -r -u 3 name setup messages; do
  in_booted sh -c "$setup"
  before=$(accounts)
  if apt_install /srv/keldrun.deb; then fail "$name: installed"; fi
  IFS='^' read -r -a parts <<<"$messages"
  for part in "${parts[@]}"; do
    grep -qF -- "$part" "$root/srv/apt.log" || { cat "$root/srv/apt.log" >&2; fail "$name: no \"$part\""; }
  done
  grep -qF "keldrun: not installed; nothing was changed." "$root/srv/apt.log" ||
    fail "$name: the refusal does not say that nothing was changed"
  state=$(in_booted dpkg-query -W -f='${db:Status-Status}' keldrun 2>/dev/null || true)
  case $state in '' | not-installed) ;; *) fail "$name: package state '$state' after the refusal" ;; esac
  [ ! -e "$root/opt/keldrun" ] && [ ! -e "$root/lib/systemd/system/keldrun.service" ] ||
    fail "$name: files unpacked"
  [ "$(accounts)" = "$before" ] || fail "$name: accounts changed"
  in_booted userdel keldrun
  in_booted groupdel keldrun 2>/dev/null || true
  echo "ok: $name: refused before unpacking; $(grep -m1 -F -- "${parts[0]}" "$root/srv/apt.log")"
done 3<<'EOF'
login-shell#useradd -r -U -d /var/lib/keldrun -s /bin/bash keldrun#its login shell is /bin/bash: usermod -s /usr/sbin/nologin keldrun
no-shell-given#useradd -r -U -d /var/lib/keldrun -s '' keldrun#its login shell is empty, which means /bin/sh
password#useradd -r -U -d /var/lib/keldrun -s /usr/sbin/nologin keldrun && echo keldrun:Geheim-17 | chpasswd#it has a password: passwd --lock keldrun
empty-password#useradd -r -U -d /var/lib/keldrun -s /usr/sbin/nologin -p '' keldrun#its password is empty, so it may log in without one
home-of-its-own#useradd -r -U -d /home/keldrun -s /usr/sbin/nologin keldrun#its home directory is /home/keldrun, not the package's /var/lib/keldrun
adopted-in-review#groupadd -r keldrun && useradd -r -g keldrun -s /bin/bash keldrun && echo keldrun:Geheim-17 | chpasswd#its login shell is /bin/bash^it has a password^its home directory is /home/keldrun
EOF

# --- An account made beforehand as the package makes it (an earlier
# installation's) is taken, and the service runs as it.
in_booted adduser --quiet --system --group --no-create-home --home /var/lib/keldrun keldrun
apt_install /srv/keldrun.deb || { cat "$root/srv/apt.log" >&2; fail "apt-get install with the account made beforehand"; }
wait_for "the service active" 30 eval '[ "$(in_booted systemctl is-active keldrun)" = active ]'
main_pid=$(in_booted systemctl show -p MainPID --value keldrun)
[ "$(in_booted stat -c %U "/proc/$main_pid")" = keldrun ] ||
  fail "the service runs as $(in_booted stat -c %U "/proc/$main_pid")"
echo "ok: an account keldrun made as the package makes it is taken; the service runs as keldrun"

# --- A user without rights to the statistics directory starts keldrun by
# hand: it ends with status 1 and says why. The service holds the lock, and
# its lock file is closed to that user, as the directory is.
in_booted useradd -m other
status=0
in_booted timeout 60 runuser -u other -- /usr/bin/keldrun >/dev/null 2>"$root/srv/other.log" || status=$?
[ "$status" -ne 124 ] || fail "keldrun started by other still waits after 60 s: $(head -n 3 "$root/srv/other.log")"
[ "$status" -eq 1 ] || { cat "$root/srv/other.log" >&2; fail "keldrun started by other: exit status $status"; }
grep -qF "Keldrun wird nicht gestartet: /var/lib/keldrun: Permission denied. Wer Keldrun startet" \
  "$root/srv/other.log" || { cat "$root/srv/other.log" >&2; fail "no message about the rights"; }
! grep -q "wartet auf das Verzeichnis" "$root/srv/other.log" || fail "the directory is said to be missing"
[ "$(in_booted systemctl is-active keldrun)" = active ] || fail "the service stopped"
echo "ok: started by hand without rights to /var/lib/keldrun: $(grep -o 'Keldrun beendet.*' "$root/srv/other.log")"

# --- logrotate, run the day after a month ended, names the file after that
# month. The host's libfaketime (the same Debian release) sets the day.
dpkg-deb -f "$deb" Recommends | grep -qw logrotate || fail "logrotate is not recommended"
apt_install logrotate || { cat "$root/srv/apt.log" >&2; fail "apt-get install logrotate"; }
faketime_lib=$(ls /usr/lib/*/faketime/libfaketime.so.1 2>/dev/null | head -n 1)
[ -n "$faketime_lib" ] || fail "libfaketime not installed (Debian package faketime)"
cp "$faketime_lib" "$root/srv/libfaketime.so.1"
in_booted runuser -u keldrun -- sh -c 'printf "Date;Time\r\n" >>/var/lib/keldrun/statistics.csv'
in_booted env LD_PRELOAD=/srv/libfaketime.so.1 FAKETIME="@2025-02-01 00:06:25" \
  logrotate -f -s /srv/logrotate.state /etc/logrotate.d/keldrun >"$root/srv/logrotate.log" 2>&1 ||
  { cat "$root/srv/logrotate.log" >&2; fail "logrotate"; }
[ -f "$root/var/lib/keldrun/statistics.csv-2025-01" ] && [ ! -e "$root/var/lib/keldrun/statistics.csv" ] ||
  fail "rotated on 2025-02-01: $(ls "$root/var/lib/keldrun")"
echo "ok: logrotate on 2025-02-01 moved the statistics to statistics.csv-2025-01"

booted_root_stop
echo "measured: booted root powered off and removed in $booted_root_stop_seconds s;" \
  "the whole test $(booted_root_seconds_since "$started") s"
