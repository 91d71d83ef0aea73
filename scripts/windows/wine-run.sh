#!/usr/bin/env bash
# Runs a Windows program under Wine with the Qt and MinGW runtime DLLs from the
# cache that scripts/windows/toolchain.sh fills, and returns the program's exit code.
#
#   bash scripts/windows/wine-run.sh PROGRAM.exe [ARGS...]
#   bash scripts/windows/wine-run.sh --bare PROGRAM.exe [ARGS...]
#                                               the same for a packaged program, which must
#                                               bring its own Qt and runtime DLLs and plugins:
#                                               no WINEPATH, no plugin path, and Qt's own
#                                               platform (windows) unless QT_QPA_PLATFORM says
#                                               otherwise
#   bash scripts/windows/wine-run.sh --until 'CONDITION' PROGRAM.exe [ARGS...]
#                                               (with or without --bare, after it) the same,
#                                               then keep Wine running until the shell
#                                               CONDITION holds (at most 120 s): for a program
#                                               that goes on in another process, like an
#                                               uninstaller run from a copy of itself
#   bash scripts/windows/wine-run.sh --init     create the Wine prefix only
#   bash scripts/windows/wine-run.sh --which    print the Wine launcher in use
#
# Environment given to the program:
#   WINEPREFIX        $Q7_WINE_PREFIX, or $Q7_WIN_CACHE/wine-prefix (private; created on
#                     first use)
#   WINEDEBUG         -all
#   WINEPATH          the bin folders of Qt, libpq and OpenSSL, and the MinGW posix runtime DLL
#                     folders
#   QT_QPA_PLATFORM   offscreen (unless QT_QPA_PLATFORM is set already)
#   QT_PLUGIN_PATH    Qt's plugins folder
#
# Wine's background server is started here (wineserver -p, its stdio on /dev/null)
# before the program and stopped (wineserver -k, then -w) after it, so no Wine
# process outlives the call or keeps the caller's stdout/stderr open: a caller that
# reads our output through a pipe sees it close when we return. Runs that share
# the prefix are serialised with a lock file.
#
# Usable as CMAKE_CROSSCOMPILING_EMULATOR, so that ctest runs tests through it.
set -euo pipefail

cache=${Q7_WIN_CACHE:-$HOME/.cache/q7-windows}
triplet=x86_64-w64-mingw32

# Debian keeps Wine's launchers in its library folder, out of PATH.
find_wine() {
  local c
  for c in /usr/lib/wine/wine64 /usr/lib/x86_64-linux-gnu/wine/wine64 \
    "$(command -v wine64 || true)" "$(command -v wine || true)"; do
    [ -n "$c" ] && [ -x "$c" ] && {
      echo "$c"
      return 0
    }
  done
  echo "wine-run.sh: no Wine launcher found (apt-get install wine64)" >&2
  return 1
}
find_wineserver() {
  local c
  for c in "$(dirname "$wine")/wineserver64" "$(dirname "$wine")/wineserver" \
    /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver "$(command -v wineserver || true)"; do
    [ -n "$c" ] && [ -x "$c" ] && {
      echo "$c"
      return 0
    }
  done
  echo "wine-run.sh: no wineserver found" >&2
  return 1
}

# /unix/path -> Z:\unix\path (Wine maps drive Z: to the Unix root).
winpath() { local p=$1; printf 'Z:%s' "${p//\//\\}"; }

wine=$(find_wine)
bare=0
if [ "${1:-}" = "--bare" ]; then
  bare=1
  shift
fi
until_condition=""
if [ "${1:-}" = "--until" ]; then
  until_condition=$2
  shift 2
fi
if [ "${1:-}" = "--which" ]; then
  echo "$wine"
  exit 0
fi
if [ $# -lt 1 ]; then
  echo "usage: wine-run.sh PROGRAM.exe [ARGS...] | --init | --which" >&2
  exit 2
fi
wineserver=$(find_wineserver)

export WINEPREFIX=${Q7_WINE_PREFIX:-$cache/wine-prefix}
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono or Gecko (nothing is downloaded; the programs need neither), no
# desktop menu entries, and no debugger on a crash: with winedbg a crashed test
# could end with exit code 0 after printing its backtrace, and pass.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"

runtime_dirs=()
for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
  f=$("$triplet-g++-posix" -print-file-name="$dll")
  [ -f "$f" ] || {
    echo "wine-run.sh: $dll not found (apt-get install g++-mingw-w64-x86-64-posix)" >&2
    exit 1
  }
  d=$(dirname "$(readlink -f "$f")")
  case " ${runtime_dirs[*]-} " in *" $d "*) ;; *) runtime_dirs+=("$d") ;; esac
done
# Wine keeps Unix variables named QT_* out of a Windows program's environment and
# passes WINEQT_* in their place, with the WINE prefix taken off.
if [ "$bare" = 1 ]; then
  unset WINEPATH WINEQT_PLUGIN_PATH
  if [ -n "${QT_QPA_PLATFORM:-}" ]; then export WINEQT_QPA_PLATFORM=$QT_QPA_PLATFORM; fi
else
  winepath_list="$(winpath "$cache/qt/bin");$(winpath "$cache/libpq/bin");$(winpath "$cache/openssl/bin")"
  for d in "${runtime_dirs[@]}"; do winepath_list+=";$(winpath "$d")"; done
  export WINEPATH="$winepath_list${WINEPATH:+;$WINEPATH}"
  export WINEQT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
  export WINEQT_PLUGIN_PATH
  WINEQT_PLUGIN_PATH=$(winpath "$cache/qt/plugins")
fi

mkdir -p "$WINEPREFIX"
exec 9>"$WINEPREFIX.lock"
flock 9

stop_server() {
  "$wineserver" -k </dev/null >/dev/null 2>&1 9>&- || true
  "$wineserver" -w </dev/null >/dev/null 2>&1 9>&- || true
}
trap stop_server EXIT
# A server already there for this prefix makes ours refuse to start (exit 2, without a word): one
# left by a run that was killed, or one of a removed prefix whose folder this one's inode took.
# This run alone holds the prefix now, so that one goes first.
stop_server
start_server() {
  # Started by us, detached from our stdio and from the lock.
  "$wineserver" -p </dev/null >/dev/null 2>&1 9>&- || {
    echo "wine-run.sh: wineserver would not start for $WINEPREFIX" >&2
    exit 1
  }
}
start_server

if [ ! -f "$WINEPREFIX/system.reg" ] || [ "$1" = "--init" ]; then
  # A new prefix: let wineboot fill it, then stop the server so that it writes
  # the registry out, and start it afresh for the program.
  "$wine" wineboot --init </dev/null >/dev/null 2>&1 9>&- || true
  stop_server
  start_server
  test -f "$WINEPREFIX/system.reg" || {
    echo "wine-run.sh: could not create the Wine prefix $WINEPREFIX" >&2
    exit 1
  }
  [ "$1" = "--init" ] && exit 0
fi

program=$1
shift
rc=0
"$wine" "$program" "$@" 9>&- || rc=$?
[ "$rc" -eq 0 ] || echo "wine-run.sh: $(basename "$program") ended with exit code $rc" >&2
if [ -n "$until_condition" ]; then
  held=0
  for _ in $(seq 1 240); do
    bash -c "$until_condition" 9>&- && held=1 && break
    sleep 0.5
  done
  [ "$held" = 1 ] || echo "wine-run.sh: after 120 s this still does not hold: $until_condition" >&2
fi
exit $rc
