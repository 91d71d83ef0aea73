#!/usr/bin/env bash
# The core's include path reaches neither Qt nor libftdi, but headers the system keeps in its own
# include folder are reachable from anywhere by a longer path (<libftdi1/ftdi.h>,
# <libusb-1.0/libusb.h>, <postgresql/libpq-fe.h>). This checks that no source of the core names
# a header of Qt, libftdi, libusb or libpq in any form.
#
#   bash scripts/check_core_includes.sh DIR...    (the core, and the team's plain copy)
set -uo pipefail
[ $# -gt 0 ] || { echo "usage: check_core_includes.sh DIR..." >&2; exit 2; }
pattern='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](Q[A-Za-z]+[>"/.]|Qt[A-Za-z]*/|[a-z0-9_.-]*/?(ftdi|libftdi[0-9]*|libusb[a-z0-9._-]*|libpq[a-z-]*)(\.h)?[>"/])'
grep -rnE "$pattern" "$@"
rc=$?
case $rc in
  0) echo "check_core_includes.sh: the core names a library's header (above)" >&2; exit 1 ;;
  1) exit 0 ;;
  *) echo "check_core_includes.sh: grep failed ($rc)" >&2; exit 2 ;;
esac
