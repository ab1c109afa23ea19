#!/usr/bin/env bash
# The Debian package in a clean Debian 12 root (debootstrap, cached): apt
# installs it with its dependencies; keldrun --version runs; the installed
# Keldrun, started through /usr/bin/keldrun as the service user without a
# display, reads /etc/keldrun/Tavimo.ini (reached through the link beside the
# program) and collects the worked example; systemd-analyze accepts the unit;
# an update keeps the edited Tavimo.ini; dpkg -r removes the programs and
# keeps the configuration and the statistics; purge drops the configuration
# and still keeps the statistics. Needs root (chroot, mount).
set -euo pipefail
deb=${1:?usage: deb_install.sh keldrun_VERSION_amd64.deb VERSION}
version=${2:?}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../e2e/lib.sh"
source "$here/debian_root.sh"

[ "$(id -u)" -eq 0 ] || fail "needs root (chroot, mount)"
root=$(mktemp -d)
pid=''
cleanup() {
  [ -z "$pid" ] || kill -KILL "$pid" 2>/dev/null || true
  umount "$root/proc" 2>/dev/null || true
  rm -rf --one-file-system "$root"
}
trap cleanup EXIT
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }
# seconds_since START: elapsed seconds with milliseconds.
seconds_since() { awk -v s="$1" -v e="$(date +%s.%N)" 'BEGIN {printf "%.1f", e - s}'; }

debian_root "$root"
mount -t proc proc "$root/proc"
cp "$deb" "$root/tmp/keldrun.deb"

# --- Install, pulling the dependencies from the archive.
apt_cache_in "$root"
in_root apt-get update -qq >/dev/null
start=$(date +%s.%N)
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  /tmp/keldrun.deb >"$root/tmp/install.log" 2>&1 || { cat "$root/tmp/install.log" >&2; fail "apt-get install"; }
echo "measured: apt-get install ./$(basename "$deb") with dependencies: $(seconds_since "$start") s"
apt_cache_out "$root"

[ "$(in_root keldrun --version)" = "keldrun $version" ] || fail "keldrun --version: $(in_root keldrun --version)"
[ "$(in_root keldrun-report --version)" = "keldrun-report $version" ] || fail "keldrun-report --version"
uid=$(in_root id -u keldrun) || fail "no user keldrun"
[ "$uid" -lt 1000 ] || fail "keldrun is no system user (uid $uid)"
[ "$(in_root stat -c '%U:%G %a' /var/lib/keldrun)" = "keldrun:keldrun 755" ] || fail "/var/lib/keldrun"
[ "$(in_root stat -c '%U:%G %a' /var/spool/keldrun)" = "keldrun:keldrun 2770" ] || fail "/var/spool/keldrun"
in_root dpkg-query -W -f='${Conffiles}\n' keldrun | grep -q '^ /etc/keldrun/Tavimo.ini ' ||
  fail "/etc/keldrun/Tavimo.ini is no conffile"
[ -L "$root/etc/systemd/system/multi-user.target.wants/keldrun.service" ] ||
  fail "keldrun.service not enabled"
echo "ok: installed; --version, user keldrun, directories, conffile, service enabled"

# --- The administrator points Tavimo.ini at a report directory and lets the
# collector look often; the statistics stay where the package puts them.
mkdir "$root/srv/keldrun-test"
in_root chown keldrun:keldrun /srv/keldrun-test
sed -i -e 's|^/var/spool/keldrun/report.txt$|/srv/keldrun-test/report.txt|' \
  -e '/^:Time2Check$/{n;s/.*/0.1/}' -e '/^:Wait$/{n;s/.*/0/}' "$root/etc/keldrun/Tavimo.ini"
cp "$worked_example_dir/report.txt" "$root/srv/keldrun-test/report.txt"
# The host's libfaketime (the same Debian release) moves the clock to a second
# before the minute turns.
faketime_lib=$(ls /usr/lib/*/faketime/libfaketime.so.1 2>/dev/null | head -n 1)
[ -n "$faketime_lib" ] || fail "libfaketime not installed (Debian package faketime)"
cp "$faketime_lib" "$root/tmp/libfaketime.so.1"
log=$root/tmp/keldrun.log
chroot --userspec=keldrun:keldrun "$root" env -i PATH=/usr/bin:/bin TZ=UTC \
  LD_PRELOAD=/tmp/libfaketime.so.1 FAKETIME="@2008-04-30 11:13:59" FAKETIME_DONT_FAKE_MONOTONIC=1 \
  FAKETIME_NO_CACHE=1 /usr/bin/keldrun 2>"$log" &
pid=$!
wait_for "report collected" 20 test ! -e "$root/srv/keldrun-test/report.txt"
expect_bytes "$root/var/lib/keldrun/statistics.csv" worked_example_statistics
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=''
[ "$status" -eq 0 ] || fail "exit status $status after SIGTERM"
grep -q "Bericht vom 4/30/2008 11:13 erfasst in /var/lib/keldrun/statistics.csv" "$log" ||
  fail "no report line on stderr"
[ "$(in_root stat -c %U /var/lib/keldrun/statistics.csv)" = keldrun ] || fail "statistics not keldrun's"
echo "ok: installed keldrun as user keldrun collected the worked example"

# --- The unit, with the units of the host's systemd (none in this root) to
# resolve what it refers to. Warnings count as failures.
command -v systemd-analyze >/dev/null || fail "systemd-analyze not installed (Debian package systemd)"
cp -rn /lib/systemd/system/. "$root/lib/systemd/system/"
verify=$(systemd-analyze verify --root="$root" keldrun.service 2>&1) || fail "systemd-analyze: $verify"
[ -z "$verify" ] || fail "systemd-analyze verify: $verify"
exposure=$(systemd-analyze security --offline=yes --root="$root" keldrun.service 2>/dev/null |
  sed -n 's/.*Overall exposure level for keldrun.service: \([0-9.]* [A-Z]*\).*/\1/p')
echo "ok: systemd-analyze verify accepts keldrun.service (exposure $exposure)"

# --- An update (the same package as a newer version whose sample differs)
# keeps the administrator's Tavimo.ini, as unattended upgrades run dpkg.
cp "$root/etc/keldrun/Tavimo.ini" "$root/tmp/edited.ini"
# A spool left by an earlier version with everybody's read access is closed.
chmod 2775 "$root/var/spool/keldrun"
next=$root/tmp/next
dpkg-deb -R "$deb" "$next"
sed -i "s/^Version: .*/Version: $version.1/" "$next/DEBIAN/control"
echo "# changed in the update" >>"$next/etc/keldrun/Tavimo.ini"
dpkg-deb -b "$next" "$root/tmp/keldrun-next.deb" >/dev/null
rm -rf "$next"
start=$(date +%s.%N)
in_root dpkg --force-confdef --force-confold -i /tmp/keldrun-next.deb >"$root/tmp/update.log" 2>&1 ||
  { cat "$root/tmp/update.log" >&2; fail "update"; }
echo "measured: dpkg -i of the update: $(seconds_since "$start") s"
cmp -s "$root/etc/keldrun/Tavimo.ini" "$root/tmp/edited.ini" || fail "the update replaced Tavimo.ini"
[ "$(stat -c %a "$root/var/spool/keldrun")" = 2770 ] || fail "the update left the spool open to all"
echo "ok: the update kept the edited Tavimo.ini and closed the spool"

# --- Removal keeps the configuration and the statistics; purge only the latter.
start=$(date +%s.%N)
in_root dpkg -r keldrun >/dev/null 2>&1 || fail "dpkg -r"
echo "measured: dpkg -r: $(seconds_since "$start") s"
for gone in /opt/keldrun/keldrun /opt/keldrun/keldrun-report /usr/bin/keldrun /usr/bin/keldrun-report \
  /lib/systemd/system/keldrun.service; do
  [ ! -e "$root$gone" ] && [ ! -L "$root$gone" ] || fail "$gone left after dpkg -r"
done
cmp -s "$root/etc/keldrun/Tavimo.ini" "$root/tmp/edited.ini" || fail "dpkg -r changed Tavimo.ini"
expect_bytes "$root/var/lib/keldrun/statistics.csv" worked_example_statistics
echo "ok: dpkg -r removed the programs, kept Tavimo.ini and the statistics"
in_root dpkg --purge keldrun >/dev/null 2>&1 || fail "dpkg --purge"
[ ! -e "$root/etc/keldrun/Tavimo.ini" ] || fail "Tavimo.ini left after purge"
expect_bytes "$root/var/lib/keldrun/statistics.csv" worked_example_statistics
echo "ok: purge removed Tavimo.ini and kept the statistics"
