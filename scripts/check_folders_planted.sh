#!/usr/bin/env bash
# The test of the folders catches what it is there for: on a copy of the source, a header of the
# editor planted in the texts (which depend on nothing), and a declared graph with a cycle, each
# fail the check and are named. Exits 0 when both are caught.
#
#   bash scripts/check_folders_planted.sh SRC_DIR FOLDERS_TXT
set -euo pipefail
src=${1:?usage: check_folders_planted.sh SRC_DIR FOLDERS_TXT}
graph=${2:?usage: check_folders_planted.sh SRC_DIR FOLDERS_TXT}
check="$(dirname "$0")/check_folders.py"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cp -r "$src" "$work/src"
echo '#include "editor/save_record.h"' >>"$work/src/core/text/texts.cpp"
if python3 "$check" "$work/src" "$graph" >"$work/out" 2>&1; then
  echo "check_folders_planted.sh: a back-include from core/text into core/editor passed" >&2
  exit 1
fi
grep -q 'core/text/texts.cpp:.*includes core/editor/save_record.h' "$work/out" || {
  cat "$work/out" >&2
  echo "check_folders_planted.sh: the back-include failed the check but was not named" >&2
  exit 1
}

sed 's|^core/text:.*|core/text:core/editor|' "$graph" >"$work/cycle.txt"
if python3 "$check" "$src" "$work/cycle.txt" >"$work/out" 2>&1; then
  echo "check_folders_planted.sh: a cycle through core/text and core/editor passed" >&2
  exit 1
fi
grep -q 'cycle: .*core/text' "$work/out" || {
  cat "$work/out" >&2
  echo "check_folders_planted.sh: the cycle failed the check but was not named" >&2
  exit 1
}
echo "check_folders_planted.sh: the planted back-include and the cycle were both caught"
