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
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=../check_steps.sh
. "$root/scripts/check_steps.sh"
deb=$(readlink -f "${1:?usage: check_package.sh DEB}")
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
# apt waits for a package manager that runs meanwhile (an unattended upgrade, say) instead of
# failing at once.
apt=($sudo apt-get -o DPkg::Lock::Timeout=600)

# One check at a time on this machine: each installs and purges the same package.
exec 8>"${TMPDIR:-/tmp}/q7-debian-check.lock"
flock 8

if dpkg-query -W -f='${Status}' programq7twin 2>/dev/null | grep -q "install ok installed"; then
  echo "check_package.sh: programq7twin is installed on this machine; not checked (it would be purged)"
  exit 77
fi

work=$(mktemp -d)
chmod 755 "$work"
cleanup() {
  if dpkg-query -W -f='${Status}' programq7twin 2>/dev/null | grep -q "installed"; then
    "${apt[@]}" purge -y -qq programq7twin >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

step "lintian"
# Lintian does not like to run as root; an unprivileged user reads a copy.
cp "$deb" "$work/package.deb"
chmod 644 "$work/package.deb"
lint=(lintian --pedantic --display-info --fail-on error,warning,info,pedantic "$work/package.deb")
if [ "$(id -u)" -eq 0 ]; then
  runuser -u nobody -- env HOME="$work" "${lint[@]}"
else
  "${lint[@]}"
fi

step "install"
DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y -qq --no-install-recommends \
  "$work/package.deb" >"$work/apt.log" 2>&1 || {
  cat "$work/apt.log"
  fail "apt-get install refused the package (its log above)"
}
mapfile -t files < <(dpkg -L programq7twin | while read -r f; do [ -d "$f" ] || echo "$f"; done)
version=$(ProgramQ7Twin --version)
expected="ProgramQ7Twin $(dpkg-query -W -f='${Version}' programq7twin)"
[ "$version" = "$expected" ] || fail "--version says \"$version\", expected \"$expected\""

step "start as the desktop entry does"
desktop=/usr/share/applications/ProgramQ7Twin.desktop
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
home=$work/home
mkdir -p "$home"
# The desktop entry's words, as a launcher splits them, from the root folder.
# shellcheck disable=SC2086
(cd / && HOME=$home xvfb-run -a -s "-screen 0 1280x1024x24" \
  bash "$root/scripts/wait_for_main_window.sh" check_package.sh \
  "$home/ProgramQ7Twin/InfoProgram.Rxd" 120 "$work/program.log" $exec_line)
[ "$(stat -c %a "$home/ProgramQ7Twin")" = 700 ] || fail "the data folder is not the user's alone"
before=$(sha256sum "$home/ProgramQ7Twin/InfoProgram.Rxd")

step "purge"
"${apt[@]}" purge -y -qq programq7twin >"$work/apt.log" 2>&1 || {
  cat "$work/apt.log"
  fail "apt-get purge failed (its log above)"
}
left=0
for f in "${files[@]}"; do
  if [ -e "$f" ]; then
    echo "check_package.sh: left behind after purge: $f" >&2
    left=1
  fi
done
[ "$left" = 0 ] || fail "files of the package are left behind (listed above)"
[ "$(sha256sum "$home/ProgramQ7Twin/InfoProgram.Rxd")" = "$before" ] ||
  fail "the user's database changed on purge"
echo "check_package.sh: lintian-clean; installed, started from its desktop entry, purged; the data folder kept"
