# The test command's bookkeeping, sourced by dev.sh: each suite's outcome and each build step's
# minutes, told in a summary at the end whose exit status is non-zero when any suite failed.
# Needs $root (the project's folder) for the Windows toolchain's report.

results=()
failed_suites=0

minutes() { printf '%d min %02d s' $(($1 / 60)) $(($1 % 60)); }

# suite NAME COMMAND...: runs one suite and remembers its outcome (exit code 77: skipped) and
# minutes. A failed suite never stops the others.
suite() {
  local name=$1 rc=0 start=$SECONDS
  shift
  "$@" || rc=$?
  local took
  took=$(minutes $((SECONDS - start)))
  case $rc in
    0) results+=("$name: passed ($took)") ;;
    77) results+=("$name: skipped ($took)") ;;
    *)
      results+=("$name: FAILED ($took)")
      failed_suites=$((failed_suites + 1))
      ;;
  esac
}

# timed NAME COMMAND...: runs a build step and notes its minutes for the summary.
timings=()
timed() {
  local name=$1 start=$SECONDS
  shift
  "$@" || return
  timings+=("$name: $(minutes $((SECONDS - start)))")
}

# summary: the steps, the toolchain's pieces and the suites; fails when a suite failed.
summary() {
  local r
  echo
  echo "==> build steps"
  for r in "${timings[@]}"; do echo "    $r"; done
  if [ -f "$root/build-win64/toolchain-pieces.txt" ]; then
    echo "==> Windows toolchain pieces"
    sed 's/^/    /' "$root/build-win64/toolchain-pieces.txt"
  fi
  echo "==> results (all in $(minutes "$SECONDS"))"
  for r in "${results[@]}"; do echo "    $r"; done
  if [ "$failed_suites" -gt 0 ]; then
    echo "==> $failed_suites of ${#results[@]} suites FAILED"
    return 1
  fi
}
