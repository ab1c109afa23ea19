# Shared by scripts/run and scripts/test: installs what is missing and builds.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# Debian packages the build and the tests need.
KELDRUN_PACKAGES=(cmake ninja-build g++ libgtest-dev faketime)
# For scripts/fuzz: clang and its fuzzer and sanitizer runtimes.
KELDRUN_PACKAGES+=(clang-14 libclang-rt-14-dev)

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
