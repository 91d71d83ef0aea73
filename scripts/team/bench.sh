#!/usr/bin/env bash
# The team store's benchmarks against a throwaway PostgreSQL server on this machine: starts one
# with pg_test_server.sh in a temporary folder, runs BUILD_DIR/bench/bench_team (load and save
# timings), BUILD_DIR/bench/bench_offline (a start from this computer's copy without the server,
# an outbox of 1000 changes sent) and BUILD_DIR/bench/team_load_run (installers at once, with
# its checks) with
# Q7_TEAM_SERVER naming that folder, and stops the server again however the run ends. Builds
# nothing: build the two targets first.
#
#   bash scripts/team/bench.sh BUILD_DIR
#
# Then installers each saving a record of their own: 200 at a human's pace (one save every 5 s),
# and 20, 50, 100 and 200 flat out, each with the changes announced, announced where nobody
# listens (what the announcement costs the commits) and not announced at all (what announcing and
# the others' reading the rows again cost together); Q7_LOAD_SCALE=0 leaves these out.
#
# Q7_LOAD_SECONDS sets the duration of each load run (20 s unless set). Exits non-zero when a
# program failed, e.g. when the load run's checks found a lost write or a code held twice.
set -euo pipefail

build=${1:?usage: bash scripts/team/bench.sh BUILD_DIR}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
[ -d "$build" ] || {
  echo "bench.sh: no build folder $build" >&2
  exit 2
}
build=$(cd "$build" && pwd)
for program in bench_team bench_offline team_load_run; do
  [ -x "$build/bench/$program" ] || {
    echo "bench.sh: $build/bench/$program is missing; build it first:" >&2
    echo "  cmake --build $build --target bench_team bench_offline team_load_run" >&2
    exit 2
  }
done

# The server runs as "postgres" when this runs as root, so its folder's parent must be open to it.
tmp=$(mktemp -d "${TMPDIR:-/tmp}/q7-team-bench.XXXXXX")
chmod 755 "$tmp"
server="$tmp/server"
stop() {
  bash "$here/pg_test_server.sh" stop "$server" || true
  rm -rf "$tmp"
}
trap stop EXIT
trap 'exit 130' INT TERM

bash "$here/pg_test_server.sh" start "$server"
export Q7_TEAM_SERVER="$server"

# Other work on the machine shows in the numbers: say how busy it was.
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
status=0
"$build/bench/bench_team" || status=$?
echo "load average after bench_team: $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/bench/bench_offline" || status=$?
echo "load average after bench_offline: $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/bench/team_load_run" || status=$?
echo "load average after team_load_run: $(cut -d' ' -f1-3 /proc/loadavg)"
if [ "${Q7_LOAD_SCALE:-1}" != 0 ]; then
  "$build/bench/team_load_run" --own-records --installers=200 --rate=0.2 || status=$?
  for installers in 20 50 100 200; do
    "$build/bench/team_load_run" --own-records --installers="$installers" || status=$?
    "$build/bench/team_load_run" --own-records --installers="$installers" --unheard ||
      status=$?
    "$build/bench/team_load_run" --own-records --installers="$installers" --no-announce ||
      status=$?
  done
  echo "load average after the load runs: $(cut -d' ' -f1-3 /proc/loadavg)"
fi
exit "$status"
