#!/usr/bin/env bash
# Checks the Windows Setup under Wine, in a copy of the cached Wine prefix:
#   - a silent per-user install puts the program in the user's programs folder, the Start menu
#     shortcut starts it in the data folder, and "Programs and Features" lists it with its
#     version; the installed program, started there, creates its database there;
#   - a newer Setup run over it upgrades in place and keeps the database;
#   - a silent uninstall leaves no program file, shortcut or registry entry, and keeps the data
#     folder and the database as they were.
#
#   bash scripts/windows/check_setup.sh SETUP BUILD_DIR
#
# BUILD_DIR is the cross build that scripts/windows/package.sh packed; its file lists make the
# newer Setup.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=../check_steps.sh
. "$root/scripts/check_steps.sh"
setup=$(readlink -f "${1:?usage: check_setup.sh SETUP BUILD_DIR}")
build=$(readlink -f "${2:?usage: check_setup.sh SETUP BUILD_DIR}")
cache=${Q7_WIN_CACHE:-$HOME/.cache/q7-windows}
title=$(sed -n 's/^Q7_TITLE:INTERNAL=//p' "$build/CMakeCache.txt")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export Q7_WINE_PREFIX=$work/prefix
cp -a "$cache/wine-prefix" "$Q7_WINE_PREFIX"
data=$work/data

run() { bash "$here/wine-run.sh" --bare "$@"; }
winpath() { local p=$1; printf 'Z:%s' "${p//\//\\}"; }
# A Windows path of the prefix as a Unix one (C: is the prefix's drive_c, Z: the Unix root).
unixpath() {
  local p=${1//\\//}
  case "$p" in
    [Cc]:*) printf '%s/drive_c%s' "$Q7_WINE_PREFIX" "${p:2}" ;;
    [Zz]:*) printf '%s' "${p:2}" ;;
    *) printf '%s' "$p" ;;
  esac
}
# reg_value KEY NAME: the value's data, or nothing. Exported to a file: reg's own output goes
# through a code page that has no Cyrillic.
reg_value() {
  local f=$work/value.reg
  rm -f "$f"
  run reg export "$1" "$(winpath "$f")" /y >/dev/null 2>&1 || return 0
  python3 - "$f" "$2" <<'PY'
import sys
text = open(sys.argv[1], encoding="utf-16").read()
prefix = '"%s"=' % sys.argv[2]
for line in text.splitlines():
    if line.startswith(prefix):
        value = line[len(prefix):]
        if value.startswith('"') and value.endswith('"'):
            value = value[1:-1].replace('\\"', '"').replace("\\\\", "\\")
        print(value)
        break
PY
}
shortcut() {
  find "$Q7_WINE_PREFIX/drive_c/users" -path "*Start Menu/Programs/$title.lnk" 2>/dev/null | head -1
}
settings='HKCU\Software\ProgramQ7Twin'
uninstall='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\ProgramQ7Twin'
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")

step "silent per-user install"
run "$setup" /S "/DataFolder=$(winpath "$data")"
instdir_win=$(reg_value "$settings" InstallDir)
[ -n "$instdir_win" ] || fail "no install folder in $settings"
instdir=$(unixpath "$instdir_win")
case "$instdir_win" in
  *\\AppData\\Local\\Programs\\ProgramQ7Twin) ;;
  *) fail "installed into $instdir_win, not the user's programs folder" ;;
esac
[ -f "$instdir/ProgramQ7Twin.exe" ] || fail "no program in $instdir"
[ -f "$instdir/Uninstall.exe" ] || fail "no uninstaller in $instdir"
link=$(shortcut)
[ -n "$link" ] || fail "no Start menu shortcut \"$title\""
{ read -r working; read -r target; } < <(python3 "$here/lnk_info.py" "$link")
[ "${working,,}" = "$(winpath "$data" | tr '[:upper:]' '[:lower:]')" ] ||
  fail "the shortcut starts in \"$working\", not the data folder"
case "${target,,}" in *\\programq7twin.exe) ;; *) fail "the shortcut points at \"$target\"" ;; esac
[ "$(reg_value "$uninstall" DisplayVersion)" = "$version" ] || fail "Programs and Features: wrong version"
[ "$(reg_value "$uninstall" DisplayName)" = "$title" ] || fail "Programs and Features: wrong name"
[ -n "$(reg_value "$uninstall" Publisher)" ] || fail "Programs and Features: no publisher"
[ -n "$(reg_value "$uninstall" EstimatedSize)" ] || fail "Programs and Features: no size"
[ -n "$(reg_value "$uninstall" UninstallString)" ] || fail "Programs and Features: no uninstaller"
bash "$here/starts_in.sh" "$instdir/ProgramQ7Twin.exe" "$data"
before=$(sha256sum <"$data/InfoProgram.Rxd")

step "upgrade by a newer Setup"
IFS=. read -r major minor patch <<<"$version"
newer=$major.$minor.$((patch + 1))
makensis -V1 -INPUTCHARSET UTF8 -DVERSION="$newer" -DTITLE="$title" -DLISTS="$build/package/lists" \
  -DICON="$root/packaging/icons/programq7twin.ico" -DOUTFILE="$work/newer-setup.exe" \
  "$root/packaging/windows/ProgramQ7Twin.nsi" >/dev/null
run "$work/newer-setup.exe" /S
[ "$(reg_value "$uninstall" DisplayVersion)" = "$newer" ] || fail "the upgrade did not take: version"
[ "$(unixpath "$(reg_value "$settings" InstallDir)")" = "$instdir" ] || fail "the upgrade moved the program"
[ -f "$instdir/ProgramQ7Twin.exe" ] || fail "no program after the upgrade"
link=$(shortcut)
[ -n "$link" ] || fail "no shortcut after the upgrade"
{ read -r working; read -r target; } < <(python3 "$here/lnk_info.py" "$link")
[ "${working,,}" = "$(winpath "$data" | tr '[:upper:]' '[:lower:]')" ] ||
  fail "after the upgrade the shortcut starts in \"$working\""
[ "$(sha256sum <"$data/InfoProgram.Rxd")" = "$before" ] || fail "the upgrade changed the database"

step "silent uninstall"
command=$(reg_value "$uninstall" QuietUninstallString)
[ -n "$command" ] || fail "no quiet uninstall command"
# The uninstaller goes on from a copy of itself; Wine runs until it has removed the folder.
run --until "[ ! -e '$instdir' ] && [ -z \"\$(find '$Q7_WINE_PREFIX/drive_c/users' -name '$title.lnk')\" ]" \
  "$instdir/Uninstall.exe" /CurrentUser /S
[ ! -e "$instdir" ] || fail "left behind: $(find "$instdir" | head -5 | tr '\n' ' ')"
[ -z "$(shortcut)" ] || fail "the shortcut is left"
[ -z "$(reg_value "$uninstall" DisplayName)" ] || fail "still in Programs and Features"
[ -z "$(reg_value "$settings" InstallDir)" ] || fail "settings left in the registry"
[ -d "$data" ] || fail "the data folder was removed"
[ "$(sha256sum <"$data/InfoProgram.Rxd")" = "$before" ] || fail "the uninstall changed the database"
echo "check_setup.sh: installed per user, started from the data folder, upgraded, uninstalled; the database kept"
