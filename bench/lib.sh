# Helpers the benchmark and fault scripts share; sourced, not run.
# The sourcing script sets $here (the checkout) and $work (its work folder)
# before it calls the ones that start something.
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }  # utime+stime of a process and all its threads
# 0 once the process is gone (a fault phase may have ended it)
rss_kb() { awk '/VmRSS/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
hwm_kb() { awk '/VmHWM/ {print $2}' "/proc/$1/status"; }
tick_hz="$(getconf CLK_TCK)"
pgbin=/usr/lib/postgresql/15/bin
# pin_cpus ARGS...: with BENCH_CPUS (a taskset list, e.g. 0-9) the calling script
# runs again pinned to those cores, with everything it starts.
pin_cpus() {
  if [ -n "${BENCH_CPUS:-}" ] && [ -z "${BENCH_PINNED:-}" ]; then
    BENCH_PINNED=1 exec taskset -c "$BENCH_CPUS" "$0" "$@"
  fi
}
load_average() { cut -d' ' -f1-3 /proc/loadavg; }
# machine_row LOAD_AT_START: a table row with the cores and the machine's load
machine_row() {
  echo "| cores usable / on the machine; load average at start, at end | $(nproc) / $(nproc --all); $1; $(load_average) | |"
}

# ---- nginx, the reference: static files of $work/www (and whatever a script adds) ----

# nginx_start PORT [HTTP_TEXT [SERVER_TEXT]]: every worker, no access log, kept-alive
# connections; HTTP_TEXT goes into http {} (an upstream), SERVER_TEXT into server {}.
nginx_start() {
  mkdir -p "$work/www"
  chmod 755 "$work" "$work/www"  # nginx workers run as another user
  cat > "$work/nginx.conf" <<NGINX
worker_processes auto;
pid $work/nginx.pid;
error_log $work/nginx.err warn;
events { worker_connections 8192; }
http {
  access_log off;
  keepalive_requests 1000000;
  ${2:-}
  server {
    listen 127.0.0.1:$1;
    root $work/www;
    location / { default_type application/json; }
    ${3:-}
  }
}
NGINX
  nginx -c "$work/nginx.conf" -p "$work"
  for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$1/" 2>/dev/null && return 0; sleep 0.05; done
  echo "nginx did not start" >&2; return 1
}
nginx_stop() { if [ -f "$work/nginx.pid" ]; then kill "$(cat "$work/nginx.pid")" 2>/dev/null || true; fi; }
# static_file NAME SIZE: a file of SIZE bytes for nginx to serve
static_file() { mkdir -p "$work/www"; head -c "$2" /dev/zero | tr '\0' 'x' > "$work/www/$1"; }
nginx_pids() { local m; m="$(cat "$work/nginx.pid")"; echo "$m"; pgrep -P "$m" || true; }
nginx_ticks() { local t=0; for p in $(nginx_pids); do t=$((t + $(cpu_ticks "$p"))); done; echo "$t"; }

# ---- PostgreSQL and Redis of one run, under $work ----
# They use pg_port, redis_port, pg_password and redis_password (empty: none).

as_pg() { if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi; }

pg_setup() {  # a new cluster with the demo configuration, started
  chmod 755 "$work"  # the postgres user reaches its folder
  mkdir -p "$work/pg"
  printf '%s\n' "$pg_password" > "$work/pg/pw"
  [ "$(id -u)" -eq 0 ] && chown -R postgres "$work/pg"
  as_pg "$pgbin/initdb" -D "$work/pg/data" -U marrowgate --pwfile="$work/pg/pw" -A scram-sha-256 -E UTF8 >/dev/null
  rm -f "$work/pg/pw"
  pg_start
  export PGPASSWORD="$pg_password"
  psql -h 127.0.0.1 -p "$pg_port" -U marrowgate -d postgres -qc "CREATE DATABASE apiost001" >/dev/null
  PGOPTIONS="-c client_min_messages=warning" psql -h 127.0.0.1 -p "$pg_port" -U marrowgate -d apiost001 -q \
    -v ON_ERROR_STOP=1 -f "$here/config/marrowgate/db/demo.sql" >/dev/null
}
pg_start() {
  as_pg "$pgbin/pg_ctl" -D "$work/pg/data" -l "$work/pg/server.log" -w \
    -o "-p $pg_port -k $work/pg -c listen_addresses=127.0.0.1 -c max_connections=200" start >/dev/null
}
pg_stop() {  # immediate: as a crash would (no checkpoint); fast: clean
  [ -f "$work/pg/data/postmaster.pid" ] || return 0
  as_pg "$pgbin/pg_ctl" -D "$work/pg/data" -m "${1:-immediate}" -w stop >/dev/null 2>&1 || true
}

redis_start() {
  mkdir -p "$work/redis"
  local pass=()
  [ -n "${redis_password:-}" ] && pass=(--requirepass "$redis_password")
  redis-server --port "$redis_port" --bind 127.0.0.1 --dir "$work/redis" --save "" --appendonly no \
    --daemonize yes --logfile "$work/redis/server.log" --pidfile "$work/redis/redis.pid" "${pass[@]}" >/dev/null
  for _ in $(seq 50); do rcli ping 2>/dev/null | grep -q PONG && return 0; sleep 0.1; done
  echo "redis did not start" >&2; return 1
}
redis_stop() {  # SIGKILL: no goodbye to the clients
  [ -f "$work/redis/redis.pid" ] || return 0
  local p; p="$(cat "$work/redis/redis.pid")"
  kill -KILL "$p" 2>/dev/null || true
  for _ in $(seq 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
  rm -f "$work/redis/redis.pid"
}
rcli() {
  if [ -n "${redis_password:-}" ]; then REDISCLI_AUTH="$redis_password" redis-cli -p "$redis_port" "$@"
  else redis-cli -p "$redis_port" "$@"; fi
}

# stores_up: PostgreSQL and Redis for a benchmark, marrowgate's settings for them
# exported. Each is this run's own, on a free port, unless PGPORT_LOCAL (the
# checkout's PostgreSQL on that port, scripts/local-services.sh) or
# REDIS_PORT_LOCAL (a Redis running on that port) says otherwise: a server
# found on a default port is never used. stores_down stops what stores_up started.
stores_up() {
  redis_port="${REDIS_PORT_LOCAL:-$(free_port)}"
  redis_password=""
  if [ -z "${REDIS_PORT_LOCAL:-}" ]; then redis_start; fi
  if [ -n "${PGPORT_LOCAL:-}" ]; then
    local env
    env="$(PGPORT_LOCAL=$PGPORT_LOCAL REDIS_PORT_LOCAL=$redis_port "$here/scripts/local-services.sh")"
    eval "$env"
    pg_port="$PGPORT_LOCAL"
  else
    pg_port="$(free_port)"
    pg_password="pg-$(head -c 9 /dev/urandom | base64 | tr -dc A-Za-z0-9)"
    pg_setup
    export QUARKUS_DATASOURCE_USERNAME=marrowgate
    export QUARKUS_DATASOURCE_PASSWORD="$pg_password"
    export QUARKUS_DATASOURCE_JDBC_URL="jdbc:postgresql://127.0.0.1:$pg_port/apiost001"
  fi
  export QUARKUS_REDIS_HOSTS="redis://127.0.0.1:$redis_port"
}
stores_down() {
  if [ -z "${REDIS_PORT_LOCAL:-}" ]; then redis_stop; fi
  if [ -z "${PGPORT_LOCAL:-}" ]; then pg_stop fast; fi
}

# run_start: this run's scratch folder ($work), the processes it starts (their
# pids go in $pids) and its own stores; run_end, on exit, ends them all.
run_start() {
  work="$(mktemp -d)"
  pids=()
  trap run_end EXIT
  stores_up
}
run_end() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  nginx_stop
  wait 2>/dev/null || true
  stores_down
  rm -rf "$work"
}

# wait_port PORT: until something answers HTTP there (10 s at most).
wait_port() {
  for _ in $(seq 200); do
    curl -s -o /dev/null "http://127.0.0.1:$1/" 2>/dev/null && return 0
    sleep 0.05
  done
  echo "nothing listens on $1" >&2
  return 1
}

# build_targets TARGET...: a Release build of them into $build, unless BENCH_SKIP_BUILD is set
# (then the binaries already in $build/bin are used); its output only when it fails.
build_targets() {
  [ -n "${BENCH_SKIP_BUILD:-}" ] && return 0
  local out; out="$(mktemp)"
  if ! { "$here/scripts/setup.sh" && BUILD_DIR="$build" BUILD_TYPE=Release "$here/scripts/build.sh" --target "$@"; } \
      > "$out" 2>&1; then
    cat "$out" >&2; rm -f "$out"; return 1
  fi
  rm -f "$out"
}
