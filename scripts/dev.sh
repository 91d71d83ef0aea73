#!/usr/bin/env bash
# Set-up, build and the two everyday commands on Debian 12:
#   bash scripts/dev.sh run    install what is missing, build, start the utility here
#   bash scripts/dev.sh test   install what is missing, build, run the whole test suite
#                              (plain, then AddressSanitizer + UBSan, then ThreadSanitizer,
#                              then the Windows build under Wine, then the packages: the zip
#                              and the Setup under Wine, the .deb installed and purged)
#   bash scripts/dev.sh package
#                              build the packages into dist/: ProgramQ7Twin-win64.zip,
#                              ProgramQ7Twin-setup-win64.exe and programq7twin_<version>_amd64.deb
#   bash scripts/dev.sh windows
#                              cross-build for Windows and pack the zip and the Setup
#
# The Windows build needs Qt, OpenSSL, libpq and GoogleTest built for MinGW;
# scripts/windows/toolchain.sh builds them once into a cache outside the work tree
# ($HOME/.cache/q7-windows) and reuses them. With Q7_TOOLCHAIN_ARCHIVES naming a folder of
# prebuilt archives of Qt, OpenSSL and libpq (toolchain.sh pack), those of the same key are
# unpacked instead of built; without them the first Windows build takes about 40 minutes more.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

packages=(cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev libftdi1-dev fonts-liberation
  qt6-translations-l10n xvfb xauth libxcb1-dev xdotool unzip
  libgtest-dev libgmock-dev libbenchmark-dev umockdev libumockdev-dev
  nsis debhelper lintian fakeroot python3 libpq-dev libssl-dev postgresql-15 openssl
  patroni python3-pysyncobj poppler-utils)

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
  mkdir -p "$root/build-win64"
  rm -f "$root/build-win64/toolchain-pieces.txt"
  Q7_TOOLCHAIN_REPORT="$root/build-win64/toolchain-pieces.txt" bash "$root/scripts/windows/toolchain.sh"
  cmake -S "$root" -B "$root/build-win64" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/scripts/windows/mingw-w64-x86_64.cmake" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$root/scripts/windows/wine-run.sh" \
    -DQ7_BUILD_BENCH=OFF >/dev/null
  cmake --build "$root/build-win64" -j "$jobs"
}

windows_package() {
  bash "$root/scripts/windows/package.sh" "$root/build-win64" "$root/dist"
}

# The Debian package, built by debhelper from the work tree into dist/.
deb_package() {
  local fake=()
  [ "$(id -u)" -ne 0 ] && fake=(fakeroot)
  mkdir -p "$root/dist"
  rm -f "$root"/dist/programq7twin_*.deb
  (cd "$root" && "${fake[@]}" debian/rules binary >"$root/dist/deb-build.log" 2>&1) || {
    tail -30 "$root/dist/deb-build.log"
    return 1
  }
  ls "$root"/dist/programq7twin_*_amd64.deb
}

deb_check() {
  local deb
  deb=$(deb_package) || return 1
  bash "$root/scripts/debian/check_package.sh" "$deb"
}

# suite, timed and summary: each suite's outcome and each step's minutes, told at the end.
# shellcheck source=suites.sh
. "$root/scripts/suites.sh"

case "${1:-}" in
  run)
    install_packages
    build build "" ProgramQ7Twin
    exec "$root/build/ProgramQ7Twin"
    ;;
  test)
    timed "packages" install_packages
    timed "Linux build" build build "" all
    suite "Linux" bash -c "cd '$root/build' && ctest --output-on-failure -j $jobs"
    timed "ASan+UBSan build" build build-asan address all -DQ7_BUILD_BENCH=OFF
    suite "Linux, ASan+UBSan" bash -c "cd '$root/build-asan' && ctest --output-on-failure -j $jobs -LE plain-only"
    timed "TSan build" build build-tsan thread q7_thread_tests -DQ7_BUILD_BENCH=OFF
    suite "Linux, TSan" bash -c "cd '$root/build-tsan' && ctest --output-on-failure -j $jobs -L thread"
    timed "Windows toolchain and build" windows_build
    suite "Windows (Wine)" bash -c "cd '$root/build-win64' && ctest --output-on-failure -j $jobs"
    timed "Windows zip and Setup" windows_package
    suite "Windows zip starts" bash "$root/scripts/windows/check_package.sh" \
      "$root/dist/ProgramQ7Twin-win64.zip"
    suite "Windows Setup (install, upgrade, uninstall)" bash "$root/scripts/windows/check_setup.sh" \
      "$root/dist/ProgramQ7Twin-setup-win64.exe" "$root/build-win64"
    suite "Debian package (lintian, install, purge)" deb_check
    summary
    ;;
  package)
    install_packages
    windows_build
    windows_package
    deb_package
    ;;
  windows)
    install_packages
    windows_build
    windows_package
    ;;
  *)
    echo "usage: bash scripts/dev.sh run|test|package|windows" >&2
    exit 2
    ;;
esac
