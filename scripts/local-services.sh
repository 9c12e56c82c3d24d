#!/usr/bin/env bash
# Starts (or reuses) the local PostgreSQL (port 5433, database apiost001) and
# Redis (port 6379) whose data lives under .local/ of the checkout.
# Prints the environment the services need, as export lines.
# PGPORT_LOCAL / REDIS_PORT_LOCAL move the ports. A Redis already answering on
# its port is used as it is; PostgreSQL is only ever the cluster of .local/pg
# (its user and password are made here), so another server on its port stops
# the start.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
state="$here/.local"
mkdir -p "$state"
pgbin=/usr/lib/postgresql/15/bin
pgdata="$state/pg/data"
pgport="${PGPORT_LOCAL:-5433}"
redisport="${REDIS_PORT_LOCAL:-6379}"

as_pg() {
  # PostgreSQL refuses to run as root: use the postgres system user then.
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

mkdir -p "$state/pg"
if [ ! -f "$state/pg/password" ]; then
  head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' > "$state/pg/password"
  chmod 600 "$state/pg/password"
fi
password="$(cat "$state/pg/password")"
if [ "$(id -u)" -eq 0 ]; then chown postgres "$state/pg"; fi

if [ ! -f "$pgdata/PG_VERSION" ]; then
  pwfile="$(mktemp)"; printf '%s\n' "$password" > "$pwfile"
  if [ "$(id -u)" -eq 0 ]; then chown postgres "$pwfile"; fi
  as_pg "$pgbin/initdb" -D "$pgdata" -U marrowgate --pwfile="$pwfile" -A scram-sha-256 -E UTF8 >/dev/null
  rm -f "$pwfile"
fi
if ! as_pg "$pgbin/pg_ctl" -D "$pgdata" status >/dev/null 2>&1; then
  if ! as_pg "$pgbin/pg_ctl" -D "$pgdata" -l "$state/pg/server.log" -w \
    -o "-p $pgport -k $state/pg -c listen_addresses=127.0.0.1" start >/dev/null 2>&1; then
    echo "local-services: PostgreSQL did not start on port $pgport (is it taken? PGPORT_LOCAL names another;" \
      "see $state/pg/server.log)" >&2
    exit 1
  fi
fi
export PGPASSWORD="$password"
if ! psql -h 127.0.0.1 -p "$pgport" -U marrowgate -d postgres -tAc "SELECT 1 FROM pg_database WHERE datname='apiost001'" | grep -q 1; then
  psql -h 127.0.0.1 -p "$pgport" -U marrowgate -d postgres -qc "CREATE DATABASE apiost001" >/dev/null
fi
for sql in "$here"/config/marrowgate/db/*.sql; do
  [ -f "$sql" ] && PGOPTIONS="-c client_min_messages=warning" psql -h 127.0.0.1 -p "$pgport" -U marrowgate -d apiost001 -q -v ON_ERROR_STOP=1 -f "$sql" >/dev/null
done

if ! redis-cli -p "$redisport" ping >/dev/null 2>&1; then
  mkdir -p "$state/redis"
  redis-server --port "$redisport" --bind 127.0.0.1 --dir "$state/redis" --save "" --appendonly no \
    --daemonize yes --logfile "$state/redis/server.log" --pidfile "$state/redis/redis.pid" >/dev/null
  for _ in $(seq 50); do redis-cli -p "$redisport" ping >/dev/null 2>&1 && break; sleep 0.1; done
  if ! redis-cli -p "$redisport" ping >/dev/null 2>&1; then
    echo "local-services: Redis did not start on port $redisport (is it taken? REDIS_PORT_LOCAL names another;" \
      "see $state/redis/server.log)" >&2
    exit 1
  fi
fi

echo "export QUARKUS_DATASOURCE_USERNAME=marrowgate"
echo "export QUARKUS_DATASOURCE_PASSWORD=$password"
echo "export QUARKUS_DATASOURCE_JDBC_URL=jdbc:postgresql://127.0.0.1:$pgport/apiost001"
echo "export QUARKUS_REDIS_HOSTS=redis://127.0.0.1:$redisport"
