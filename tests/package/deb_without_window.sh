#!/usr/bin/env bash
# The Debian package on a root without FLTK and X11: apt installs it without
# its Recommends, and none of the window's libraries comes with it. The
# installed keldrun, started like the service (as user keldrun), then runs
# without a window: without DISPLAY it never loads the window module, and with
# a DISPLAY it says that the window is not available and collects all the same.
# Needs root (chroot, mount).
set -euo pipefail
deb=${1:?usage: deb_without_window.sh keldrun_VERSION_amd64.deb}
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

debian_root "$root"
mount -t proc proc "$root/proc"
cp "$deb" "$root/tmp/keldrun.deb"
apt_cache_in "$root"
in_root apt-get update -qq >/dev/null
# What each choice would bring onto this minimal root.
for recommends in true false; do
  count=$(in_root apt-get install -s -o APT::Install-Recommends=$recommends /tmp/keldrun.deb |
    grep -c '^Inst ')
  echo "measured: apt-get install with Install-Recommends=$recommends: $count packages (keldrun included)"
done
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  /tmp/keldrun.deb >"$root/tmp/install.log" 2>&1 || { cat "$root/tmp/install.log" >&2; fail "apt-get install"; }
apt_cache_out "$root"
for library in libfltk1.3 libx11-6; do
  if in_root dpkg-query -W -f='${Status}' "$library" 2>/dev/null | grep -q 'install ok installed'; then
    fail "$library installed although only recommended"
  fi
done
echo "ok: installed without libfltk1.3 and libx11-6"

log=$root/tmp/keldrun.log
# name|DISPLAY (empty: unset, as in the unit)|what stderr must say
while IFS='|' read -r -u 3 name display says; do
  chroot --userspec=keldrun:keldrun "$root" env -i PATH=/usr/bin:/bin ${display:+DISPLAY=$display} \
    /usr/bin/keldrun 2>"$log" &
  pid=$!
  wait_for "$name: waiting for the report" 20 grep -q "Wartet auf den Bericht" "$log"
  if grep -q -e keldrun-window -e libfltk "/proc/$pid/maps"; then
    [ -n "$display" ] || fail "$name: the window module is loaded without a display"
  fi
  kill -TERM "$pid"
  status=0
  wait "$pid" || status=$?
  pid=''
  [ "$status" -eq 0 ] || { cat "$log" >&2; fail "$name: exit status $status after SIGTERM"; }
  [ -z "$says" ] || grep -qF "$says" "$log" || { cat "$log" >&2; fail "$name: no \"$says\""; }
  echo "ok: $name: runs without a window, exit status 0 on SIGTERM"
done 3<<CASES
as the service, no DISPLAY||
with a DISPLAY|:97|Fenster nicht verfügbar (libfltk.so.1.3: cannot open shared object file
CASES
