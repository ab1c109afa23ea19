#!/usr/bin/env bash
# The Debian package in a clean Debian 12 root (debootstrap, cached): apt
# installs it with its dependencies; keldrun --version runs; the installed
# Keldrun, started through /usr/bin/keldrun as the service user without a
# display, reads /etc/keldrun/Tavimo.ini (reached through the link beside the
# program) and collects the worked example that a report writer (a second
# user, in group keldrun) put into the spool; who may write what; links,
# /dev/zero and a FIFO planted at the report path before the start and during
# the Wait pause; systemd-analyze accepts the unit; an administrator's edit,
# made through /etc/keldrun/Tavimo.ini or through the link beside the program,
# survives re-install, update, dpkg -r and install again; purge drops the
# configuration and keeps the statistics; an existing account keldrun that
# the service must not become stops the installation before anything is
# unpacked; a lock another user holds on every path he can open does not stop
# Keldrun. Needs root (chroot, mount).
set -euo pipefail
deb=${1:?usage: deb_install.sh keldrun_VERSION_amd64.deb VERSION}
version=${2:?}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../e2e/lib.sh"
source "$here/debian_root.sh"

[ "$(id -u)" -eq 0 ] || fail "needs root (chroot, mount)"
root=$(mktemp -d)
pid=''
holder=''
cleanup() {
  local p
  for p in "$pid" "$holder"; do [ -z "$p" ] || kill -KILL "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  umount "$root/proc" 2>/dev/null || true
  rm -rf --one-file-system "$root"
}
trap cleanup EXIT
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }
# as USER COMMAND...: COMMAND in the root as USER with his groups (group
# keldrun for the writer).
as() {
  local user=$1; shift
  chroot --userspec="$(in_root id -u "$user"):$(in_root id -g "$user")" \
    --groups="$(in_root id -G "$user" | tr ' ' ,)" "$root" \
    env -i PATH=/usr/bin:/bin LANG=C.UTF-8 "$@" </dev/null
}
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
[ "$(in_root id -gn keldrun)" = keldrun ] || fail "keldrun's group: $(in_root id -gn keldrun)"
[ "$(in_root stat -c '%U:%G %a' /var/lib/keldrun)" = "keldrun:keldrun 755" ] || fail "/var/lib/keldrun"
[ "$(in_root stat -c '%U:%G %a' /var/spool/keldrun)" = "keldrun:keldrun 2770" ] || fail "/var/spool/keldrun"
in_root dpkg-query -W -f='${Conffiles}\n' keldrun | grep -q '^ /etc/keldrun/Tavimo.ini ' ||
  fail "/etc/keldrun/Tavimo.ini is no conffile"
[ "$(readlink "$root/opt/keldrun/Tavimo.ini")" = /etc/keldrun/Tavimo.ini ] || fail "no link to Tavimo.ini"
! in_root dpkg -S /opt/keldrun/Tavimo.ini >/dev/null 2>&1 ||
  fail "/opt/keldrun/Tavimo.ini is a file of the package: dpkg would replace an administrator's file there"
[ -L "$root/etc/systemd/system/multi-user.target.wants/keldrun.service" ] ||
  fail "keldrun.service not enabled"
echo "ok: installed; --version, user keldrun, directories, conffile, link, service enabled"

# The report writer, in group keldrun, and another user.
in_root useradd -G keldrun writer
in_root useradd other

# --- The administrator lets the collector look often, editing the
# configuration where the package keeps it; the writer puts the report into
# the spool as docs/admin.md says (a temporary name, then a rename).
sed -i -e '/^:Time2Check$/{n;s/.*/0.1/}' -e '/^:Wait$/{n;s/.*/0/}' "$root/etc/keldrun/Tavimo.ini"
cp "$worked_example_dir/report.txt" "$root/tmp/report.txt"
chmod 644 "$root/tmp/report.txt"
write_report() {
  as writer sh -c 'cp /tmp/report.txt /var/spool/keldrun/report.tmp &&
    mv /var/spool/keldrun/report.tmp /var/spool/keldrun/report.txt'
}
# The host's libfaketime (the same Debian release) moves the clock to a few
# seconds before the minute turns.
faketime_lib=$(ls /usr/lib/*/faketime/libfaketime.so.1 2>/dev/null | head -n 1)
[ -n "$faketime_lib" ] || fail "libfaketime not installed (Debian package faketime)"
cp "$faketime_lib" "$root/tmp/libfaketime.so.1"
log=$root/tmp/keldrun.log
# start_keldrun [HH:MM:SS]: the installed Keldrun as the service's user, its
# clock starting at that time on 2008-04-30 (default 11:13:59); sets $pid.
start_keldrun() {
  : >"$log"
  chroot --userspec=keldrun:keldrun "$root" env -i PATH=/usr/bin:/bin TZ=UTC \
    LD_PRELOAD=/tmp/libfaketime.so.1 FAKETIME="@2008-04-30 ${1:-11:13:59}" \
    FAKETIME_DONT_FAKE_MONOTONIC=1 FAKETIME_NO_CACHE=1 /usr/bin/keldrun 2>"$log" &
  pid=$!
}
# stop_keldrun: SIGTERM ends Keldrun within a few seconds with status 0.
stop_keldrun() {
  kill -TERM "$pid"
  wait_exit 5
  [ "$status" -eq 0 ] || fail "exit status $status after SIGTERM"
}
logged() { grep -qF "$1" "$log"; }
statistics=$root/var/lib/keldrun/statistics.csv

write_report
start_keldrun
wait_for "report collected" 20 test ! -e "$root/var/spool/keldrun/report.txt"
expect_bytes "$statistics" worked_example_statistics
stop_keldrun
logged "Bericht vom 4/30/2008 11:13 erfasst in /var/lib/keldrun/statistics.csv" ||
  fail "no report line on stderr"
[ "$(in_root stat -c '%U %a' /var/lib/keldrun/statistics.csv)" = "keldrun 644" ] ||
  fail "statistics: $(in_root stat -c '%U %a' /var/lib/keldrun/statistics.csv)"
echo "ok: installed keldrun as user keldrun collected the report the writer put into the spool"

# --- Who may write what: the writer creates and replaces the report and
# nothing else; everybody may read the statistics, nobody but Keldrun and the
# writers may see the reports.
write_report
while IFS='|' read -r user expected command; do
  outcome=allowed
  as "$user" sh -c "$command" >/dev/null 2>&1 || outcome=denied
  [ "$outcome" = "$expected" ] || fail "$user: $command: $outcome, expected $expected"
done <<'EOF'
writer|allowed|echo replaced >/var/spool/keldrun/report.tmp && mv /var/spool/keldrun/report.tmp /var/spool/keldrun/report.txt
writer|denied|rm -f /var/lib/keldrun/statistics.csv
writer|denied|mv /var/lib/keldrun/statistics.csv /var/lib/keldrun/old.csv
writer|denied|echo x >>/var/lib/keldrun/statistics.csv
writer|denied|echo x >/var/lib/keldrun/new.csv
writer|denied|echo x >>/etc/keldrun/Tavimo.ini
writer|denied|rm /opt/keldrun/Tavimo.ini
other|allowed|cat /var/lib/keldrun/statistics.csv
other|denied|cat /var/spool/keldrun/report.txt
other|denied|ls /var/spool/keldrun
other|denied|echo x >/var/spool/keldrun/report.txt
EOF
expect_bytes "$statistics" worked_example_statistics
rm -f "$root/var/spool/keldrun/report.txt"
echo "ok: the writer may replace the report only; the statistics are Keldrun's, the reports closed to others"

# --- What a writer can put at the report path: links to a file he may not
# read (a valid report only keldrun may read) and to the statistics, a link
# to /dev/zero, a FIFO. None is read, deleted or turned into a line, and
# SIGTERM still ends Keldrun at once.
cp "$worked_example_dir/report.txt" "$root/var/lib/keldrun/private.txt"
in_root chown keldrun:keldrun /var/lib/keldrun/private.txt
chmod 600 "$root/var/lib/keldrun/private.txt"
sed -i -e '/^:Wait$/{n;s/.*/3/}' -e 's|^# :Metrics$|:Metrics|' \
  -e 's|^# /var/lib/prometheus/node-exporter/keldrun.prom$|/var/lib/keldrun/metrics/keldrun.prom|' \
  -e 's|^# :End Metrics$|:End Metrics|' "$root/etc/keldrun/Tavimo.ini"
grep -qx /var/lib/keldrun/metrics/keldrun.prom "$root/etc/keldrun/Tavimo.ini" || fail "no Metrics section"
# plant WHAT NAME: WHAT made as the writer at the spool's NAME.
plant() {
  local name=/var/spool/keldrun/$2
  case $1 in
  fifo) as writer mkfifo "$name" ;;
  *) as writer ln -s "$1" "$name" ;;
  esac
}
planted_kinds=(/var/lib/keldrun/private.txt /var/lib/keldrun/statistics.csv /dev/zero fifo)

# Before the start. A round is over once Keldrun writes its metrics file
# again after a failure: the directory is not Keldrun's at the start and
# handed to it once the start has said so.
for what in "${planted_kinds[@]}"; do
  rm -rf "$root/var/spool/keldrun/report.txt" "$root/var/lib/keldrun/metrics"
  mkdir -m 755 "$root/var/lib/keldrun/metrics"
  plant "$what" report.txt
  start_keldrun 11:13:57
  if [ "$what" = /var/lib/keldrun/statistics.csv ]; then
    # The start refuses: every line would go into the report.
    wait_exit 10
    [ "$status" -eq 1 ] || fail "$what: exit status $status"
    logged "sind dieselbe Datei" || fail "$what: start not refused"
    logged "Bitte /etc/keldrun/Tavimo.ini berichtigen." || fail "$what: the message names no configuration"
  else
    wait_for "$what: the metrics refused at the start" 10 logged "Metrikdatei kann nicht geschrieben"
    in_root chown keldrun /var/lib/keldrun/metrics
    wait_for "$what: a round" 70 logged "Metrikdatei wieder geschrieben"
    [ "$what" = fifo ] || [ "$what" = /dev/zero ] || logged "report.txt: ist ein Link" ||
      fail "$what: the link is not refused"
    stop_keldrun
  fi
  [ -L "$root/var/spool/keldrun/report.txt" ] || [ -p "$root/var/spool/keldrun/report.txt" ] ||
    fail "$what: removed from the spool"
  expect_bytes "$statistics" worked_example_statistics
  echo "ok: $what at the report path before the start: nothing read, nothing written"
done
# During the Wait pause, after the report's line is in.
for what in "${planted_kinds[@]}"; do
  rm -f "$root/var/spool/keldrun/report.txt" "$statistics"
  write_report
  start_keldrun
  wait_for "$what: the line written and the pause begun" 20 grep -q "der Bericht wird um [0-9:]* gel" "$log"
  plant "$what" planted
  as writer mv -T /var/spool/keldrun/planted /var/spool/keldrun/report.txt
  wait_for "$what: refused after the pause" 20 logged "nach der Wartezeit nicht lesbar"
  if [ "$what" = fifo ]; then
    logged "report.txt: ist keine gew" || fail "$what: the refusal does not say what it is"
  else
    logged "report.txt: ist ein Link" || fail "$what: the refusal does not say it is a link"
  fi
  stop_keldrun
  [ -L "$root/var/spool/keldrun/report.txt" ] || [ -p "$root/var/spool/keldrun/report.txt" ] ||
    fail "$what: removed from the spool"
  expect_bytes "$statistics" worked_example_statistics
  echo "ok: $what planted during the Wait pause: refused, no line, SIGTERM ends Keldrun"
done
rm -rf "$root/var/spool/keldrun/report.txt" "$root/var/lib/keldrun/private.txt" "$root/var/lib/keldrun/metrics"

# --- The unit, with the units of the host's systemd (none in this root) to
# resolve what it refers to. Warnings count as failures.
command -v systemd-analyze >/dev/null || fail "systemd-analyze not installed (Debian package systemd)"
cp -rn /lib/systemd/system/. "$root/lib/systemd/system/"
verify=$(systemd-analyze verify --root="$root" keldrun.service 2>&1) || fail "systemd-analyze: $verify"
[ -z "$verify" ] || fail "systemd-analyze verify: $verify"
exposure=$(systemd-analyze security --offline=yes --root="$root" keldrun.service 2>/dev/null |
  sed -n 's/.*Overall exposure level for keldrun.service: \([0-9.]* [A-Z]*\).*/\1/p')
echo "ok: systemd-analyze verify accepts keldrun.service (exposure $exposure)"

# --- The administrator's edit survives whatever dpkg does with the package:
# an edit of /etc/keldrun/Tavimo.ini, and an editor run on the link beside the
# program, which replaces the link by a file of its own (sed -i). The package
# as a newer version whose sample differs, as an update brings it.
next=$root/tmp/next
dpkg-deb -R "$deb" "$next"
sed -i "s/^Version: .*/Version: $version.1/" "$next/DEBIAN/control"
echo "# changed in the update" >>"$next/etc/keldrun/Tavimo.ini"
dpkg-deb -b "$next" "$root/tmp/keldrun-next.deb" >/dev/null
# The same version in the earlier layout, where the link was a file of the package.
sed -i "s/^Version: .*/Version: $version/" "$next/DEBIAN/control"
sed -i '$d' "$next/etc/keldrun/Tavimo.ini"
ln -sfn /etc/keldrun/Tavimo.ini "$next/opt/keldrun/Tavimo.ini"
dpkg-deb -b "$next" "$root/tmp/keldrun-linked.deb" >/dev/null
rm -rf "$next"
# dpkg_step ACTION: one dpkg run as unattended upgrades do it.
dpkg_step() {
  local args
  case $1 in
  reinstall) args=(-i /tmp/keldrun.deb) ;;
  update) args=(-i /tmp/keldrun-next.deb) ;;
  remove) args=(-r keldrun) ;;
  esac
  in_root dpkg --force-confdef --force-confold "${args[@]}" </dev/null >"$root/tmp/dpkg.log" 2>&1 ||
    { cat "$root/tmp/dpkg.log" >&2; fail "dpkg $1"; }
}
# edit PATH NAME: the administrator's edit at PATH makes NAME in the spool
# the report.
edit() { in_root sed -i "/^:Log\$/{n;s|.*|/var/spool/keldrun/$2|}" "$1"; }
# uses_edited_configuration NAME: Keldrun, started from /opt/keldrun, waits
# for the report NAME the edit names.
uses_edited_configuration() {
  start_keldrun
  wait_for "$1: Keldrun waiting" 10 logged "Wartet auf den Bericht"
  stop_keldrun
  logged "Wartet auf den Bericht /var/spool/keldrun/$1," ||
    fail "$1: Keldrun does not use the edited configuration: $(head -n 1 "$log")"
}
chmod 2775 "$root/var/spool/keldrun"  # as an earlier version left it
while IFS='|' read -r name edited_path steps; do
  if [ "$name" = linked-package ]; then
    in_root dpkg -i /tmp/keldrun-linked.deb >/dev/null 2>&1 || fail "$name: installing the earlier layout"
    [ -L "$root/opt/keldrun/Tavimo.ini" ] || fail "$name: the earlier layout has no link"
  fi
  edit "$edited_path" "$name"
  cp "$root$edited_path" "$root/tmp/edited.ini"
  for step in $steps; do
    start=$(date +%s.%N)
    dpkg_step "$step"
    echo "measured: $name: dpkg $step: $(seconds_since "$start") s"
    cmp -s "$root$edited_path" "$root/tmp/edited.ini" || fail "$name: dpkg $step lost the edit"
    if [ "$step" = remove ]; then
      for gone in /opt/keldrun/keldrun /opt/keldrun/keldrun-report /usr/bin/keldrun \
        /usr/bin/keldrun-report /lib/systemd/system/keldrun.service; do
        [ ! -e "$root$gone" ] && [ ! -L "$root$gone" ] || fail "$name: $gone left after dpkg -r"
      done
      # The link goes with the package; an administrator's file stays.
      case $edited_path in
      /etc/*) [ ! -e "$root/opt/keldrun" ] || fail "$name: /opt/keldrun left after dpkg -r" ;;
      esac
      expect_bytes "$statistics" worked_example_statistics
    fi
  done
  [ "$(stat -c %a "$root/var/spool/keldrun")" = 2770 ] || fail "$name: the spool is left open to all"
  uses_edited_configuration "$name"
  echo "ok: $name: the edit of $edited_path survived dpkg: $steps"
done <<'EOF'
conffile|/etc/keldrun/Tavimo.ini|reinstall update remove reinstall
editor-on-the-link|/opt/keldrun/Tavimo.ini|reinstall update remove reinstall
linked-package|/opt/keldrun/Tavimo.ini|update remove reinstall
EOF

# --- Purge drops the configuration, keeps the statistics and an
# administrator's file beside the program.
in_root dpkg --purge keldrun >/dev/null 2>&1 || fail "dpkg --purge"
[ ! -e "$root/etc/keldrun/Tavimo.ini" ] || fail "Tavimo.ini left after purge"
[ -f "$root/opt/keldrun/Tavimo.ini" ] || fail "purge removed the administrator's /opt/keldrun/Tavimo.ini"
expect_bytes "$statistics" worked_example_statistics
echo "ok: purge removed /etc/keldrun/Tavimo.ini, kept the statistics and the administrator's file"
rm -r "$root/opt/keldrun"

# --- An account keldrun the service must not become: the installation stops
# before anything is unpacked, says what is wrong and how to mend it, and
# leaves the package not installed and the account as it was.
in_root userdel keldrun 2>/dev/null  # the group stays while the writer is in it
in_root groupdel keldrun 2>/dev/null || true
while IFS='|' read -r name setup message; do
  in_root sh -c "$setup"
  accounts_before=$(cat "$root/etc/passwd" "$root/etc/group")
  if in_root dpkg -i /tmp/keldrun.deb </dev/null >"$root/tmp/dpkg.log" 2>&1; then
    fail "$name: installed"
  fi
  grep -qF "$message" "$root/tmp/dpkg.log" || { cat "$root/tmp/dpkg.log" >&2; fail "$name: no clear message"; }
  state=$(in_root dpkg-query -W -f='${db:Status-Status}' keldrun 2>/dev/null || true)
  case $state in '' | not-installed) ;; *) fail "$name: package state '$state' after the refusal" ;; esac
  [ ! -e "$root/opt/keldrun" ] && [ ! -e "$root/lib/systemd/system/keldrun.service" ] ||
    fail "$name: files unpacked"
  [ "$(cat "$root/etc/passwd" "$root/etc/group")" = "$accounts_before" ] || fail "$name: accounts changed"
  in_root userdel keldrun 2>/dev/null || true
  in_root groupdel keldrun 2>/dev/null || true
  echo "ok: $name: not installed, nothing changed; $(grep -m1 -F "$message" "$root/tmp/dpkg.log")"
done <<'EOF'
login-account|useradd -m -U keldrun|and is no system user (uid 100-999)
system-user-of-nogroup|useradd -r -g nogroup keldrun|the system user keldrun already exists with the primary group nogroup, not keldrun
ordinary-group|groupadd keldrun|and is no system group (gid 100-999)
EOF
# A system group keldrun made beforehand for the report writers is taken.
in_root groupadd -r keldrun
in_root dpkg -i /tmp/keldrun.deb >"$root/tmp/dpkg.log" 2>&1 || { cat "$root/tmp/dpkg.log" >&2; fail "dpkg -i"; }
[ "$(in_root id -gn keldrun)" = keldrun ] || fail "keldrun's group: $(in_root id -gn keldrun)"
in_root usermod -a -G keldrun writer
echo "ok: installed with a system group keldrun made beforehand"

# --- Another user holds a lock on every path of Keldrun he can open: the
# program's directory, the configuration, the statistics and their
# directory. Keldrun still starts and collects.
sed -i -e '/^:Time2Check$/{n;s/.*/0.1/}' -e '/^:Wait$/{n;s/.*/0/}' "$root/etc/keldrun/Tavimo.ini"
locked=(/opt/keldrun /etc/keldrun /etc/keldrun/Tavimo.ini /var/lib/keldrun /var/lib/keldrun/statistics.csv)
chroot --userspec="$(in_root id -u other):$(in_root id -g other)" "$root" /bin/sh -c \
  'exec 5<"$1" 6<"$2" 7<"$3" 8<"$4" 9<"$5" && flock -n 5 && flock -n 6 && flock -n 7 &&
   flock -n 8 && flock -n 9 && echo held >/tmp/held && exec sleep 600' - "${locked[@]}" </dev/null &
holder=$!
wait_for "the locks held" 10 test -e "$root/tmp/held"
write_report
start_keldrun
wait_for "report collected or Keldrun ended" 20 \
  eval '[ ! -e "$root/var/spool/keldrun/report.txt" ] || ! running'
running || fail "another user's locks stopped Keldrun"
expect_bytes "$statistics" eval 'worked_example_statistics; worked_example_statistics'
stop_keldrun
kill -TERM "$holder"
wait "$holder" 2>/dev/null || true
holder=''
echo "ok: locks another user holds on ${locked[*]} do not stop Keldrun"
