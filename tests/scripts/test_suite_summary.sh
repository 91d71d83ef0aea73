#!/usr/bin/env bash
# The test command's summary: a failed suite fails the whole command, however its line reads;
# passed and skipped suites do not.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# run SUITES...: a fresh summary over suites given as exit codes; prints its status and output.
run() {
  (
    # shellcheck source=../../scripts/suites.sh
    . "$here/../../scripts/suites.sh"
    for rc in "$@"; do suite "suite $rc" bash -c "exit $rc"; done
    summary
  )
}

out=$(run 0 77 0) || fail "passed and skipped suites failed the summary: $out"
for codes in "0 1 0" "2" "0 77 134"; do
  # shellcheck disable=SC2086
  if out=$(run $codes); then fail "suites $codes: the summary passed: $out"; fi
  grep -q "FAILED" <<<"$out" || fail "suites $codes: no FAILED line in $out"
done
echo "suite summary: all cases passed"
