#!/usr/bin/env bash
# Set-up, build and the two everyday commands on Debian 12:
#   bash scripts/dev.sh run    install what is missing, build, start the utility here
#   bash scripts/dev.sh test   install what is missing, build, run the whole test suite
#                              (plain, then AddressSanitizer + UBSan, then ThreadSanitizer,
#                              then the Windows build under Wine and its package)
#   bash scripts/dev.sh windows
#                              cross-build for Windows and pack dist/ProgramQ7Twin-win64.zip
#
# The Windows build needs Qt and GoogleTest built for MinGW; scripts/windows/toolchain.sh builds
# them once into a cache outside the work tree ($HOME/.cache/q7-windows) and reuses them.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

packages=(cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev libftdi1-dev fonts-liberation
  qt6-translations-l10n xvfb xauth libxcb1-dev xdotool unzip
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

# The Windows build: the cached toolchain, then the whole program and its tests cross-built into
# build-win64, run through Wine.
windows_build() {
  bash "$root/scripts/windows/toolchain.sh"
  cmake -S "$root" -B "$root/build-win64" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/scripts/windows/mingw-w64-x86_64.cmake" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$root/scripts/windows/wine-run.sh" \
    -DQ7_BUILD_BENCH=OFF >/dev/null
  cmake --build "$root/build-win64" -j "$jobs"
}

windows_package() {
  bash "$root/scripts/windows/package.sh" "$root/build-win64" "$root/dist/ProgramQ7Twin-win64.zip"
}

# Runs one suite and remembers its outcome for the summary at the end.
results=()
suite() {
  local name=$1
  shift
  if "$@"; then
    results+=("$name: passed")
  else
    results+=("$name: FAILED")
  fi
}

summary() {
  local r failed=0
  echo
  echo "==> results"
  for r in "${results[@]}"; do
    echo "    $r"
    case "$r" in *FAILED) failed=1 ;; esac
  done
  return "$failed"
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
    suite "Linux" bash -c "cd '$root/build' && ctest --output-on-failure -j $jobs"
    build build-asan address all -DQ7_BUILD_BENCH=OFF
    suite "Linux, ASan+UBSan" bash -c "cd '$root/build-asan' && ctest --output-on-failure -j $jobs -LE plain-only"
    build build-tsan thread q7_thread_tests -DQ7_BUILD_BENCH=OFF
    suite "Linux, TSan" bash -c "cd '$root/build-tsan' && ctest --output-on-failure -j $jobs -L thread"
    windows_build
    suite "Windows (Wine)" bash -c "cd '$root/build-win64' && ctest --output-on-failure -j $jobs"
    windows_package
    suite "Windows package starts" bash "$root/scripts/windows/check_package.sh" \
      "$root/dist/ProgramQ7Twin-win64.zip"
    summary
    ;;
  windows)
    install_packages
    windows_build
    windows_package
    ;;
  *)
    echo "usage: bash scripts/dev.sh run|test|windows" >&2
    exit 2
    ;;
esac
