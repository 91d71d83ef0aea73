#!/usr/bin/env bash
# Checks that the Windows zip starts: unpacks it into an empty folder and starts
# ProgramQ7Twin.exe from there (scripts/windows/starts_in.sh): its main window appears and the
# new database is created in the folder it was started from.
#
#   bash scripts/windows/check_package.sh ZIP
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../check_steps.sh
. "$here/../check_steps.sh"
zip_path=$(readlink -f "${1:?usage: check_package.sh ZIP}")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
step "unpack the zip"
(cd "$work" && unzip -q "$zip_path")
step "start the unpacked program"
bash "$here/starts_in.sh" "$work/ProgramQ7Twin/ProgramQ7Twin.exe" "$work/ProgramQ7Twin"
