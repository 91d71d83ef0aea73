#!/usr/bin/env bash
# Run under an X server (xvfb-run): starts COMMAND... in a process group of its own, waits up to
# SECONDS for the utility's main window and for the database DB to be created whole, ends the
# program, and checks the window's caption. NAME names the caller in the messages; the program's
# output goes to LOG and is shown when no window came.
#
#   bash scripts/wait_for_main_window.sh NAME DB SECONDS LOG COMMAND...
set -u
name=$1 db=$2 seconds=$3 log=$4
shift 4
caption="Утилита программирования УОО Q7  \"ТАЛИОН\" (версия 3.70)"
database_size=4905000

setsid "$@" >"$log" 2>&1 &
runner=$!
shown=""
until_time=$((SECONDS + seconds))
while [ "$SECONDS" -lt "$until_time" ]; do
  shown=$(xdotool search --name "ТАЛИОН" getwindowname 2>/dev/null | head -1 || true)
  [ -n "$shown" ] && [ -f "$db" ] && [ "$(stat -c %s "$db")" = "$database_size" ] && break
  kill -0 "$runner" 2>/dev/null || break # the program ended (or never started)
  sleep 0.5
done
kill -- -"$runner" 2>/dev/null || true
wait "$runner" 2>/dev/null || true
if [ "$shown" != "$caption" ]; then
  echo "$name: no main window appeared (saw: \"$shown\")" >&2
  cat "$log" >&2
  exit 1
fi
if [ "$(stat -c %s "$db" 2>/dev/null || echo 0)" != "$database_size" ]; then
  echo "$name: the database $db was not created" >&2
  exit 1
fi
echo "$name: started and showed \"$shown\""
