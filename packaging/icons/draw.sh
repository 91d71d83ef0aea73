#!/usr/bin/env bash
# Draws the icon's PNG sizes and the Windows .ico from programq7twin.svg (the one source, drawn
# for the project). Needs Debian's librsvg2-bin and icoutils; the results are kept in the tree, so
# building needs neither.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
sizes=(16 24 32 48 64 128 256)
for s in "${sizes[@]}"; do rsvg-convert -w "$s" -h "$s" programq7twin.svg -o "programq7twin-$s.png"; done
# The largest size as PNG inside the .ico, as Windows Vista and later take it.
icotool -c -o programq7twin.ico programq7twin-{16,24,32,48,64,128}.png -r programq7twin-256.png
