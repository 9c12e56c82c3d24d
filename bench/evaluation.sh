#!/usr/bin/env bash
# The full evaluation under load: marrowgate (Release, INFO log level as packaged)
# beside the downstream stand-in, with PostgreSQL and its own throwaway Redis,
# against nginx serving a static file of the answer's size, all in one run.
# Prints one table: marrowgate's own CPU per evaluation and per configuration
# answer (from /proc/<pid>/stat; the stand-in's CPU is not counted) against
# nginx's CPU per static request, latency, errors and RSS.
# Loopback only; every load is bounded in time.
#
#   BENCH_SECONDS=10      length of each load
#   BENCH_CONNS=64        wrk connections
#   BENCH_LOG=file        marrowgate's stdout to a file (default) or "null" (/dev/null)
#   BENCH_SKIP_BUILD=1    use the binaries already in $BUILD_DIR/bin
#   BENCH_MARROWGATE=path another marrowgate binary (to compare two builds in one session)
#   BENCH_PROBE='perf record -g -p $MG_PID -o /tmp/mg.perf -- sleep 5'
#                         a command run beside the evaluation load (MG_PID: marrowgate's pid),
#                         its output to BENCH_PROBE_OUT (default stderr)
#   PGPORT_LOCAL          port of the local PostgreSQL (default: the running one, else a free port)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$here/build}"
duration="${BENCH_SECONDS:-10}"
conns="${BENCH_CONNS:-64}"
log_to="${BENCH_LOG:-file}"
. "$here/bench/lib.sh"

if [ -z "${BENCH_SKIP_BUILD:-}" ]; then
  build_log="$(mktemp)"
  if ! { "$here/scripts/setup.sh" && BUILD_TYPE=Release "$here/scripts/build.sh" --target marrowgate downstream-standin; } \
      > "$build_log" 2>&1; then
    cat "$build_log" >&2; rm -f "$build_log"; exit 1
  fi
  rm -f "$build_log"
fi

work="$(mktemp -d)"
chmod 755 "$work"  # nginx workers run as another user
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  [ -f "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Redis of this run only; PostgreSQL of this checkout (reused when running).
redis_port="$(free_port)"
redis-server --port "$redis_port" --bind 127.0.0.1 --dir "$work" --save "" --appendonly no \
  --logfile "$work/redis.log" >/dev/null &
pids+=("$!")
for _ in $(seq 50); do redis-cli -p "$redis_port" ping >/dev/null 2>&1 && break; sleep 0.1; done
pg_pidfile="$here/.local/pg/data/postmaster.pid"
if [ -z "${PGPORT_LOCAL:-}" ]; then
  if [ -f "$pg_pidfile" ] && kill -0 "$(sed -n 1p "$pg_pidfile")" 2>/dev/null; then
    PGPORT_LOCAL="$(sed -n 4p "$pg_pidfile")"
  else
    PGPORT_LOCAL="$(free_port)"
  fi
fi
eval "$(PGPORT_LOCAL=$PGPORT_LOCAL REDIS_PORT_LOCAL=$redis_port "$here/scripts/local-services.sh" 2>/dev/null)"

wait_port() { for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$1/" && return 0; sleep 0.05; done; return 1; }

# The stand-in, on a free port; nothing recorded so it stays cheap.
"$build/bin/downstream-standin" -Dquarkus.http.port=0 -Dstandin.port-file="$work/standin.port" \
  -Dstandin.record-limit=0 -Dquarkus.log.level=WARN > "$work/standin.log" 2>&1 &
pids+=("$!")
for _ in $(seq 100); do [ -f "$work/standin.port" ] && break; sleep 0.05; done
standin="http://localhost:$(cat "$work/standin.port")"

# marrowgate, every downstream URL on the stand-in, INFO as packaged.
mg_port="$(free_port)"
mg_out="$work/marrowgate.log"
[ "$log_to" = null ] && mg_out=/dev/null
(cd "$here" && exec "${BENCH_MARROWGATE:-$build/bin/marrowgate}" -Dquarkus.http.port="$mg_port" \
  -Dquarkus.rest-client.get-service-status.url="$standin/service/status" \
  -Dquarkus.rest-client.user-login.url="$standin/user/login/" \
  -Dquarkus.rest-client.validate-profile.url="$standin/security/profile/validate" \
  -Dquarkus.rest-client.encode-value.url="$standin/security/encode" \
  -Dquarkus.rest-client.otp.url="$standin/security/otp/validate" \
  -Dquarkus.rest-client.customer-accounts.url="$standin/customer/accounts" \
  -Dquarkus.rest-client.register-security.url="$standin/register-security/save" \
  > "$mg_out" 2>&1) &
mg_pid="$!"
pids+=("$mg_pid")
wait_port "$mg_port" || { echo "marrowgate did not start" >&2; tail -20 "$work/marrowgate.log" >&2 || true; exit 1; }

headers=(-H "appId: MARROWGATE" -H "requestId: bench-1" -H "customerReferenceFintechId: FT1"
         -H "customerReferenceUser: bench" -H "Content-Type: application/json")
export BENCH_BODY_FILE="$here/bench/evaluation.json"
body="$(cat "$BENCH_BODY_FILE")"
eval_url="http://127.0.0.1:$mg_port/customer/position/evaluate"
config_url="http://127.0.0.1:$mg_port/customer/config/MARROWGATE"
# The first evaluation reads the configuration from PostgreSQL and caches it in Redis.
status="$(curl -s -o "$work/answer.json" -w '%{http_code}' "${headers[@]}" -d "$body" "$eval_url")"
if [ "$status" != 200 ]; then
  echo "the evaluation answered $status, not 200:" >&2; cat "$work/answer.json" >&2; echo >&2
  tail -40 "$work/marrowgate.log" >&2 || true
  exit 1
fi
answer_size="$(wc -c < "$work/answer.json")"
config_size="$(curl -s "${headers[@]}" "$config_url" | wc -c)"
if ! redis-cli -p "$redis_port" --scan | grep -q .; then echo "nothing cached in Redis" >&2; exit 1; fi
sleep 0.5
rss_idle="$(rss_kb "$mg_pid")"
lines_before=0
[ "$log_to" = file ] && lines_before="$(wc -l < "$mg_out")"

# nginx with a static file of the evaluation answer's size.
nginx_port="$(free_port)"
mkdir -p "$work/www"
head -c "$answer_size" /dev/zero | tr '\0' 'x' > "$work/www/answer"
cat > "$work/nginx.conf" <<NGINX
worker_processes auto;
pid $work/nginx.pid;
error_log $work/nginx.err warn;
events { worker_connections 8192; }
http {
  access_log off;
  keepalive_requests 1000000;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/www;
    location / { default_type application/json; }
  }
}
NGINX
nginx -c "$work/nginx.conf" -p "$work"
sleep 0.5

# wrk: prints "rps p50 p99 errors requests"; errors are non-2xx answers and socket errors.
load() {
  local threads=8
  [ "$conns" -lt "$threads" ] && threads="$conns"
  wrk -t"$threads" -c"$conns" -d"${duration}s" --latency "$@" > "$work/wrk.out" 2>&1 || true
  awk '
    /Requests\/sec/ {rps=$2}
    /^ +50%/ {p50=$2} /^ +99%/ {p99=$2}
    /requests in/ {req=$1}
    /Non-2xx/ {err+=$NF} /Socket errors/ {gsub(",","");for(i=1;i<=NF;i++) if($i ~ /^[0-9]+$/) err+=$i}
    END {printf "%s %s %s %d %s\n", rps, p50, p99, err+0, req}' "$work/wrk.out"
}

rss_max=0
measure() {  # name who(pid|nginx) wrk-args...
  local name="$1" who="$2" before after
  shift 2
  if [ "$who" = nginx ]; then before="$(nginx_ticks)"; else before="$(cpu_ticks "$who")"; fi
  read -r rps p50 p99 err req < <(load "$@")
  if [ "$who" = nginx ]; then after="$(nginx_ticks)"; else
    sleep 0.2  # the last asynchronous traces finish
    after="$(cpu_ticks "$who")"
    local r; r="$(rss_kb "$who")"; [ "$r" -gt "$rss_max" ] && rss_max="$r"
  fi
  last_cpu="$(awk -v a="$after" -v b="$before" -v hz="$tick_hz" -v r="$req" 'BEGIN{ if (r>0) printf "%.2f", (a-b)*1e6/hz/r; else print "n/a"}')"
  last_req="$req"
  printf "| %-40s | %5s | %10s | %8s | %8s | %6s | %10s |\n" "$name" "$conns" "$rps" "$p50" "$p99" "$err" "$last_cpu"
}

echo
echo "| load | conns | requests/s | p50 | p99 | errors | CPU us/req |"
echo "|---|---|---|---|---|---|---|"
measure "nginx static file (${answer_size} B)" nginx "http://127.0.0.1:$nginx_port/answer"; ng_cpu="$last_cpu"
# CPU ticks of marrowgate's threads by name ("executor-thread-3" counts as executor-thread).
thread_ticks() {
  for t in /proc/"$mg_pid"/task/*; do
    echo "$(cat "$t/comm" 2>/dev/null) $(awk '{print $14 + $15}' "$t/stat" 2>/dev/null)"
  done | awk 'NF == 2 {sub(/-[0-9]+$/, "", $1); c[$1] += $2} END {for (k in c) print k, c[k]}' | sort
}
thread_ticks > "$work/threads.before"
if [ -n "${BENCH_PROBE:-}" ]; then  # e.g. a profile of marrowgate during the evaluation load
  MG_PID="$mg_pid" bash -c "$BENCH_PROBE" > "${BENCH_PROBE_OUT:-/dev/stderr}" 2>&1 &
  probe_pid="$!"
fi
measure "marrowgate POST evaluate (full)" "$mg_pid" -s "$here/bench/evaluation.lua" "$eval_url"; ev_cpu="$last_cpu"; ev_req="$last_req"
[ -n "${BENCH_PROBE:-}" ] && wait "$probe_pid"
thread_ticks > "$work/threads.after"
lines_after=0
[ "$log_to" = file ] && { sleep 0.5; lines_after="$(wc -l < "$mg_out")"; }
measure "marrowgate GET config (${config_size} B)" "$mg_pid" "${headers[@]}" "$config_url"; cf_cpu="$last_cpu"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN{printf "%.2f", a/b}'; }
echo
echo "| figure | value | goal |"
echo "|---|---|---|"
echo "| CPU per evaluation, marrowgate / nginx static | $(ratio "$ev_cpu" "$ng_cpu") | <= 10 |"
echo "| CPU per configuration answer, marrowgate / nginx static | $(ratio "$cf_cpu" "$ng_cpu") | |"
echo "| nginx CPU per static request | ${ng_cpu} us | |"
echo "| RSS idle / after load (max) / peak (VmHWM) | $((rss_idle / 1024)) / $((rss_max / 1024)) / $(( $(hwm_kb "$mg_pid") / 1024)) MB | < 30 MB |"
split="$(join -a 2 -e 0 -o 0,1.2,2.2 "$work/threads.before" "$work/threads.after" |
  awk -v hz="$tick_hz" -v r="$ev_req" '$3 > $2 {printf "%s%s %.0f", sep, $1, ($3-$2)*1e6/hz/r; sep=", "}')"
echo "| CPU us per evaluation by thread | ${split} | |"
if [ "$log_to" = file ]; then
  echo "| marrowgate stdout | a file | |"
  echo "| log lines per evaluation (stdout to a file) | $(awk -v l=$((lines_after - lines_before)) -v r="$ev_req" 'BEGIN{printf "%.1f", l/r}') | |"
  dropped="$(grep -c 'dropped' "$mg_out" || true)"
  echo "| log notices of dropped lines | ${dropped} | 0 |"
else
  echo "| marrowgate stdout | /dev/null | |"
fi
