#!/usr/bin/env bash
# A throwaway highly available team database on this machine: a PostgreSQL 15 primary and a
# standby, each run by a Patroni agent, with Patroni's own Raft as the consensus store (three
# voters: the two agents and a patroni_raft_controller). Everything is on 127.0.0.1 only, on free
# ports reserved below the ephemeral range until stop (ports.py), with data, logs, pid files and
# unix sockets inside DIR.
#
#   bash scripts/team/ha_cluster.sh start DIR          a new cluster in DIR (DIR is emptied first,
#                                                       a cluster still running there stopped)
#   bash scripts/team/ha_cluster.sh status DIR         which node is primary, how the standby is
#   bash scripts/team/ha_cluster.sh kill-primary DIR   the primary's node dies as in a power cut
#   bash scripts/team/ha_cluster.sh kill-standby DIR   the standby's node dies the same way
#   bash scripts/team/ha_cluster.sh restart-node DIR NODE   bring a dead node back (a standby)
#   bash scripts/team/ha_cluster.sh wait-ready DIR     wait until the set is whole: a primary and
#                                                       a synchronous standby that streams
#   bash scripts/team/ha_cluster.sh freeze-primary DIR the primary's node stops as a hung machine
#                                                       would (SIGSTOP: its agent and PostgreSQL)
#   bash scripts/team/ha_cluster.sh freeze-agent DIR   only the primary's agent stops; its
#                                                       PostgreSQL goes on taking connections
#   bash scripts/team/ha_cluster.sh thaw DIR NODE      a frozen node goes on (SIGCONT)
#   bash scripts/team/ha_cluster.sh stop DIR           end every process of the set, remove DIR
#
# start waits (HA_READY_TIMEOUT seconds, 90 unless set) for a primary with a streaming
# synchronous standby, then makes the login "installer" (CREATEROLE, a random password) that owns
# the database q7team, writes DIR/pgpass (libpq passfile, one line per node, mode 0600, owned by
# whoever ran start) and prints as its last line on stdout (and into DIR/conninfo) the multi-host
# connection string:
#   host=127.0.0.1,127.0.0.1 port=P1,P2 dbname=q7team user=installer passfile=DIR/pgpass
#   target_session_attrs=read-write connect_timeout=3            (one line)
# Progress goes to stderr. When the cluster does not come up, start tells why with the tail of
# the logs, ends what it started and leaves DIR for a look; stop removes it.
#
# status prints, and exits 0 when there is a primary, 1 when there is none:
#   primary: node1 127.0.0.1:P1            (or "primary: none")
#   standby: node2 127.0.0.1:P2 (STATE)    STATE: sync, async, streaming (neither, e.g. while
#                                           the standby is being made sync), up (its agent runs
#                                           but it streams from no primary: it starts, catches
#                                           up, or waits out a failover) or down
#   raft: controller 127.0.0.1:R (up|down)
# kill-primary and kill-standby print "killed: nodeN 127.0.0.1:P", the freezes "frozen: nodeN
# 127.0.0.1:P"; restart-node waits until the set is whole again with the node in it (a standby,
# or the primary should it have taken over meanwhile) and prints its line. start empties only a
# folder that is new, empty or a set this script made (DIR/q7-ha-set says so), and stop removes
# only such a set.
#
# Failover: ttl 8 s, loop_wait 2 s, retry_timeout 3 s (the least ttl Patroni takes with them:
# loop_wait + 2 retry_timeout), so a dead primary's leader key expires
# within about 8 s and the standby is promoted. Synchronous mode is on but not strict: a commit
# on the primary waits for the standby while it streams, so the standby that takes over has every
# acknowledged commit; when the standby is gone the primary drops to asynchronous replication
# within a loop or two and writes go on. Strict mode would rather stop every write until a
# standby is back, which is no use with a single standby. 2 GB of WAL are kept (wal_keep_size),
# so a node brought back after a failover under a heavy load still finds the WAL it needs to
# catch up (its replication slot on the new primary is only made when that one takes over).
# fsync is off: a test's data need not
# survive the machine. TCP logins use scram-sha-256; Patroni replicates as its own login
# "replicator". The REST API and Raft listen on 127.0.0.1 only; the sockets' folders are open to
# their owner only.
# PostgreSQL and Patroni run as the user "postgres" when started by root (initdb refuses root).
# Needs the Debian packages postgresql-15, patroni and python3-pysyncobj (start installs the
# latter two with apt-get when run as root and they are missing).
set -euo pipefail

usage="usage: ha_cluster.sh start|status|kill-primary|kill-standby|freeze-primary|freeze-agent|thaw|restart-node|wait-ready|stop DIR [NODE]"
cmd=${1:?$usage}
dir=${2:?$usage}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
bin=/usr/lib/postgresql/15/bin
nodes=(node1 node2)
mark=q7-ha-set
ready_timeout=${HA_READY_TIMEOUT:-90}

say() { echo "ha_cluster.sh: $*" >&2; }
die() {
  say "$*"
  exit 1
}

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

# The cluster as the agents' REST APIs tell it, their ports read from DIR/cluster.env.
#   view status DIR RAFT      the status lines, RAFT the controller's up or down (exit 1 without
#                             a primary)
#   view ready DIR            exit 0 when there is a primary and a synchronous standby that
#                             streams and that the agents count as such (one it may fail over to)
#   view primary DIR          the primary's name (exit 1 without one)
#   view standby DIR NODE     NODE's status line, exit 0 when it streams from the primary
view_py='
import json, sys, urllib.error, urllib.request
what, d = sys.argv[1], sys.argv[2]
env = {}
with open(d + "/cluster.env") as f:
    for line in f:
        if "=" in line:
            k, v = line.rstrip("\n").split("=", 1)
            env[k] = v
nodes = ["node1", "node2"]

def get(node, path):
    url = "http://127.0.0.1:%s%s" % (env[node.upper() + "_API"], path)
    try:
        with urllib.request.urlopen(url, timeout=2) as r:
            return json.load(r)
    except urllib.error.HTTPError as e:
        try:
            return json.load(e)
        except Exception:
            return None
    except Exception:
        return None

agents = {n: get(n, "/patroni") for n in nodes}
members = None
for n in nodes:
    if agents[n] is not None:
        members = get(n, "/cluster")
        if members is not None:
            break
leader, sync_members = None, set()
for m in (members or {}).get("members", []):
    if m.get("role") == "leader":
        leader = m.get("name")
    elif m.get("role") == "sync_standby":
        sync_members.add(m.get("name"))
primary = None
for n in nodes:
    a = agents[n]
    if a and a.get("role") in ("master", "primary") and a.get("state") == "running" \
            and (leader is None or leader == n):
        primary = n
        break
rows = {}
if primary:
    for r in agents[primary].get("replication", []) or []:
        rows[r.get("application_name")] = r

def state(n):
    r = rows.get(n)
    if r and r.get("state") == "streaming":
        if r.get("sync_state") == "sync":
            return "sync"
        if r.get("sync_state") == "async":
            return "async"
        return "streaming"
    return "up" if agents[n] is not None else "down"

def addr(n):
    return "127.0.0.1:" + env[n.upper() + "_PG"]

def standby_line(n):
    return "standby: %s %s (%s)" % (n, addr(n), state(n))

if what == "status":
    print("primary: %s %s" % (primary, addr(primary)) if primary else "primary: none")
    for n in nodes:
        if n != primary:
            print(standby_line(n))
    print("raft: controller 127.0.0.1:%s (%s)" % (env["RAFT_PORT"], sys.argv[3]))
    sys.exit(0 if primary else 1)
if what == "ready":
    ok = primary and all(n == primary or (state(n) == "sync" and n in sync_members) for n in nodes)
    sys.exit(0 if ok else 1)
if what == "primary":
    if primary:
        print(primary)
    sys.exit(0 if primary else 1)
if what == "standby":
    n = sys.argv[3]
    print(standby_line(n))
    sys.exit(0 if primary and primary != n and state(n) in ("sync", "async", "streaming") else 1)
sys.exit(2)
'
view() { python3 -c "$view_py" "$@"; }

# COUNT distinct free ports on 127.0.0.1, below the ephemeral range and reserved for DIR until
# stop, so that a node killed as a power cut would finds its port free when it comes back.
free_ports() { python3 "$here/ports.py" reserve "$1" "$dir"; }

listening() { # PORT SECONDS: wait until something accepts connections on 127.0.0.1:PORT
  python3 - "$@" <<'PY'
import socket, sys, time
until = time.monotonic() + float(sys.argv[2])
while True:
    try:
        socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=1).close()
        sys.exit(0)
    except OSError:
        if time.monotonic() > until:
            sys.exit(1)
        time.sleep(0.1)
PY
}

secret() { python3 -c 'import secrets; print(secrets.token_hex(16))'; }

# --- processes -------------------------------------------------------------------------------

cmdline() { [ -r "/proc/$1/cmdline" ] && tr '\0' ' ' <"/proc/$1/cmdline" 2>/dev/null; }

# pid_with PIDFILE TEXT: the pid in PIDFILE's first line when it is alive and its command line
# holds TEXT (so a stale file or a reused pid names nothing).
pid_with() {
  local pid line
  [ -r "$1" ] || return 1
  pid=$(head -n 1 "$1" 2>/dev/null | tr -dc 0-9) || return 1
  [ -n "$pid" ] || return 1
  line=$(cmdline "$pid") || return 1
  case "$line" in *"$2"*) echo "$pid" ;; *) return 1 ;; esac
}

agent_pid() { pid_with "$dir/$1/patroni.pid" "$dir/$1/patroni.yml"; }
postmaster_pid() { pid_with "$dir/$1/data/postmaster.pid" "$dir/$1/data"; }
controller_pid() { pid_with "$dir/raft/controller.pid" "$dir/raft/controller.yml"; }

# signal_postgres NODE SIGNAL: the node's postmaster and, with KILL, every child of it at once.
# Patroni starts the postmaster in a session of its own, so its process group is the set.
signal_postgres() {
  local pm pgid kids
  pm=$(postmaster_pid "$1") || return 0
  if [ "$2" = KILL ]; then
    kill -STOP "$pm" 2>/dev/null || true
    pgid=$(ps -o pgid= -p "$pm" | tr -d ' ')
    kids=$(ps -o pid= --ppid "$pm" | tr '\n' ' ')
    if [ "$pgid" = "$pm" ]; then
      kill -KILL -- "-$pm" 2>/dev/null || true
    fi
    # shellcheck disable=SC2086
    kill -KILL "$pm" $kids 2>/dev/null || true
  else
    kill "-$2" "$pm" 2>/dev/null || true
  fi
}

# Processes of the set that no pid file names (an initdb, pg_basebackup or pg_rewind that an
# agent runs, a postmaster still starting up): their command line names a node's or the
# controller's folder. The shells that run this script are never among them.
strays() {
  local p pid line comm ancestors=" $$ " a=$$
  while [ "$a" -gt 1 ]; do
    a=$(ps -o ppid= -p "$a" | tr -d ' ') || break
    [ -n "$a" ] || break
    ancestors+="$a "
  done
  for p in /proc/[0-9]*; do
    pid=${p#/proc/}
    case "$ancestors" in *" $pid "*) continue ;; esac
    comm=$(cat "$p/comm" 2>/dev/null) || continue
    case "$comm" in
      postgres | initdb | pg_basebackup | pg_rewind | pg_ctl | pg_controldata | patroni | \
        patroni_raft_co* | python3 | runuser | setsid) ;;
      *) continue ;;
    esac
    line=$(cmdline "$pid") || continue
    case "$line" in
      *"$dir/node1/"* | *"$dir/node2/"* | *"$dir/raft/"*) echo "$pid" ;;
    esac
  done
}

alive() { # PID...: which of them still run
  local p
  for p in "$@"; do kill -0 "$p" 2>/dev/null && echo "$p"; done
  return 0
}

wait_gone() { # SECONDS PID...
  local until=$((SECONDS + $1))
  shift
  while [ -n "$(alive "$@")" ] && [ "$SECONDS" -lt "$until" ]; do sleep 0.2; done
  [ -z "$(alive "$@")" ]
}

# end_all: SIGTERM to the agents (each stops its PostgreSQL), a fast shutdown of any postmaster
# left, then SIGKILL to whatever still runs, the controller last.
end_all() {
  local n pids=() pms=() p
  # A frozen node takes its signals only once it goes on.
  for n in "${nodes[@]}"; do thaw_node "$n"; done
  for n in "${nodes[@]}"; do
    p=$(agent_pid "$n") && pids+=("$p")
  done
  if [ "${#pids[@]}" -gt 0 ]; then
    kill -TERM "${pids[@]}" 2>/dev/null || true
    wait_gone 20 "${pids[@]}" || kill -KILL "${pids[@]}" 2>/dev/null || true
  fi
  for n in "${nodes[@]}"; do
    p=$(postmaster_pid "$n") && pms+=("$p") && signal_postgres "$n" INT
  done
  if [ "${#pms[@]}" -gt 0 ]; then
    wait_gone 10 "${pms[@]}" || for n in "${nodes[@]}"; do signal_postgres "$n" KILL; done
  fi
  if p=$(controller_pid); then
    kill -TERM "$p" 2>/dev/null || true
    wait_gone 5 "$p" || kill -KILL "$p" 2>/dev/null || true
  fi
  mapfile -t pids < <(strays)
  if [ "${#pids[@]}" -gt 0 ]; then
    kill -KILL "${pids[@]}" 2>/dev/null || true
    wait_gone 5 "${pids[@]}" || true
  fi
  for n in "${nodes[@]}"; do signal_postgres "$n" KILL; done
}

# launch PIDFILE LOG COMMAND...: COMMAND in a session of its own, as the cluster's owner, its
# output appended to LOG; PIDFILE gets the pid of COMMAND itself.
launch() {
  local pidfile=$1 log=$2
  shift 2
  # shellcheck disable=SC2016
  local run=(setsid sh -c 'echo $$ >"$0"; exec "$@"' "$pidfile" "$@")
  [ "$(id -u)" -eq 0 ] && run=(runuser -u postgres -- "${run[@]}")
  (cd "$dir" && exec "${run[@]}") </dev/null >>"$log" 2>&1 &
}

launch_agent() {
  rm -f "$dir/$1/patroni.pid"
  launch "$dir/$1/patroni.pid" "$dir/$1/patroni.log" patroni "$dir/$1/patroni.yml"
}

logs_tail() {
  local f
  for f in "$dir/raft/controller.log" "$dir/node1/patroni.log" "$dir/node2/patroni.log"; do
    [ -r "$f" ] || continue
    echo "--- $f" >&2
    tail -n 25 "$f" >&2
  done
}

load_env() {
  [ -r "$dir/cluster.env" ] || die "no cluster in $dir (no cluster.env)"
  # shellcheck disable=SC1091
  . "$dir/cluster.env"
}

raft_state() { if controller_pid >/dev/null; then echo up; else echo down; fi; }

# --- configuration ---------------------------------------------------------------------------

write_node_config() { # NODE PG_PORT API_PORT RAFT_PORT PARTNER_RAFT_PORT
  local n=$1
  cat >"$dir/$n/patroni.yml" <<YAML
scope: q7team-ha
name: $n
restapi:
  listen: 127.0.0.1:$3
  connect_address: 127.0.0.1:$3
  authentication:
    username: patroni
    password: $api_password
raft:
  data_dir: $dir/$n/raft
  self_addr: 127.0.0.1:$4
  bind_addr: 127.0.0.1:$4
  partner_addrs:
    - 127.0.0.1:$5
    - 127.0.0.1:$raft_port
bootstrap:
  dcs:
    ttl: 8
    loop_wait: 2
    retry_timeout: 3
    maximum_lag_on_failover: 1048576
    synchronous_mode: true
    synchronous_mode_strict: false
    postgresql:
      use_pg_rewind: true
      use_slots: true
      parameters:
        fsync: off
        synchronous_commit: on
        wal_log_hints: on
        wal_keep_size: 2GB
        max_wal_senders: 10
        max_replication_slots: 10
        password_encryption: scram-sha-256
  initdb:
    - encoding: UTF8
    - locale: C
    - auth-local: trust
    - auth-host: scram-sha-256
postgresql:
  listen: 127.0.0.1:$2
  connect_address: 127.0.0.1:$2
  data_dir: $dir/$n/data
  bin_dir: $bin
  pgpass: $dir/$n/patroni.pgpass
  use_unix_socket: true
  # A node rebuilt after a failed rewind copies the primary at once, not at its next checkpoint.
  basebackup:
    - checkpoint: fast
  remove_data_directory_on_rewind_failure: true
  remove_data_directory_on_diverged_timelines: true
  authentication:
    superuser:
      username: postgres
      password: $superuser_password
    replication:
      username: replicator
      password: $replication_password
  parameters:
    unix_socket_directories: $dir/$n
  pg_hba:
    - local all all trust
    - host replication replicator 127.0.0.1/32 scram-sha-256
    - host all all 127.0.0.1/32 scram-sha-256
watchdog:
  mode: off
YAML
}

need_packages() {
  local missing=()
  command -v patroni >/dev/null || missing+=(patroni)
  # Patroni runs on Debian's python3, which need not be the first one on PATH.
  /usr/bin/python3 -c 'import pysyncobj' 2>/dev/null || missing+=(python3-pysyncobj)
  [ -x "$bin/postgres" ] || missing+=(postgresql-15)
  [ "${#missing[@]}" -eq 0 ] && return 0
  [ "$(id -u)" -eq 0 ] || die "missing Debian packages: ${missing[*]}"
  say "installing ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}" >&2 ||
    { apt-get update >&2 && DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}" >&2; }
}

# --- commands --------------------------------------------------------------------------------

# Whether DIR is a set this script made (its mark), and so its to empty or remove.
ours() { [ -f "$dir/$mark" ] && [ ! -L "$dir/$mark" ]; }

start() {
  need_packages
  if [ -d "$dir" ] && ! ours && [ -n "$(ls -A "$dir" 2>/dev/null)" ]; then
    die "$dir holds files but no set of this script's: not emptied"
  fi
  if [ -r "$dir/cluster.env" ]; then
    dir=$(cd "$dir" && pwd)
    end_all
  fi
  [ "$(cd "$dir" 2>/dev/null && pwd)" != / ] || die "refusing to empty /"
  rm -rf "$dir"
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  : >"$dir/$mark"
  # The longest socket path: DIR/nodeN/.s.PGSQL.PORT, at most 107 bytes.
  [ $((${#dir} + 23)) -le 107 ] || die "$dir is too long a path for the nodes' sockets"
  mkdir -p "$dir/node1" "$dir/node2" "$dir/raft"
  chmod 700 "$dir/node1" "$dir/node2" "$dir/raft"
  [ "$(id -u)" -eq 0 ] && chown postgres "$dir" "$dir/node1" "$dir/node2" "$dir/raft"
  chmod 755 "$dir"

  local ports
  read -r -a ports <<<"$(free_ports 7)"
  [ "${#ports[@]}" -eq 7 ] || die "no free ports for the set"
  # A Raft voter dials only the voters whose address sorts below its own and retries a failed
  # dial after 5 s. So the controller, started first, gets the address that sorts lowest and
  # each agent finds a listening peer at once: the store has its quorum in well under a second.
  local raft_ports
  mapfile -t raft_ports < <(printf '%s\n' "${ports[2]}" "${ports[5]}" "${ports[6]}" | sort)
  raft_port=${raft_ports[0]}
  ports[2]=${raft_ports[1]}
  ports[5]=${raft_ports[2]}
  api_password=$(secret)
  superuser_password=$(secret)
  replication_password=$(secret)
  local installer_password
  installer_password=$(secret)
  cat >"$dir/cluster.env" <<ENV
NODE1_PG=${ports[0]}
NODE1_API=${ports[1]}
NODE1_RAFT=${ports[2]}
NODE2_PG=${ports[3]}
NODE2_API=${ports[4]}
NODE2_RAFT=${ports[5]}
RAFT_PORT=$raft_port
ENV
  write_node_config node1 "${ports[0]}" "${ports[1]}" "${ports[2]}" "${ports[5]}"
  write_node_config node2 "${ports[3]}" "${ports[4]}" "${ports[5]}" "${ports[2]}"
  cat >"$dir/raft/controller.yml" <<YAML
raft:
  data_dir: $dir/raft
  self_addr: 127.0.0.1:$raft_port
  bind_addr: 127.0.0.1:$raft_port
  partner_addrs:
    - 127.0.0.1:${ports[2]}
    - 127.0.0.1:${ports[5]}
YAML
  chmod 600 "$dir/node1/patroni.yml" "$dir/node2/patroni.yml" "$dir/raft/controller.yml"
  [ "$(id -u)" -eq 0 ] &&
    chown postgres "$dir/node1/patroni.yml" "$dir/node2/patroni.yml" "$dir/raft/controller.yml"

  # From here on a failure ends what was started; DIR stays for its logs.
  started=no
  trap 'if [ "$started" != yes ]; then say "start failed"; end_all; fi' EXIT
  trap 'exit 130' INT TERM
  say "starting in $dir (PostgreSQL on ${ports[0]} and ${ports[3]})"
  launch "$dir/raft/controller.pid" "$dir/raft/controller.log" \
    patroni_raft_controller "$dir/raft/controller.yml"
  listening "$raft_port" 10 || { logs_tail; die "the Raft controller does not listen"; }
  launch_agent node1
  launch_agent node2

  local until=$((SECONDS + ready_timeout)) n
  until view ready "$dir"; do
    if [ "$SECONDS" -ge "$until" ]; then
      say "no primary with a streaming synchronous standby after $ready_timeout s:"
      view status "$dir" "$(raft_state)" >&2 || true
      logs_tail
      exit 1
    fi
    for n in "${nodes[@]}"; do
      if [ -s "$dir/$n/patroni.pid" ] && ! agent_pid "$n" >/dev/null; then
        say "the agent of $n ended:"
        logs_tail
        exit 1
      fi
    done
    sleep 0.5
  done

  local primary primary_port
  primary=$(view primary "$dir")
  primary_port=${ports[0]}
  [ "$primary" = node1 ] || primary_port=${ports[3]}
  as_owner "$bin/psql" -X -q -h "$dir/$primary" -p "$primary_port" -U postgres -d postgres \
    -v ON_ERROR_STOP=1 >/dev/null <<SQL
-- Applied on the standby too before the commits return: a client that tries the standby first
-- must find the login and the database there.
SET synchronous_commit = remote_apply;
CREATE ROLE installer LOGIN CREATEROLE PASSWORD '$installer_password';
CREATE DATABASE q7team OWNER installer;
SQL
  (
    umask 077
    printf '127.0.0.1:%s:q7team:installer:%s\n127.0.0.1:%s:q7team:installer:%s\n' \
      "${ports[0]}" "$installer_password" "${ports[3]}" "$installer_password" >"$dir/pgpass"
  )
  chmod 600 "$dir/pgpass"
  local conn="host=127.0.0.1,127.0.0.1 port=${ports[0]},${ports[3]} dbname=q7team user=installer"
  conn+=" passfile=$dir/pgpass target_session_attrs=read-write connect_timeout=3"
  "$bin/psql" -X -q -At -v ON_ERROR_STOP=1 -c 'SELECT 1' "$conn" >/dev/null ||
    die "the installer cannot log in through $conn"
  started=yes
  trap - INT TERM
  say "ready: primary $primary"
  printf '%s\n' "$conn" >"$dir/conninfo"
  echo "$conn"
}

# kill_node NODE: the node dies as in a power cut, its agent and every process of its PostgreSQL
# at once, with SIGKILL.
kill_node() {
  local n=$1 port_var=${1^^}_PG p
  # The agent first, so that nothing starts its PostgreSQL again.
  if p=$(agent_pid "$n"); then kill -KILL "$p" 2>/dev/null || true; fi
  signal_postgres "$n" KILL
  local until=$((SECONDS + 10))
  while { agent_pid "$n" || postmaster_pid "$n"; } >/dev/null; do
    [ "$SECONDS" -lt "$until" ] || die "$n still runs after SIGKILL"
    sleep 0.1
  done
  echo "killed: $n 127.0.0.1:${!port_var}"
}

kill_primary() {
  load_env
  local primary
  primary=$(view primary "$dir") || die "no primary to kill"
  kill_node "$primary"
}

kill_standby() {
  load_env
  local primary n
  primary=$(view primary "$dir") || die "no primary, so no node is the standby"
  for n in "${nodes[@]}"; do
    [ "$n" = "$primary" ] && continue
    { agent_pid "$n" || postmaster_pid "$n"; } >/dev/null || die "the standby $n is down already"
    kill_node "$n"
  done
}

restart_node() {
  load_env
  local n=${1:?usage: ha_cluster.sh restart-node DIR node1|node2}
  case "$n" in node1 | node2) ;; *) die "no node $n (node1 or node2)" ;; esac
  agent_pid "$n" >/dev/null && die "$n runs already"
  # A postgres that outlived its agent is ended, so that the new agent starts one afresh.
  signal_postgres "$n" KILL
  launch_agent "$n"
  local until=$((SECONDS + ready_timeout))
  # Back means the set is whole again with this node in it: a synchronous standby, one the
  # primary can fail over to, or the primary itself should it have taken over meanwhile.
  until view ready "$dir" && { [ "$(view primary "$dir")" = "$n" ] ||
    view standby "$dir" "$n" >/dev/null; }; do
    if [ "$SECONDS" -ge "$until" ]; then
      say "the set is not whole with $n in it after $ready_timeout s:"
      logs_tail
      exit 1
    fi
    sleep 0.5
  done
  if [ "$(view primary "$dir")" = "$n" ]; then
    view status "$dir" "$(raft_state)" | head -n 1
  else
    view standby "$dir" "$n"
  fi
}

# freeze_node NODE all|agent: SIGSTOP to the node's agent and, with all, to its PostgreSQL (the
# postmaster's process group: every backend with it), as a machine that hangs would do.
freeze_node() {
  local n=$1 port_var=${1^^}_PG p pm
  p=$(agent_pid "$n") || die "$n has no agent to freeze"
  kill -STOP "$p"
  if [ "$2" = all ] && pm=$(postmaster_pid "$n"); then
    if [ "$(ps -o pgid= -p "$pm" | tr -d ' ')" = "$pm" ]; then
      kill -STOP -- "-$pm" 2>/dev/null || true
    else
      kill -STOP "$pm" $(ps -o pid= --ppid "$pm") 2>/dev/null || true
    fi
  fi
  echo "frozen: $n 127.0.0.1:${!port_var}"
}

freeze_primary() {
  load_env
  local primary
  primary=$(view primary "$dir") || die "no primary to freeze"
  freeze_node "$primary" "$1"
}

thaw_node() {
  local n=$1 p pm
  if pm=$(postmaster_pid "$n"); then
    kill -CONT -- "-$pm" 2>/dev/null || true
    kill -CONT "$pm" $(ps -o pid= --ppid "$pm") 2>/dev/null || true
  fi
  if p=$(agent_pid "$n"); then kill -CONT "$p" 2>/dev/null || true; fi
}

wait_ready() {
  load_env
  local until=$((SECONDS + ready_timeout))
  until view ready "$dir"; do
    if [ "$SECONDS" -ge "$until" ]; then
      say "the set is not whole after $ready_timeout s:"
      view status "$dir" "$(raft_state)" >&2 || true
      exit 1
    fi
    sleep 0.5
  done
}

stop() {
  [ -d "$dir" ] || return 0
  dir=$(cd "$dir" && pwd)
  [ "$dir" != / ] || die "refusing to remove /"
  ours || die "$dir is no set of this script's (no $mark): not removed"
  end_all
  python3 "$here/ports.py" release "$dir"
  rm -rf "$dir"
}

case "$cmd" in
  start) start ;;
  status)
    load_env
    view status "$dir" "$(raft_state)"
    ;;
  kill-primary) kill_primary ;;
  kill-standby) kill_standby ;;
  freeze-primary) freeze_primary all ;;
  freeze-agent) freeze_primary agent ;;
  thaw)
    load_env
    case "${3:-}" in node1 | node2) thaw_node "$3" ;; *) die "usage: ha_cluster.sh thaw DIR node1|node2" ;; esac
    ;;
  restart-node) restart_node "${3:-}" ;;
  wait-ready) wait_ready ;;
  stop) stop ;;
  *)
    echo "$usage" >&2
    exit 2
    ;;
esac
