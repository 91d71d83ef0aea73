#!/usr/bin/env bash
# Starts a packaged ProgramQ7Twin.exe under Wine on a private X server (Xvfb), with FOLDER as its
# working folder and the package's own DLLs and plugins only, and waits for its main window to
# appear under its caption and for a new database to be created in FOLDER; then ends it.
#
#   bash scripts/windows/starts_in.sh EXE FOLDER
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
exe=$(readlink -f "${1:?usage: starts_in.sh EXE FOLDER}")
folder=$(readlink -f "${2:?usage: starts_in.sh EXE FOLDER}")
caption="Утилита программирования УОО Q7  \"ТАЛИОН\" (версия 3.70)"
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# Runs inside xvfb-run: start the program, look for its window, then end it.
inside=$(cat <<'INSIDE'
set -u
here=$1 exe=$2 folder=$3 caption=$4 log=$5
cd "$folder"
setsid bash "$here/wine-run.sh" --bare "$exe" >"$log" 2>&1 &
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
  echo "starts_in.sh: no main window appeared (saw: \"$shown\")" >&2
  cat "$log" >&2
  exit 1
fi
if [ "$(stat -c %s InfoProgram.Rxd 2>/dev/null || echo 0)" != 4905000 ]; then
  echo "starts_in.sh: the database was not created in $folder" >&2
  exit 1
fi
echo "starts_in.sh: started in $folder and showed \"$shown\""
INSIDE
)
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c "$inside" inside "$here" "$exe" "$folder" \
  "$caption" "$log"
