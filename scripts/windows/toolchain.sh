#!/usr/bin/env bash
# Builds and caches what it takes to cross-build the program for 64-bit Windows
# on Debian 12 with MinGW-w64 (posix threads flavour) and to run the result under Wine:
#   - Qt 6 (qtbase: Core, Gui, Widgets and Test, only the features the program uses, plus
#     the qwindows and qoffscreen platform plugins) built from Debian's qt6-base source,
#   - OpenSSL and libpq (PostgreSQL's client library, for the team database) built from
#     Debian's openssl and postgresql-15 sources (scripts/windows/toolchain_pq.sh),
#   - GoogleTest and GoogleMock (static) built from Debian's /usr/src/googletest,
#   - a private Wine prefix used by scripts/windows/wine-run.sh.
#
# Usage:
#   bash scripts/windows/toolchain.sh          install packages, build what the cache lacks
#   bash scripts/windows/toolchain.sh smoke    the same, then build the sample in
#                                              scripts/windows/smoke and run it under Wine
#   bash scripts/windows/toolchain.sh env      print the cache's paths as shell variables
#   bash scripts/windows/toolchain.sh qt|openssl|libpq|googletest|wine-prefix
#                                              install packages and build that piece only
#   bash scripts/windows/toolchain.sh pack DIR write the archives of Qt, OpenSSL and libpq as
#                                              the cache holds them into DIR, for
#                                              Q7_TOOLCHAIN_ARCHIVES on another machine
#
# Settings (environment):
#   Q7_WIN_CACHE  cache folder, outside any work tree (default: $HOME/.cache/q7-windows)
#   Q7_WIN_JOBS   parallel compile jobs (default: number of cores)
#   Q7_WIN_NICE   0 to build at normal priority; by default heavy steps run under
#                 nice -n 19 (and ionice -c3) so they only take idle CPU and disk time
#   Q7_TOOLCHAIN_ARCHIVES
#                 a folder of prebuilt archives <piece>-<key>.tar.xz (made by "pack"): a
#                 keyed piece the cache lacks is taken from the archive with exactly its key,
#                 when it passes the same check as a fresh build, instead of being built
#   Q7_TOOLCHAIN_REPORT
#                 a file to which each piece's line is written: built, cached or taken from
#                 an archive, with its seconds
#
# Each piece leaves a stamp file in $Q7_WIN_CACHE/stamps; a piece whose stamp is
# there is not built again, so a second run takes seconds. Remove a stamp (or the
# whole cache) to rebuild that piece. Qt, OpenSSL and libpq are keyed by their source
# version and options (stamps qt-<key>, openssl-<key>, libpq-<key>): a changed key makes that
# piece again.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cache=${Q7_WIN_CACHE:-$HOME/.cache/q7-windows}
export Q7_WIN_CACHE=$cache # for wine-run.sh
jobs=${Q7_WIN_JOBS:-$(nproc 2>/dev/null || echo 2)}
toolchain_file=$here/mingw-w64-x86_64.cmake
triplet=x86_64-w64-mingw32
stamps=$cache/stamps
logs=$cache/logs

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

# Heavy steps run with the lowest CPU (and idle I/O) priority unless Q7_WIN_NICE=0.
low=()
if [ "${Q7_WIN_NICE:-1}" != "0" ]; then
  low=(nice -n 19)
  command -v ionice >/dev/null 2>&1 && ionice -c3 true 2>/dev/null && low+=(ionice -c3)
fi

packages=(
  g++-mingw-w64-x86-64-posix # cross compiler, posix threads flavour, with its runtime DLLs
  wine64                     # runs the Windows programs
  googletest                 # GoogleTest + GoogleMock sources in /usr/src/googletest
  dpkg-dev                   # unpacks the qt6-base source package
  cmake ninja-build perl python3 xz-utils
  qt6-base-dev qt6-base-dev-tools # host Qt of the same version: moc, uic, rcc, CMake host info
  zip
)

# Stamps, keys and prebuilt archives of the pieces.
# shellcheck source=toolchain_pieces.sh
source "$here/toolchain_pieces.sh"
# OpenSSL and libpq: their sources, builds and keys.
# shellcheck source=toolchain_pq.sh
source "$here/toolchain_pq.sh"

print_report() {
  say "pieces (this run)"
  local t
  for t in "${piece_report[@]}"; do printf '    %s\n' "$t"; done
  if [ -n "${Q7_TOOLCHAIN_REPORT:-}" ]; then printf '%s\n' "${piece_report[@]}" >"$Q7_TOOLCHAIN_REPORT"; fi
}

install_packages() {
  local missing=() p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    say "installing: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
  fi
}

# Version of the host Qt; the Windows Qt is built from the same source version so
# that Debian's moc/uic/rcc match it.
qt_version() { dpkg-query -W -f='${Version}' qt6-base-dev; }
qt_source_dir() {
  local v
  v=$(qt_version)
  v=${v#*:}
  echo "$cache/src/qt6-base-${v%-*}"
}

# apt-get source needs a deb-src entry; add one for bookworm if none serves qt6-base.
ensure_deb_src() {
  if [ -n "$(apt-cache showsrc qt6-base 2>/dev/null | head -1)" ]; then
    return 0
  fi
  say "adding a deb-src entry for bookworm"
  $sudo tee /etc/apt/sources.list.d/q7-bookworm-src.sources >/dev/null <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  $sudo apt-get update -qq
}

build_qt_source() {
  ensure_deb_src
  rm -rf "$(qt_source_dir)"
  mkdir -p "$cache/src"
  (cd "$cache/src" && apt-get source -qq "qt6-base=$(qt_version)")
  test -x "$(qt_source_dir)/configure"
}

# Configure options for Qt. Besides the target platform, the host tools and the release/shared
# build, what Debian's repacked source lacks is switched off:
#   -no-feature-tabletevent  src/3rdparty/wintab was removed from the source package
#   -no-sql-sqlite           src/3rdparty/sqlite was removed too
#   -no-icu, -no-dbus        not wanted on Windows
# and so is everything the program and its tests never use, which is most of the build's time:
# the Network, Sql, PrintSupport, OpenGL, Xml and Concurrent modules, and GUI and widget features
# no window shows. Core, Gui, Widgets and Test stay, with FreeType (the offscreen tests draw text
# through it), PNG (the shipped icons), PDF (the record card is written by Qt's PDF writer), the
# windows, windowsvista, Fusion and style-sheet styles, and the windows and offscreen platform
# plugins.
qt_configure_options=(
  -xplatform win32-g++
  -qt-host-path /usr
  -release
  -shared
  -no-icu
  -no-dbus
  -no-feature-tabletevent
  -no-sql-sqlite
  -no-opengl
  -no-feature-network -no-feature-sql -no-feature-printsupport -no-feature-xml
  -no-feature-concurrent
  -no-feature-vulkan -no-feature-jpeg -no-feature-gif -no-feature-movie
  -no-feature-textodfwriter -no-feature-textmarkdownreader -no-feature-textmarkdownwriter
  -no-feature-systemtrayicon -no-feature-undocommand -no-feature-undostack -no-feature-undogroup
  -no-feature-graphicsview -no-feature-mdiarea -no-feature-calendarwidget
  -no-feature-datetimeedit -no-feature-lcdnumber -no-feature-dial -no-feature-keysequenceedit
  -no-feature-wizard -no-feature-colordialog -no-feature-fontdialog -no-feature-fontcombobox
  -no-feature-columnview -no-feature-commandlinkbutton -no-feature-splashscreen
  -no-feature-syntaxhighlighter -no-feature-undoview -no-feature-datawidgetmapper
  -no-feature-textbrowser
  -nomake examples
  -nomake tests
)

# The Qt in the cache is keyed by its source version and its options: a changed option set
# builds it again, from a build folder of its own.
qt_key() { printf '%s\n' "$(qt_version)" "${qt_configure_options[@]}" | sha256sum | cut -c1-12; }

# The source is fetched only for a build: a Qt taken from an archive needs none.
build_qt() {
  local src key build
  piece qt-source build_qt_source
  src=$(qt_source_dir)
  # The stamp may outlive the folder; fetch again rather than fail.
  [ -x "$src/configure" ] || build_qt_source
  key=$(qt_key)
  build=$cache/build/qt-$key
  # Builds of other option sets are stale; their folders only take disk space.
  find "$cache/build" -maxdepth 1 -name 'qt*' ! -name "qt-$key" -exec rm -rf {} + 2>/dev/null || true
  mkdir -p "$build" "$logs"
  if [ ! -f "$build/build.ninja" ]; then
    say "configuring Qt (log: $logs/qt-configure.log)"
    (cd "$build" && "${low[@]}" "$src/configure" -prefix "$cache/qt" "${qt_configure_options[@]}" \
      -- -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain_file" -DQ7_WIN_CACHE="$cache") \
      >"$logs/qt-configure.log" 2>&1 || {
      tail -40 "$logs/qt-configure.log"
      rm -f "$build/build.ninja"
      return 1
    }
    sed -n '/Configure summary/,/^Qt Sql Drivers/p' "$logs/qt-configure.log" |
      grep -E 'Building for|Mode|shared libraries|ICU|D-Bus \.|Qt (Gui|Widgets|Network|Sql) \.' || true
  fi
  say "building Qt with $jobs jobs (log: $logs/qt-build.log)"
  : >"$logs/qt-build.log"
  logged "$logs/qt-build.log" cmake --build "$build" --parallel "$jobs" || return 1
  rm -rf "$cache/qt"
  logged "$logs/qt-build.log" cmake --install "$build" || return 1
  # The installed Qt is all that is used from here on.
  rm -rf "$build"
}

check_qt() {
  check_installed "$1" bin/Qt6Core.dll bin/Qt6Gui.dll bin/Qt6Widgets.dll bin/Qt6Test.dll \
    plugins/platforms/qwindows.dll plugins/platforms/qoffscreen.dll \
    plugins/styles/qwindowsvistastyle.dll lib/cmake/Qt6/qt.toolchain.cmake
}

# Qt's own toolchain file (used by qt-cmake) loads the one Qt was configured with; point it at
# the cache's copy, so that it depends neither on a work tree nor on the cache an archive was
# packed from.
settle_qt() {
  sed -i "s|^set(__qt_initially_configured_toolchain_file .*|set(__qt_initially_configured_toolchain_file \"$cache/cmake/mingw-w64-x86_64.cmake\")|" \
    "$cache/qt/lib/cmake/Qt6/qt.toolchain.cmake"
}

build_googletest() {
  local build log=$logs/googletest.log
  build=$(fresh_build googletest "$(dpkg-query -W -f='${Version}' googletest)" "$log")
  logged "$log" cmake -S /usr/src/googletest -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain_file" -DQ7_WIN_CACHE="$cache" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$cache/googletest" \
    -DBUILD_GMOCK=ON -DBUILD_SHARED_LIBS=OFF -DINSTALL_GTEST=ON &&
    logged "$log" cmake --build "$build" --parallel "$jobs" &&
    logged "$log" cmake --install "$build" || return 1
  rm -rf "$build"
  check_installed "$cache/googletest" lib/libgtest.a lib/libgmock.a
}

# The first start of Wine in a new prefix takes a while; do it once here.
build_wine_prefix() {
  rm -rf "$cache/wine-prefix"
  "$here/wine-run.sh" --init
}

print_env() {
  local rt
  rt=$(dirname "$(readlink -f "$($triplet-g++-posix -print-file-name=libstdc++-6.dll)")")
  cat <<EOF
Q7_WIN_CACHE=$cache
Q7_WIN_TOOLCHAIN_FILE=$toolchain_file
Q7_WIN_QT=$cache/qt
Q7_WIN_LIBPQ=$cache/libpq
Q7_WIN_OPENSSL=$cache/openssl
Q7_WIN_GTEST=$cache/googletest
Q7_WIN_PREFIX=$cache/wine-prefix
Q7_WIN_RUNTIME_DLLS="$rt:$(dirname "$(readlink -f "$($triplet-g++-posix -print-file-name=libwinpthread-1.dll)")")"
Q7_WIN_WINE=$("$here/wine-run.sh" --which)
EOF
}

run_smoke() {
  local start build=$cache/build/smoke
  start=$(date +%s)
  say "smoke: configure and build (build folder: $build)"
  rm -rf "$build"
  "${low[@]}" cmake -S "$here/smoke" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain_file" -DQ7_WIN_CACHE="$cache" \
    -DCMAKE_BUILD_TYPE=Release >"$logs/smoke-configure.log" 2>&1 || {
    tail -40 "$logs/smoke-configure.log"
    return 1
  }
  "${low[@]}" cmake --build "$build" --parallel "$jobs" >"$logs/smoke-build.log" 2>&1 || {
    tail -40 "$logs/smoke-build.log"
    return 1
  }
  local rc=0
  say "smoke: smoke_tests.exe under Wine"
  "$here/wine-run.sh" "$build/smoke_tests.exe" || rc=$?
  if [ $rc -ne 0 ]; then
    echo "smoke_tests.exe failed with exit code $rc" >&2
    return 1
  fi
  say "smoke: smoke_window.exe under Wine (offscreen platform)"
  "$here/wine-run.sh" "$build/smoke_window.exe" || rc=$?
  if [ $rc -ne 0 ]; then
    echo "smoke_window.exe failed with exit code $rc" >&2
    return 1
  fi
  note_piece smoke passed "$start"
  say "smoke: passed"
}

# A copy of the toolchain file lives in the cache too, for tools that keep its
# path (Qt's qt.toolchain.cmake); the work tree's copy may move or go away.
copy_toolchain_file() {
  mkdir -p "$cache/cmake"
  cmp -s "$here/mingw-w64-x86_64.cmake" "$cache/cmake/mingw-w64-x86_64.cmake" ||
    cp "$here/mingw-w64-x86_64.cmake" "$cache/cmake/mingw-w64-x86_64.cmake"
}

# The keyed pieces in the order they build; OpenSSL's and libpq's keys need their source's
# version, so the source comes first.
qt_piece() { keyed_piece qt "$(qt_key)" qt build_qt check_qt settle_qt; }
openssl_piece() {
  piece openssl-source build_openssl_source
  keyed_piece openssl "$(pq_key openssl)" openssl build_openssl check_openssl
}
libpq_piece() {
  piece libpq-source build_libpq_source
  keyed_piece libpq "$(pq_key libpq)" libpq build_libpq check_libpq
}

mkdir -p "$cache"
case "${1:-build}" in
  qt | openssl | libpq | googletest | wine-prefix)
    install_packages
    copy_toolchain_file
    case $1 in
      qt) qt_piece ;;
      openssl) openssl_piece ;;
      libpq)
        openssl_piece
        libpq_piece
        ;;
      *) piece "$1" "build_${1//-/_}" ;;
    esac
    print_report
    ;;
  build | smoke)
    install_packages
    copy_toolchain_file
    qt_piece
    openssl_piece
    libpq_piece
    piece googletest build_googletest
    piece wine-prefix build_wine_prefix
    if [ "${1:-build}" = smoke ]; then run_smoke; fi
    print_report
    say "cache: $cache ($(du -sh "$cache" 2>/dev/null | cut -f1); Qt install $(du -sh "$cache/qt" | cut -f1))"
    ;;
  pack)
    [ -n "${2:-}" ] || {
      echo "usage: bash scripts/windows/toolchain.sh pack DIR" >&2
      exit 2
    }
    # Keys only: nothing is built or fetched (a missing source version keys by the installed one).
    keyed_pieces=("qt $(qt_key) qt" "openssl $(pq_key openssl) openssl" "libpq $(pq_key libpq) libpq")
    pack_pieces "$2"
    ;;
  env)
    print_env
    ;;
  *)
    echo "usage: bash scripts/windows/toolchain.sh [build|smoke|env|pack DIR|qt|openssl|libpq|googletest|wine-prefix]" >&2
    exit 2
    ;;
esac
