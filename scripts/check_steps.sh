# Sourced by the package checks: a check says which of its steps failed and the command that
# failed, whatever failed (a command under set -e, a function's, a command substitution's).
#
#   step "silent per-user install"   announces a step ("==> ...") and remembers it
#   fail "why"                       fails the step with a message of the check's own
#
# The caller names itself in $check (the script's file name otherwise).
check=${check:-$(basename "$0")}
check_step="start"

step() {
  check_step=$1
  echo "==> $1"
}

fail() {
  echo "$check: FAILED in step \"$check_step\": $*" >&2
  exit 1
}

set -Eeuo pipefail
# shellcheck disable=SC2154
trap 'rc=$?; echo "$check: FAILED in step \"$check_step\", line $LINENO, exit $rc: $BASH_COMMAND" >&2' ERR
