#!/usr/bin/env bash
# Checks the Debian package as a user would meet it: lintian finds nothing to say; apt installs
# it (without recommends, so the machine's udev and systemd are left alone); the installed
# program, started the way its desktop entry starts it, shows its main window and creates its
# database in the user's own data folder; apt purges it, leaving no file of the package behind
# and the user's data folder untouched.
#
#   bash scripts/debian/check_package.sh DEB
#
# Exits 77 (skipped) when the package is already installed here: the check would remove it.
set -euo pipefail

deb=$(readlink -f "${1:?usage: check_package.sh DEB}")
caption="Утилита программирования УОО Q7  \"ТАЛИОН\" (версия 3.70)"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

if dpkg-query -W -f='${Status}' programq7twin 2>/dev/null | grep -q "install ok installed"; then
  echo "check_package.sh: programq7twin is installed on this machine; not checked (it would be purged)"
  exit 77
fi

work=$(mktemp -d)
chmod 755 "$work"
cleanup() {
  if dpkg-query -W -f='${Status}' programq7twin 2>/dev/null | grep -q "installed"; then
    $sudo apt-get purge -y -qq programq7twin >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

echo "==> lintian"
# Lintian does not like to run as root; an unprivileged user reads a copy.
cp "$deb" "$work/package.deb"
chmod 644 "$work/package.deb"
lint=(lintian --pedantic --display-info --fail-on error,warning,info,pedantic "$work/package.deb")
if [ "$(id -u)" -eq 0 ]; then
  runuser -u nobody -- env HOME="$work" "${lint[@]}"
else
  "${lint[@]}"
fi

echo "==> install"
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
  "$work/package.deb" >"$work/apt.log" 2>&1 || {
  cat "$work/apt.log"
  exit 1
}
mapfile -t files < <(dpkg -L programq7twin | while read -r f; do [ -d "$f" ] || echo "$f"; done)
version=$(ProgramQ7Twin --version)
expected="ProgramQ7Twin $(dpkg-query -W -f='${Version}' programq7twin)"
[ "$version" = "$expected" ] || {
  echo "check_package.sh: --version says \"$version\", expected \"$expected\"" >&2
  exit 1
}

echo "==> start as the desktop entry does"
desktop=/usr/share/applications/ProgramQ7Twin.desktop
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
home=$work/home
mkdir -p "$home"
cat >"$work/inside.sh" <<'INSIDE'
set -u
exec_line=$1 caption=$2 home=$3
cd /
# shellcheck disable=SC2086 # the desktop entry's words, as a launcher splits them
HOME=$home setsid $exec_line >"$home/../program.log" 2>&1 &
runner=$!
db=$home/ProgramQ7Twin/InfoProgram.Rxd
shown=""
for _ in $(seq 1 60); do
  shown=$(xdotool search --name "ТАЛИОН" getwindowname 2>/dev/null | head -1 || true)
  [ -n "$shown" ] && [ -f "$db" ] && [ "$(stat -c %s "$db")" = 4905000 ] && break
  kill -0 "$runner" 2>/dev/null || break
  sleep 0.5
done
kill -- -"$runner" 2>/dev/null || true
wait "$runner" 2>/dev/null || true
if [ "$shown" != "$caption" ]; then
  echo "check_package.sh: no main window appeared (saw: \"$shown\")" >&2
  cat "$home/../program.log" >&2
  exit 1
fi
if [ "$(stat -c %s "$db" 2>/dev/null || echo 0)" != 4905000 ]; then
  echo "check_package.sh: the database was not created in $home/ProgramQ7Twin" >&2
  exit 1
fi
INSIDE
xvfb-run -a -s "-screen 0 1280x1024x24" bash "$work/inside.sh" "$exec_line" "$caption" "$home"
[ "$(stat -c %a "$home/ProgramQ7Twin")" = 700 ] || {
  echo "check_package.sh: the data folder is not the user's alone" >&2
  exit 1
}
before=$(sha256sum "$home/ProgramQ7Twin/InfoProgram.Rxd")

echo "==> purge"
$sudo apt-get purge -y -qq programq7twin >"$work/apt.log" 2>&1 || {
  cat "$work/apt.log"
  exit 1
}
left=0
for f in "${files[@]}"; do
  if [ -e "$f" ]; then
    echo "check_package.sh: left behind after purge: $f" >&2
    left=1
  fi
done
[ "$left" = 0 ] || exit 1
[ "$(sha256sum "$home/ProgramQ7Twin/InfoProgram.Rxd")" = "$before" ] || {
  echo "check_package.sh: the user's database changed on purge" >&2
  exit 1
}
echo "check_package.sh: lintian-clean; installed, started from its desktop entry, purged; the data folder kept"
