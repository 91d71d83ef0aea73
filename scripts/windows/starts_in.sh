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
log=$(mktemp)
trap 'rm -f "$log"' EXIT

cd "$folder"
xvfb-run -a -s "-screen 0 1280x1024x24" bash "$here/../wait_for_main_window.sh" starts_in.sh \
  "$folder/InfoProgram.Rxd" 180 "$log" bash "$here/wine-run.sh" --bare "$exe"
