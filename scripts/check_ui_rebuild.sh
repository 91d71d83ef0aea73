#!/usr/bin/env bash
# One build after an edit to a window's layout must be enough. For every .ui file of the
# application this checks, in a Ninja build folder, that
#   - its ui_*.h is the output of a build step whose input is the .ui file,
#   - some object includes that header (by the dependency log of the last build), and
#   - with the .ui file touched, the build's plan recompiles every object that includes it (a
#     window whose code is split over several sources has them all rebuilt).
# The .ui file's time stamp is put back afterwards. Usage: check_ui_rebuild.sh BUILD SOURCE
set -euo pipefail

build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
cd "$build"
if [ ! -f build.ninja ]; then
  echo "not a Ninja build folder: nothing to check"
  exit 0
fi

deps=$(ninja -t deps)
stamp=$(mktemp)
trap 'rm -f "$stamp"' EXIT
failed=0
for ui in "$source"/src/app/windows/*.ui; do
  form=$(basename "$ui" .ui)
  header=src/app/layouts/ui_$form.h

  if ! ninja -t query "$header" | sed -n '/input:/,/outputs:/p' | grep -qxF "    $ui"; then
    echo "FAIL: $header is not built from $ui"
    failed=1
    continue
  fi

  objects=$(awk -v h="$build/$header" '/^[^ ]/ { sub(":$", "", $1); obj = $1 } $1 == h { print obj }' \
    <<<"$deps" | sort -u)
  if [ -z "$objects" ]; then
    echo "FAIL: no object includes $header"
    failed=1
    continue
  fi

  touch -r "$ui" "$stamp"
  touch "$ui"
  # shellcheck disable=SC2086 # one target per object
  plan=$(ninja -n $objects || true)
  touch -r "$stamp" "$ui"
  missed=0
  for object in $objects; do
    if ! grep -qF "Building CXX object $object" <<<"$plan"; then
      echo "FAIL: after a change to $ui one build would not recompile $object"
      missed=1
    fi
  done
  [ "$missed" -eq 0 ] && echo "ok: $form.ui -> $header ->" $objects
  [ "$missed" -eq 0 ] || failed=1
done
exit $failed
