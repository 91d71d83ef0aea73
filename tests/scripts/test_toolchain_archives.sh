#!/usr/bin/env bash
# The Windows toolchain's keyed pieces and their prebuilt archives, on a tiny stand-in piece:
# packed from one cache and taken into an empty one; an archive with another key ignored; a
# damaged archive of any kind refused, leaving nothing behind, and the piece built instead.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=../../scripts/windows/toolchain_pieces.sh
source "$root/scripts/windows/toolchain_pieces.sh"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Tiny, but with a listing as long as a real piece's (Qt's has over 3000 members).
build_tiny() {
  mkdir -p "$cache/tiny/bin" "$cache/tiny/include" "$cache/tiny/share"
  (cd "$cache/tiny/share" && touch member-{0001..3000}-of-a-long-listing)
  echo "library" >"$cache/tiny/bin/tiny.dll"
  echo "header" >"$cache/tiny/include/tiny.h"
  echo "$cache" >>"$work/builds"
}
check_tiny() { check_installed "$1" bin/tiny.dll include/tiny.h; }

# use_cache NAME: an empty cache of that name for the next pieces.
use_cache() {
  cache=$work/$1
  stamps=$cache/stamps
  mkdir -p "$cache"
  : >"$work/builds"
  piece_report=()
  keyed_pieces=()
}

# tiny KEY: the stand-in piece with that key; its report line and messages go to $work/out.
tiny() {
  keyed_piece tiny "$1" tiny build_tiny check_tiny >"$work/out" 2>&1 || fail "tiny $1 failed: $(cat "$work/out")"
  printf '%s\n' "${piece_report[@]}" >>"$work/out"
}

# expect NAME STATE BUILDS [KEY]: the last report says STATE, BUILDS builds ran, the piece is
# complete and stamped with KEY, and nothing unpacked is left aside.
expect() {
  local name=$1 state=$2 builds=$3 key=${4:-$key}
  grep -q "^tiny: $state (" "$work/out" || fail "$name: not '$state': $(cat "$work/out")"
  [ "$(wc -l <"$work/builds")" -eq "$builds" ] || fail "$name: $(wc -l <"$work/builds") builds, expected $builds"
  check_tiny "$cache/tiny" 2>/dev/null || fail "$name: the piece is incomplete"
  [ -f "$stamps/tiny-$key" ] || fail "$name: no stamp tiny-$key"
  [ -z "$(find "$cache" -maxdepth 1 -name '.unpack-*')" ] || fail "$name: something unpacked was left aside"
}

key=0123456789ab
other=ba9876543210
archives=$work/archives

# Built once, packed, and taken into an empty cache; a second run finds it cached.
unset Q7_TOOLCHAIN_ARCHIVES
use_cache first
tiny "$key"
expect "first build" built 1
pack_pieces "$archives" >/dev/null
[ -f "$archives/tiny-$key.tar.xz" ] || fail "pack wrote no tiny-$key.tar.xz"
(cd "$archives" && sha256sum --check --status SHA256SUMS) || fail "pack's SHA256SUMS does not match"
tar -tJf "$archives/tiny-$key.tar.xz" | grep -v '^tiny/' && fail "the archive holds more than tiny/"
tar -tJf "$archives/tiny-$key.tar.xz" | grep -q stamps && fail "the archive holds a stamp"

export Q7_TOOLCHAIN_ARCHIVES=$archives
use_cache second
tiny "$key"
expect "from the archive" "taken from an archive" 0
cmp -s "$work/first/tiny/bin/tiny.dll" "$cache/tiny/bin/tiny.dll" || fail "the unpacked file differs"
piece_report=()
tiny "$key"
expect "again" cached 0

# An archive of another key is not the piece that would be built.
use_cache third
tiny "$other"
expect "another key" built 1 "$other"
[ ! -f "$stamps/tiny-$key" ] || fail "another key: the archive's key was stamped"

# A piece whose key changes loses the old key's stamp.
tiny "$key"
[ ! -f "$stamps/tiny-$other" ] || fail "a changed key left the old stamp"

# Damaged archives, each in a folder of its own: refused with a reason, then built.
damage() {
  local kind=$1 dir=$work/damaged-$1 file
  mkdir -p "$dir"
  file=$dir/tiny-$key.tar.xz
  case $kind in
    truncated) head -c 100 "$archives/tiny-$key.tar.xz" >"$file" ;;
    checksum) # a whole archive, but not the one SHA256SUMS lists
      mkdir -p "$dir/src" && cp -r "$work/first/tiny" "$dir/src/"
      echo "changed" >"$dir/src/tiny/bin/tiny.dll"
      tar -C "$dir/src" -cJf "$file" tiny
      cp "$archives/SHA256SUMS" "$dir/"
      ;;
    incomplete)
      mkdir -p "$dir/src/tiny/bin" && echo "library" >"$dir/src/tiny/bin/tiny.dll"
      tar -C "$dir/src" -cJf "$file" tiny
      ;;
    outside)
      mkdir -p "$dir/src/tiny" "$dir/src/other"
      cp -r "$work/first/tiny/." "$dir/src/tiny/" && echo "x" >"$dir/src/other/file"
      tar -C "$dir/src" -cJf "$file" tiny other
      ;;
    link)
      cp -r "$work/first/tiny" "$dir/src-tiny" && mkdir -p "$dir/src" && mv "$dir/src-tiny" "$dir/src/tiny"
      ln -s /etc "$dir/src/tiny/escape"
      tar -C "$dir/src" -cJf "$file" tiny
      ;;
    not-xz) echo "not an archive" >"$file" ;;
  esac
  rm -rf "$dir/src"
  echo "$dir"
}
for kind in truncated checksum incomplete outside link not-xz; do
  Q7_TOOLCHAIN_ARCHIVES=$(damage "$kind")
  use_cache "cache-$kind"
  tiny "$key"
  expect "damaged ($kind)" built 1
  grep -q "not using .*tiny-$key.tar.xz: .*; building tiny instead" "$work/out" ||
    fail "damaged ($kind): no reason given: $(cat "$work/out")"
  [ ! -e "$cache/other" ] && [ ! -L "$cache/tiny/escape" ] || fail "damaged ($kind): its members were left in the cache"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "toolchain archives: all cases passed"
