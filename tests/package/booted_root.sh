# A Debian 12 root booted with systemd as its init, for tests of what only a
# running systemd shows (units, their sandbox, their users, template units).
#
# Sourced:
#   source tests/package/booted_root.sh
#   booted_root_start DIR        unpacks a fresh root into the empty DIR and
#                                boots it (systemd-nspawn -b); sets
#                                booted_root_boot_seconds
#   in_booted COMMAND...         runs COMMAND in the booted root as root, with
#                                a clean environment (LANG=C.UTF-8), stdin
#                                from /dev/null; its exit status
#   booted_root_stop             powers the root off and removes DIR; sets
#                                booted_root_stop_seconds
# booted_root_start sets an EXIT trap that calls booted_root_stop, so the
# container, its processes and DIR go also when the test fails or is
# interrupted; a caller with cleanup of its own puts it into the array
# booted_root_cleanups (run first). Files go in and out through DIR (the
# root's /), which the host sees as it is, but for what the booted system
# mounts over it: its /tmp is a tmpfs of its own.
#
# Run as a command, it boots a root, runs COMMAND in it and removes it again:
#   bash tests/package/booted_root.sh [--copy SRC:DEST]... -- COMMAND...
# (DEST a path inside the root); exit status: COMMAND's.
#
# The root is the cached minbase root of debian_root.sh with systemd,
# systemd-sysv and dbus, kept beside it as a tar file for 30 days. It needs
# root, systemd-nspawn (Debian package systemd-container) and nsenter; no
# systemd on the host: the container is not registered with a machine
# manager and stays in the caller's cgroup.

booted_root_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$booted_root_here/debian_root.sh"
declare -F fail >/dev/null || fail() { echo "FAIL: $*" >&2; exit 1; }

booted_root_dir='' booted_root_nspawn='' booted_root_init=''
booted_root_cleanups=()

# booted_root_image FILE: the root with systemd, made once from the minbase
# root.
booted_root_image() {
  local tarball=$keldrun_cache/bookworm-booted.tar fresh status=0
  if [ -z "$(find "$tarball" -mtime -30 2>/dev/null)" ]; then
    fresh=$(mktemp -d "$keldrun_cache/booted.XXXXXX")
    echo "booted root: systemd into a fresh minbase root (cached in $tarball)" >&2
    debian_root "$fresh"
    apt_cache_in "$fresh"
    mount -t proc proc "$fresh/proc"
    chroot "$fresh" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive \
      sh -c 'apt-get update -qq && apt-get install -y -qq --no-install-recommends systemd systemd-sysv dbus' \
      >"$fresh.log" 2>&1 </dev/null || status=$?
    umount "$fresh/proc"
    apt_cache_out "$fresh"
    if [ "$status" -ne 0 ]; then
      tail -20 "$fresh.log" >&2
      rm -rf --one-file-system "$fresh" "$fresh.log"
      fail "installing systemd into the root failed"
    fi
    rm -f "$fresh.log"
    rm -rf "$fresh"/var/cache/apt/archives/*.deb "$fresh"/var/lib/apt/lists/*_Packages
    echo keldrun-booted >"$fresh/etc/hostname"
    tar -C "$fresh" -cf "$tarball.tmp" . && mv "$tarball.tmp" "$tarball"
    rm -rf --one-file-system "$fresh"
  fi
  echo "$tarball"
}

# seconds_since START (date +%s.%N): elapsed seconds, one decimal.
booted_root_seconds_since() { awk -v s="$1" -v e="$(date +%s.%N)" 'BEGIN {printf "%.1f", e - s}'; }

# booted_root_unusable: says why this machine cannot boot a container, with
# status 0, or nothing with status 1. A chroot (a build root whose / is no
# mount point) is the one place known to refuse it: nspawn makes / a slave
# mount before it boots, which the kernel refuses there. On a machine of
# its own (where these tests boot their roots) / is always a mount point.
booted_root_unusable() {
  if ! mountpoint -q /; then
    echo "/ is not a mount point (a chroot): systemd-nspawn cannot boot a container here"
    return 0
  fi
  return 1
}

booted_root_start() {
  local dir=$1 image start state='' tries
  command -v systemd-nspawn >/dev/null ||
    fail "systemd-nspawn not installed (Debian package systemd-container)"
  [ "$(id -u)" -eq 0 ] || fail "a booted root needs root"
  mkdir -p "$keldrun_cache"
  image=$(booted_root_image) || exit 1
  booted_root_dir=$dir
  trap booted_root_on_exit EXIT
  trap 'exit 130' INT TERM HUP
  tar -C "$dir" -xf "$image"
  chmod 755 "$dir"
  cp /etc/resolv.conf "$dir/etc/resolv.conf" 2>/dev/null || true
  start=$(date +%s.%N)
  # Its own session, so that a signal to the test's process group does not
  # reach the container's systemd before booted_root_stop powers it off.
  setsid systemd-nspawn -D "$dir" -b --register=no --keep-unit --console=pipe -q \
    >"$dir.console.log" 2>&1 </dev/null &
  booted_root_nspawn=$!
  # The container's init is nspawn's child (once the helper child that
  # forks it has gone); it answers once it is up.
  for ((tries = 0; tries < 600; tries++)); do
    kill -0 "$booted_root_nspawn" 2>/dev/null || break
    booted_root_init=$(cat "/proc/$booted_root_nspawn/task/$booted_root_nspawn/children" \
      2>/dev/null | awk '{print $1}')
    if [ -n "$booted_root_init" ]; then
      state=$(nsenter -t "$booted_root_init" -m -u -i -n -p -- \
        systemctl is-system-running 2>/dev/null) || true
      case $state in running | degraded) break ;; esac
    fi
    sleep 0.1
  done
  case $state in
  running | degraded) ;;
  *)
    tail -n 20 "$dir.console.log" >&2
    fail "the booted root did not come up (state '${state:-none}')"
    ;;
  esac
  booted_root_boot_seconds=$(booted_root_seconds_since "$start")
  # A unit that failed to start would hide in "degraded".
  if [ "$state" = degraded ]; then
    echo "booted root: degraded; failed units: $(in_booted systemctl --failed --plain --no-legend | tr '\n' ' ')" >&2
  fi
}

in_booted() {
  nsenter -t "$booted_root_init" -m -u -i -n -p -- \
    env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@" </dev/null
}

booted_root_stop() {
  local start tries
  [ -n "$booted_root_dir" ] || return 0
  start=$(date +%s.%N)
  if [ -n "$booted_root_nspawn" ] && kill -0 "$booted_root_nspawn" 2>/dev/null; then
    [ -z "$booted_root_init" ] || in_booted systemctl poweroff >/dev/null 2>&1 || true
    for ((tries = 0; tries < 300; tries++)); do
      kill -0 "$booted_root_nspawn" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$booted_root_nspawn" 2>/dev/null; then
      echo "booted root: no poweroff within 30 s; killed" >&2
      kill -KILL "$booted_root_nspawn" 2>/dev/null || true
      [ -z "$booted_root_init" ] || kill -KILL "$booted_root_init" 2>/dev/null || true
    fi
  fi
  [ -z "$booted_root_nspawn" ] || wait "$booted_root_nspawn" 2>/dev/null || true
  booted_root_stop_seconds=$(booted_root_seconds_since "$start")
  # The container mounted everything in a namespace of its own; a mount
  # seen here would be this script's, and is not crossed by rm.
  if findmnt -rn -o TARGET | grep -q "^$booted_root_dir/"; then
    echo "booted root: still mounted below $booted_root_dir:" \
      "$(findmnt -rn -o TARGET | grep "^$booted_root_dir/" | tr '\n' ' ')" >&2
  fi
  rm -rf --one-file-system "$booted_root_dir" "$booted_root_dir.console.log"
  booted_root_dir='' booted_root_nspawn='' booted_root_init=''
}

booted_root_on_exit() {
  local status=$? cleanup
  for cleanup in "${booted_root_cleanups[@]}"; do "$cleanup" || true; done
  booted_root_stop
  exit "$status"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  copies=()
  while [ $# -gt 0 ]; do
    case $1 in
    --copy) copies+=("$2"); shift 2 ;;
    --) shift; break ;;
    *) echo "usage: booted_root.sh [--copy SRC:DEST]... -- COMMAND..." >&2; exit 2 ;;
    esac
  done
  [ $# -gt 0 ] || { echo "usage: booted_root.sh [--copy SRC:DEST]... -- COMMAND..." >&2; exit 2; }
  booted_root_start "$(mktemp -d)"
  for copy in "${copies[@]}"; do
    mkdir -p "$booted_root_dir$(dirname "${copy#*:}")"
    cp -a "${copy%%:*}" "$booted_root_dir${copy#*:}"
  done
  echo "booted root: up in $booted_root_boot_seconds s" >&2
  status=0
  in_booted "$@" || status=$?
  exit "$status"
fi
