# Source for debian_root DIR: a clean Debian 12 (bookworm) root in DIR.
#
# The root comes from debootstrap --variant=minbase once, and is kept as a tar
# file in the cache ($KELDRUN_CACHE, default ~/.cache/keldrun) for 30 days;
# every call unpacks a fresh copy, so no test sees what another installed.
# Downloaded packages are kept in the cache too (apt_cache_in/apt_cache_out).

keldrun_cache=${KELDRUN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/keldrun}
debian_mirror=${KELDRUN_DEBIAN_MIRROR:-http://deb.debian.org/debian}

debian_root() {
  local dir=$1 tarball=$keldrun_cache/bookworm-minbase.tar
  mkdir -p "$keldrun_cache"
  if [ -z "$(find "$tarball" -mtime -30 2>/dev/null)" ]; then
    command -v debootstrap >/dev/null || fail "debootstrap not installed (Debian package debootstrap)"
    local fresh
    fresh=$(mktemp -d "$keldrun_cache/debootstrap.XXXXXX")
    echo "debootstrap: a fresh bookworm minbase root (cached in $tarball)" >&2
    if ! debootstrap --variant=minbase bookworm "$fresh" "$debian_mirror" >"$fresh.log" 2>&1; then
      tail -20 "$fresh.log" >&2
      rm -rf --one-file-system "$fresh" "$fresh.log"
      fail "debootstrap failed"
    fi
    rm -f "$fresh.log"
    rm -rf "$fresh"/var/cache/apt/archives/*.deb "$fresh"/var/lib/apt/lists/*_Packages
    tar -C "$fresh" -cf "$tarball.tmp" . && mv "$tarball.tmp" "$tarball"
    rm -rf --one-file-system "$fresh"
  fi
  tar -C "$dir" -xf "$tarball"
  chmod 755 "$dir"  # its /, which every user of the root must pass
  cp /etc/resolv.conf "$dir/etc/resolv.conf" 2>/dev/null || true
}

# apt_cache_in DIR / apt_cache_out DIR: brings the kept .deb files into the
# root's apt cache and keeps the ones it downloaded.
apt_cache_in() {
  mkdir -p "$keldrun_cache/archives"
  find "$keldrun_cache/archives" -name '*.deb' -exec cp -t "$1/var/cache/apt/archives/" {} +
}
apt_cache_out() {
  find "$1/var/cache/apt/archives" -maxdepth 1 -name '*.deb' -exec cp -n -t "$keldrun_cache/archives/" {} +
}
