#!/usr/bin/env bash
# Builds the Windows packages from a cross build: ProgramQ7Twin.exe with the Qt libraries and
# plugins it needs, libpq and OpenSSL, the MinGW runtime, the cards' font and a Russian read-me,
# zipped into DIST/ProgramQ7Twin-win64.zip and, the same files, in the Russian Setup
# DIST/ProgramQ7Twin-setup-win64.exe (packaging/windows/ProgramQ7Twin.nsi, built with makensis).
# Every DLL the package's programs import must be in the package or be a part of Windows;
# anything else fails the packaging.
#
#   bash scripts/windows/package.sh BUILD_DIR [DIST]      (DIST: dist/ by default)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:?usage: package.sh BUILD_DIR [DIST]}
dist=${2:-$root/dist}
mkdir -p "$dist"
dist=$(cd "$dist" && pwd)
build=$(cd "$build" && pwd)
zip_path=$dist/ProgramQ7Twin-win64.zip
setup_path=$dist/ProgramQ7Twin-setup-win64.exe
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
title=$(sed -n 's/^Q7_TITLE:INTERNAL=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || {
  echo "package.sh: no project version in $build/CMakeCache.txt" >&2
  exit 1
}
cache=${Q7_WIN_CACHE:-$HOME/.cache/q7-windows}
triplet=x86_64-w64-mingw32
qt=$cache/qt

# Kept in the build folder: the Setup's check builds a newer Setup from the same lists.
stage_root=$build/package
rm -rf "$stage_root"
mkdir -p "$stage_root"
stage=$stage_root/ProgramQ7Twin
mkdir -p "$stage/platforms" "$stage/styles"

cp "$build/ProgramQ7Twin.exe" "$stage/"
for lib in Qt6Core Qt6Gui Qt6Widgets; do cp "$qt/bin/$lib.dll" "$stage/"; done
# The team database's client library and the OpenSSL it speaks TLS with.
cp "$cache/libpq/bin/libpq.dll" "$cache/openssl/bin/libssl-3-x64.dll" \
  "$cache/openssl/bin/libcrypto-3-x64.dll" "$stage/"
cp "$qt/plugins/platforms/qwindows.dll" "$stage/platforms/"
cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$stage/styles/"
for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
  cp "$(readlink -f "$("$triplet-g++-posix" -print-file-name="$dll")")" "$stage/$dll"
done
sed "s/@Q7_TITLE@/$title/g" "$root/packaging/windows/README-RU.txt" >"$stage/README-RU.txt"
# The records' cards in PDF are drawn in Liberation Sans, which the build put beside the program
# with its licence; a card then reads the same on every computer.
[ -f "$build/fonts/LiberationSans-Regular.ttf" ] || {
  echo "package.sh: $build/fonts lacks the cards' font (package fonts-liberation)" >&2
  exit 1
}
mkdir -p "$stage/fonts"
cp "$build/fonts/"* "$stage/fonts/"

# Windows' own libraries (and the API sets that stand for them) need not be shipped.
system_dll() {
  case "${1,,}" in
    api-ms-win-* | ext-ms-win-*) return 0 ;;
    kernel32.dll | user32.dll | gdi32.dll | advapi32.dll | shell32.dll | ole32.dll | oleaut32.dll | \
      ws2_32.dll | winmm.dll | imm32.dll | dwmapi.dll | uxtheme.dll | version.dll | shlwapi.dll | \
      comdlg32.dll | winspool.drv | netapi32.dll | userenv.dll | mpr.dll | authz.dll | d3d9.dll | \
      d3d11.dll | d3d12.dll | dxgi.dll | dwrite.dll | d2d1.dll | msvcrt.dll | setupapi.dll | \
      wtsapi32.dll | crypt32.dll | bcrypt.dll | ncrypt.dll | secur32.dll | iphlpapi.dll | \
      dnsapi.dll | usp10.dll | comctl32.dll | opengl32.dll | shcore.dll | ntdll.dll | rpcrt4.dll | \
      gdiplus.dll | msimg32.dll | dbghelp.dll | psapi.dll | cfgmgr32.dll) return 0 ;;
  esac
  return 1
}
missing=0
while IFS= read -r -d '' binary; do
  while read -r name; do
    system_dll "$name" && continue
    found=$(find "$stage" -iname "$name" -print -quit)
    if [ -z "$found" ]; then
      echo "package.sh: ${binary#"$stage"/} needs $name, which the package lacks" >&2
      missing=1
    fi
  done < <("$triplet-objdump" -p "$binary" | sed -n 's/^\s*DLL Name: //p')
done < <(find "$stage" \( -name '*.exe' -o -name '*.dll' \) -print0)
[ "$missing" = 0 ] || exit 1

mkdir -p "$dist"
rm -f "$zip_path"
(cd "$stage_root" && zip -qr -X "$zip_path" ProgramQ7Twin)
echo "package.sh: $zip_path ($(du -h "$zip_path" | cut -f1))"

# The Setup: the same files, each named in the lists its script includes.
lists=$stage_root/lists
mkdir -p "$lists"
{
  while IFS= read -r -d '' folder; do
    rel=${folder#"$stage"}
    printf 'SetOutPath "$INSTDIR%s"\n' "${rel//\//\\}"
    find "$folder" -maxdepth 1 -type f -print0 | sort -z | while IFS= read -r -d '' f; do
      printf 'File "%s"\n' "$f"
    done
  done < <(find "$stage" -type d -print0 | sort -z)
  printf 'SetOutPath "$INSTDIR"\n'
} >"$lists/install-files.nsh"
{
  find "$stage" -type f -printf '%P\n' | sort | while IFS= read -r f; do
    printf 'Delete "$INSTDIR\\%s"\n' "${f//\//\\}"
  done
  find "$stage" -mindepth 1 -type d -printf '%P\n' | sort -r | while IFS= read -r d; do
    printf 'RMDir "$INSTDIR\\%s"\n' "${d//\//\\}"
  done
} >"$lists/uninstall-files.nsh"
rm -f "$setup_path"
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DTITLE="$title" -DLISTS="$lists" \
  -DICON="$root/packaging/icons/programq7twin.ico" -DOUTFILE="$setup_path" \
  "$root/packaging/windows/ProgramQ7Twin.nsi"
echo "package.sh: $setup_path ($(du -h "$setup_path" | cut -f1))"
