# Shared by scripts/run and scripts/test: installs what is missing and builds.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# Debian packages the build and the tests need.
KELDRUN_PACKAGES=(cmake ninja-build g++ libgtest-dev faketime libpng-dev libxxhash-dev)
# keldrun-report writes its JSON summary with this header-only library.
KELDRUN_PACKAGES+=(nlohmann-json3-dev)
# The status window (FLTK on X11) and its tests on a private X server.
KELDRUN_PACKAGES+=(libfltk1.3-dev libx11-dev xvfb xdotool x11-utils imagemagick)
# Only scripts/test needs these.
# The Windows build (mingw-w64, GoogleTest from source) and its tests (Wine, Xvfb).
KELDRUN_TEST_PACKAGES=(g++-mingw-w64-x86-64-posix googletest wine wine64)
# keldrun-report's page is checked in headless Chromium, its exports read back with Python.
KELDRUN_TEST_PACKAGES+=(chromium python3)
# For the fuzz targets: clang and its fuzzer and sanitizer runtimes.
KELDRUN_TEST_PACKAGES+=(clang-14 libclang-rt-14-dev)
# The end-to-end tests watch the program's process state (ps).
KELDRUN_TEST_PACKAGES+=(procps)
# The metrics file is checked by the real monitoring stack: promtool (check
# metrics, the alert rules' unit tests), Prometheus scraping node_exporter's
# textfile collector.
KELDRUN_TEST_PACKAGES+=(prometheus prometheus-node-exporter)
# The packages (scripts/package): the Windows installer (makensis) and its
# test under Wine, the Debian package's dependencies (dpkg-shlibdeps), a clean
# Debian root to install it into, and systemd-analyze for its unit. cpack's
# Debian generator runs file(1) on every installed file before dpkg-shlibdeps.
# systemd-nspawn boots that root with systemd for what only a running system
# shows.
KELDRUN_PACKAGE_PACKAGES=(g++-mingw-w64-x86-64-posix googletest wine wine64 xvfb nsis dpkg-dev
  debootstrap systemd file systemd-container)
# lintian checks the Debian package against Debian's policy.
KELDRUN_PACKAGE_PACKAGES+=(lintian)
KELDRUN_TEST_PACKAGES+=("${KELDRUN_PACKAGE_PACKAGES[@]}")

# ensure_packages PACKAGE...: installs those of PACKAGE... that are missing,
# with their dependencies, and says how much it downloads and how far it got.
ensure_packages() {
  local missing=()
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  # Waits for another apt (e.g. a machine's first unattended upgrade) instead
  # of failing on its lock.
  local apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600)
  echo "Missing packages: ${missing[*]}" >&2
  echo "Updating the package lists ..." >&2
  "${apt[@]}" update -qq
  local uris count bytes
  uris=$("${apt[@]}" install -y -qq --no-install-recommends --print-uris "${missing[@]}")
  count=$(grep -c "^'" <<<"$uris" || true)
  bytes=$(awk "/^'/ {sum += \$3} END {printf \"%d\", sum}" <<<"$uris")
  echo "Installing ${#missing[@]} packages and their dependencies: $count to download" \
    "(~$((bytes / 1000000)) MB) ..." >&2
  # apt's own lines, one in 20 of them, show that it is making progress.
  "${apt[@]}" install -y -q --no-install-recommends "${missing[@]}" 2>&1 |
    awk -v count="$count" '
      /^Get:/ { got++; if (got % 20 == 0 || got == count) printf "  downloaded %d of %d\n", got, count; fflush() }
      /^Setting up / { set++; if (set % 20 == 0) printf "  set up %d packages\n", set; fflush() }
      /^E:/ { print }
      END { printf "  set up %d packages\n", set }' >&2
}

# build PRESET [TARGET...]: configures and builds the preset (only TARGET...
# when given).
build() {
  local preset=$1; shift
  local targets=()
  [ $# -eq 0 ] || targets=(--target "$@")
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" "${targets[@]}"
}

# The end-to-end tests' harness: with_display, worked_example_ini, ...
source tests/e2e/lib.sh
