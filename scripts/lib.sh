# Shared by scripts/run and scripts/test: installs what is missing and builds.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# Debian packages the build and the tests need.
KELDRUN_PACKAGES=(cmake ninja-build g++ libgtest-dev faketime libpng-dev libxxhash-dev)
# The status window (FLTK on X11) and its tests on a private X server.
KELDRUN_PACKAGES+=(libfltk1.3-dev libx11-dev xvfb xdotool x11-utils imagemagick)
# Only scripts/test needs these.
# The Windows build (mingw-w64, GoogleTest from source) and its tests (Wine, Xvfb).
KELDRUN_TEST_PACKAGES=(g++-mingw-w64-x86-64-posix googletest wine wine64)
# keldrun-report's page is checked in headless Chromium.
KELDRUN_TEST_PACKAGES+=(chromium)
# For the fuzz targets: clang and its fuzzer and sanitizer runtimes.
KELDRUN_TEST_PACKAGES+=(clang-14 libclang-rt-14-dev)

# ensure_packages PACKAGE...: installs those of PACKAGE... that are missing.
ensure_packages() {
  local missing=()
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing missing packages: ${missing[*]}" >&2
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
}

# build PRESET: configures and builds the preset.
build() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1"
}

# with_display COMMAND...: runs COMMAND with DISPLAY set to a private Xvfb
# (a free display picked by Xvfb itself), which ends with it.
with_display() {
  local fifo display status=0
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  local xvfb=$!
  read -r -t 20 display <"$fifo" || { echo "Xvfb did not start" >&2; kill "$xvfb"; return 1; }
  rm -f "$fifo"
  DISPLAY=:$display "$@" || status=$?
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null || true
  return "$status"
}
