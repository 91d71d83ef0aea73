#!/usr/bin/env bash
# Checks that the Windows package starts: unpacks the zip into an empty folder, starts
# ProgramQ7Twin.exe from there under Wine on a private X server (Xvfb) with the package's own
# DLLs and plugins only, and waits for its main window to appear under its caption and for the
# new database to be created in the folder it was started from.
#
#   bash scripts/windows/check_package.sh ZIP
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
zip_path=${1:?usage: check_package.sh ZIP}
caption="Утилита программирования УОО Q7  \"ТАЛИОН\" (версия 3.70)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && unzip -q "$zip_path")
cd "$work/ProgramQ7Twin"

# Runs inside xvfb-run: start the program, look for its window, then end it.
cat >"$work/inside.sh" <<'INSIDE'
set -u
here=$1 caption=$2
setsid bash "$here/wine-run.sh" --bare ./ProgramQ7Twin.exe >"$PWD/../program.log" 2>&1 &
runner=$!
shown=""
for _ in $(seq 1 120); do
  shown=$(xdotool search --name "ТАЛИОН" getwindowname 2>/dev/null | head -1 || true)
  [ -n "$shown" ] && [ -f InfoProgram.Rxd ] && [ "$(stat -c %s InfoProgram.Rxd)" = 4905000 ] && break
  kill -0 "$runner" 2>/dev/null || break # the program ended (or never started)
  sleep 1
done
kill -- -"$runner" 2>/dev/null || true
wait "$runner" 2>/dev/null || true
if [ "$shown" != "$caption" ]; then
  echo "check_package.sh: no main window appeared (saw: \"$shown\")" >&2
  cat "$PWD/../program.log" >&2
  exit 1
fi
if [ "$(stat -c %s InfoProgram.Rxd 2>/dev/null || echo 0)" != 4905000 ]; then
  echo "check_package.sh: the database was not created in the program's folder" >&2
  exit 1
fi
echo "check_package.sh: the package starts and shows \"$shown\""
INSIDE
xvfb-run -a -s "-screen 0 1280x1024x24" bash "$work/inside.sh" "$here" "$caption"
