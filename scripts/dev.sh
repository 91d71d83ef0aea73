#!/usr/bin/env bash
# Set-up, build and the two everyday commands on Debian 12:
#   bash scripts/dev.sh run    install what is missing, build, start the utility here
#   bash scripts/dev.sh test   install what is missing, build, run the whole test suite
#                              (plain, then AddressSanitizer + UBSan, then ThreadSanitizer)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

packages=(cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev libftdi1-dev fonts-liberation
  qt6-translations-l10n xvfb xauth libxcb1-dev
  libgtest-dev libgmock-dev libbenchmark-dev umockdev libumockdev-dev)

install_packages() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
}

# build DIR SANITIZER TARGET [extra cmake args...]
build() {
  local dir=$1 sanitize=$2 target=$3
  shift 3
  cmake -S "$root" -B "$root/$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQ7_SANITIZE="$sanitize" "$@" >/dev/null
  cmake --build "$root/$dir" -j "$jobs" --target "$target"
}

case "${1:-}" in
  run)
    install_packages
    build build "" ProgramQ7Twin
    exec "$root/build/ProgramQ7Twin"
    ;;
  test)
    install_packages
    build build "" all
    (cd "$root/build" && ctest --output-on-failure -j "$jobs")
    build build-asan address all -DQ7_BUILD_BENCH=OFF
    (cd "$root/build-asan" && ctest --output-on-failure -j "$jobs" -LE plain-only)
    build build-tsan thread q7_thread_tests -DQ7_BUILD_BENCH=OFF
    (cd "$root/build-tsan" && ctest --output-on-failure -j "$jobs" -L thread)
    ;;
  *)
    echo "usage: bash scripts/dev.sh run|test" >&2
    exit 2
    ;;
esac
