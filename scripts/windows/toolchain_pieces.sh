# shellcheck shell=bash disable=SC2154 # cache, stamps, low: set by the script that sources this
# Sourced by scripts/windows/toolchain.sh: the pieces of the toolchain cache, each made once and
# stamped, and the keyed ones (an installed folder named by its version and options) also taken
# from, and packed into, prebuilt archives.
#
#   piece NAME BUILD                      run BUILD unless NAME's stamp exists
#   keyed_piece NAME KEY DIR BUILD CHECK [SETTLE]
#       the installed folder $cache/DIR with the stamp NAME-KEY. Without the stamp, it is taken
#       from $Q7_TOOLCHAIN_ARCHIVES/NAME-KEY.tar.xz when that archive exists and its folder
#       passes CHECK, else BUILD makes it. CHECK ROOT tells whether the folder ROOT holds what
#       the later steps need; it runs after a build too. SETTLE, when given, runs once the folder
#       is in place (say, to point a file at this cache's paths).
#   pack_pieces DIR                       write the archive of every stamped keyed piece into DIR
#   check_installed ROOT FILE...          every FILE is under ROOT, or say which is missing
#   fresh_build NAME KEY LOG              print an empty build folder for NAME's option set KEY,
#                                         with other sets' builds and $cache/NAME gone, LOG empty
#   logged LOG COMMAND...                 run COMMAND niced (the caller's low), output added to
#                                         LOG; its end is shown when it fails
#
# An archive's members are DIR's paths relative to the cache folder, regular files and folders
# only, without stamps. When the archives' folder holds SHA256SUMS and it lists an archive, the
# archive must have that checksum.
#
# Each piece adds a line "NAME: state (seconds)" to piece_report (built, cached, or taken from
# an archive); the caller prints it.

piece_report=()
keyed_pieces=() # "NAME KEY DIR" of each keyed piece this run knows

say() { printf '==> %s\n' "$*"; }

fresh_build() {
  local name=$1 key=$2 log=$3 build=$cache/build/$1-$2
  # Builds of other option sets are stale; their folders only take disk space.
  find "$cache/build" -maxdepth 1 -name "$name-*" ! -name "$name-$key" -exec rm -rf {} + 2>/dev/null || true
  rm -rf "$build" "${cache:?}/$name"
  mkdir -p "$build" "$(dirname "$log")"
  : >"$log"
  echo "$build"
}

logged() {
  local log=$1
  shift
  "${low[@]}" "$@" >>"$log" 2>&1 || {
    tail -40 "$log"
    echo "failed: $* (log: $log)" >&2
    return 1
  }
}

# note_piece NAME STATE START
note_piece() { piece_report+=("$1: $2 ($(($(date +%s) - $3)) s)"); }

stamp() {
  mkdir -p "$stamps"
  date -u +%FT%TZ >"$stamps/$1"
}

piece() {
  local name=$1 fn=$2 start
  start=$(date +%s)
  if [ -f "$stamps/$name" ]; then
    note_piece "$name" cached "$start"
    return 0
  fi
  say "building $name"
  "$fn"
  stamp "$name"
  note_piece "$name" built "$start"
}

check_installed() {
  local root=$1 f
  shift
  for f in "$@"; do
    [ -f "$root/$f" ] || {
      echo "missing: $root/$f" >&2
      return 1
    }
  done
}

# Stamps of NAME with another key: the folder they described is about to be replaced.
forget_other_keys() {
  local s
  for s in "$stamps/$1"-*; do
    [[ ${s##*/} =~ ^$1-[0-9a-f]{12}$ ]] && rm -f "$s"
  done
  return 0
}

# archive_problem FILE DIR: prints why FILE cannot be the archive of the folder DIR, if it
# cannot; prints nothing when it can.
archive_problem() {
  local file=$1 dir=$2 sums line listing bad
  sums=$(dirname "$file")/SHA256SUMS
  if [ -f "$sums" ]; then
    line=$(awk -v f="$(basename "$file")" '$2 == f || $2 == "*" f' "$sums")
    if [ -n "$line" ] && ! (cd "$(dirname "$file")" && printf '%s\n' "$line" | sha256sum --check --status); then
      echo "its checksum differs from the one in $sums"
      return
    fi
  fi
  if ! listing=$(tar -tvJf "$file" 2>&1); then
    echo "it cannot be read as tar.xz: $(printf '%s\n' "$listing" | tail -1)"
    return
  fi
  # Regular files and folders only, all under DIR, no way out of it.
  bad=$(awk -v dir="$dir" '
    { type = substr($1, 1, 1); name = $6
      for (i = 7; i <= NF; i++) name = name " " $i
      if ((type != "-" && type != "d") || (name != dir && name != dir "/" && index(name, dir "/") != 1) ||
          name ~ /(^|\/)\.\.(\/|$)/) { print name; exit } }' <<<"$listing")
  if [ -n "$bad" ]; then
    echo "it holds $bad, which is not a file or folder under $dir/"
    return
  fi
  [ -n "$listing" ] || echo "it is empty"
}

# from_archive NAME KEY DIR CHECK: unpacks the piece's archive aside, checks it and moves its
# folder into place. On failure says why and leaves nothing it unpacked.
from_archive() {
  local name=$1 key=$2 dir=$3 check=$4 file why
  file=$Q7_TOOLCHAIN_ARCHIVES/$name-$key.tar.xz
  local aside=$cache/.unpack-$name
  rm -rf "$aside"
  why=$(archive_problem "$file" "$dir")
  if [ -z "$why" ]; then
    mkdir -p "$aside"
    if ! tar -xJf "$file" -C "$aside" --no-same-owner 2>"$aside.log"; then
      why="it could not be unpacked: $(tail -1 "$aside.log")"
    elif ! "$check" "$aside/$dir" 2>"$aside.log"; then
      why="its folder is incomplete ($(tail -1 "$aside.log"))"
    fi
  fi
  if [ -n "$why" ]; then
    rm -rf "$aside" "$aside.log"
    say "not using $file: $why; building $name instead"
    return 1
  fi
  rm -rf "${cache:?}/$dir"
  mv "$aside/$dir" "$cache/$dir"
  rm -rf "$aside" "$aside.log"
}

keyed_piece() {
  local name=$1 key=$2 dir=$3 build=$4 check=$5 settle=${6:-} start
  start=$(date +%s)
  keyed_pieces+=("$name $key $dir")
  if [ -f "$stamps/$name-$key" ]; then
    note_piece "$name" cached "$start"
    return 0
  fi
  forget_other_keys "$name"
  local state=built
  if [ -n "${Q7_TOOLCHAIN_ARCHIVES:-}" ] && [ -f "$Q7_TOOLCHAIN_ARCHIVES/$name-$key.tar.xz" ] &&
    from_archive "$name" "$key" "$dir" "$check"; then
    state="taken from an archive"
    say "$name taken from $Q7_TOOLCHAIN_ARCHIVES/$name-$key.tar.xz"
  else
    say "building $name ($name-$key)"
    "$build"
  fi
  if [ -n "$settle" ]; then "$settle"; fi
  "$check" "$cache/$dir" || {
    echo "$name is incomplete in $cache/$dir" >&2
    return 1
  }
  stamp "$name-$key"
  note_piece "$name" "$state" "$start"
}

pack_pieces() {
  local out=$1 entry name key dir file packed=()
  mkdir -p "$out"
  out=$(cd "$out" && pwd)
  for entry in "${keyed_pieces[@]}"; do
    read -r name key dir <<<"$entry"
    if [ ! -f "$stamps/$name-$key" ]; then
      say "$name-$key is not in the cache; not packed"
      continue
    fi
    file=$name-$key.tar.xz
    say "packing $out/$file"
    # Stable member order and owners, so the same folder packs to the same listing.
    tar -C "$cache" --sort=name --owner=0 --group=0 --numeric-owner -cJf "$out/.$file.part" "$dir"
    mv "$out/.$file.part" "$out/$file"
    packed+=("$file")
  done
  [ ${#packed[@]} -gt 0 ] || return 0
  # SHA256SUMS keeps the lines of archives packed before and gets those of this run.
  local sums=$out/SHA256SUMS
  {
    [ -f "$sums" ] && grep -v -F -f <(printf ' %s\n' "${packed[@]}") "$sums"
    (cd "$out" && sha256sum "${packed[@]}")
  } | sort -k2 >"$sums.part"
  mv "$sums.part" "$sums"
}
