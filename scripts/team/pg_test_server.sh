#!/usr/bin/env bash
# A throwaway PostgreSQL 15 server for the team store's tests and benchmarks, in a folder of its
# own, on 127.0.0.1 with a free port and its socket in that folder, with TLS (a CA of its own and
# a server certificate for localhost and 127.0.0.1) and passwords on TCP. The port is reserved
# below the ephemeral range (ports.py) until the server is stopped, so nothing takes it while a
# test has crashed the server.
#
#   bash scripts/team/pg_test_server.sh start DIR     a new server in DIR (DIR is emptied first)
#   bash scripts/team/pg_test_server.sh stop DIR      stop it and remove DIR, and the servers
#                                                     that tests started beside it (DIR-own-*)
#   bash scripts/team/pg_test_server.sh crash DIR     stop it at once, as a power cut would
#   bash scripts/team/pg_test_server.sh restart DIR   start it again (after crash), same port
#
# DIR/env holds what clients need, one KEY=VALUE per line: PORT, ADMIN (a superuser), the
# passwords of the logins alice and bob (installers), vera (viewer) and carol (for a second
# database), and CA (the CA file for sslmode=verify-full). The logins get their roles when a test
# has made the tables. The data folder also holds other.crt and other.key, a second certificate
# a test can switch the server to (ssl_cert_file, then a reload).
# The server runs as the user "postgres" when started by root (initdb refuses root).
set -euo pipefail

cmd=${1:?usage: pg_test_server.sh start|stop|crash|restart DIR}
dir=${2:?usage: pg_test_server.sh start|stop|crash|restart DIR}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
bin=/usr/lib/postgresql/15/bin
password=q7-test-password

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

pgctl() { as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" "$@"; }

case "$cmd" in
  start)
    rm -rf "$dir"
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    [ "$(id -u)" -eq 0 ] && chown postgres "$dir"
    port=$(python3 "$here/ports.py" reserve 1 "$dir")
    printf '%s\n' "$password" >"$dir/pwfile"
    [ "$(id -u)" -eq 0 ] && chown postgres "$dir/pwfile"
    as_owner "$bin/initdb" -D "$dir/data" -U q7admin --pwfile="$dir/pwfile" -E UTF8 --locale=C \
      --auth-local=trust --auth-host=scram-sha-256 --no-instructions >"$dir/initdb.log" 2>&1 || {
      cat "$dir/initdb.log" >&2
      exit 1
    }
    # TLS: a CA of its own and a certificate for the names clients use.
    (
      cd "$dir"
      openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=q7 test CA" \
        -keyout ca.key -out ca.crt >/dev/null 2>&1
      openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" -keyout server.key \
        -out server.csr >/dev/null 2>&1
      printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' >san.ext
      openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 30 \
        -extfile san.ext -out server.crt >/dev/null 2>&1
      # A second certificate for the same names: a server that changed its certificate.
      openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" -keyout other.key \
        -out other.csr >/dev/null 2>&1
      openssl x509 -req -in other.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 30 \
        -extfile san.ext -out other.crt >/dev/null 2>&1
      cp server.crt server.key other.crt other.key data/
      chmod 600 data/server.key data/other.key
    )
    [ "$(id -u)" -eq 0 ] && chown -R postgres "$dir/data"
    cat >>"$dir/data/postgresql.conf" <<CONF
listen_addresses = '127.0.0.1'
port = $port
unix_socket_directories = '$dir'
ssl = on
ssl_cert_file = 'server.crt'
ssl_key_file = 'server.key'
fsync = off
max_connections = 300
CONF
    pgctl -w start >/dev/null
    psql=("$bin/psql" -X -q -h "$dir" -p "$port" -U q7admin -d postgres -v ON_ERROR_STOP=1)
    as_owner "${psql[@]}" <<SQL
CREATE ROLE alice LOGIN PASSWORD '$password';
CREATE ROLE bob LOGIN PASSWORD '$password';
CREATE ROLE vera LOGIN PASSWORD '$password';
CREATE ROLE carol LOGIN PASSWORD '$password';
SQL
    cat >"$dir/env" <<ENV
PORT=$port
ADMIN=q7admin
PASSWORD=$password
CA=$dir/ca.crt
SOCKET_DIR=$dir
ENV
    chmod 755 "$dir"
    chmod 644 "$dir/env" "$dir/ca.crt"
    ;;
  stop)
    [ -d "$dir" ] && dir=$(cd "$dir" && pwd)
    for own in "$dir"-own-*; do
      [ -d "$own" ] && bash "$0" stop "$own"
    done
    [ -d "$dir/data" ] && pgctl -m fast -w stop >/dev/null 2>&1 || true
    [ -d "$dir" ] && python3 "$here/ports.py" release "$dir"
    rm -rf "$dir"
    ;;
  crash)
    pgctl -m immediate -w stop >/dev/null
    ;;
  restart)
    pgctl -w start >/dev/null
    ;;
  *)
    echo "usage: pg_test_server.sh start|stop|crash|restart DIR" >&2
    exit 2
    ;;
esac
