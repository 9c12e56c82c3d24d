#!/usr/bin/env bash
# Builds Release, starts marrowgate with its PostgreSQL and Redis, and prints one table:
# marrowgate's health endpoint against nginx serving a file of the same size, plus the
# outbound client alone; then bench/front.sh. Only loopback traffic; every load is
# bounded in time.
#
#   BENCH_SECONDS=10      length of each load
#   BUILD_DIR=dir         the build to use (default build/)
#   BENCH_SKIP_BUILD=1    use the binaries already in $BUILD_DIR/bin
#   BENCH_CPUS=0-9        run pinned to these cores (taskset), with all it starts
#   PGPORT_LOCAL / REDIS_PORT_LOCAL  servers to use instead of this run's own (see bench/lib.sh)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$here/build}"
duration="${BENCH_SECONDS:-10}"
. "$here/bench/lib.sh"
pin_cpus "$@"
port="$(free_port)"
nginx_port="$(free_port)"
path=/actuator/health/live

build_targets marrowgate fennelport downstream-standin bench_startup_probe bench_idle_holder bench_outbound_client

run_start

# wrk: prints "rps p50 p99 errors requests"
load() {
  local url="$1" conns="$2" secs="$3" threads=8
  [ "$conns" -lt "$threads" ] && threads="$conns"
  wrk -t"$threads" -c"$conns" -d"${secs}s" --latency "$url" > "$work/wrk.out" 2>&1 || true
  awk '
    /Requests\/sec/ {rps=$2}
    /^ +50%/ {p50=$2} /^ +99%/ {p99=$2}
    /requests in/ {req=$1}
    /Non-2xx/ {err+=$NF} /Socket errors/ {gsub(",","");for(i=1;i<=NF;i++) if($i ~ /^[0-9]+$/) err+=$i}
    END {printf "%s %s %s %d %s\n", rps, p50, p99, err+0, req}' "$work/wrk.out"
}

# marrowgate
QUARKUS_HTTP_PORT=$port QUARKUS_LOG_LEVEL=WARN \
  "$build/bin/bench_startup_probe" "$port" "$build/bin/marrowgate" > "$work/startup.out"
startup_ms="$(sed -n 1p "$work/startup.out")"
mg_pid="$(sed -n 2p "$work/startup.out")"
pids+=("$mg_pid")
sleep 1
body_size="$(curl -s "http://127.0.0.1:$port$path" | wc -c)"
rss_idle="$(rss_kb "$mg_pid")"

# nginx with a static file of the same size
static_file live "$body_size"
nginx_start "$nginx_port"

measure() {  # name pid-or-nginx url conns
  local name="$1" who="$2" url="$3" conns="$4" before after
  if [ "$who" = nginx ]; then before="$(nginx_ticks)"; else before="$(cpu_ticks "$who")"; fi
  read -r rps p50 p99 err req < <(load "$url" "$conns" "$duration")
  if [ "$who" = nginx ]; then after="$(nginx_ticks)"; else after="$(cpu_ticks "$who")"; fi
  local cpu_us
  cpu_us="$(awk -v a="$after" -v b="$before" -v hz="$tick_hz" -v r="$req" 'BEGIN{ if (r>0) printf "%.2f", (a-b)*1e6/hz/r; else print "n/a"}')"
  printf "| %-34s | %5s | %10s | %8s | %8s | %6s | %12s |\n" "$name" "$conns" "$rps" "$p50" "$p99" "$err" "$cpu_us"
  last_cpu="$cpu_us"
}

load_start="$(load_average)"
echo
echo "| load | conns | requests/s | p50 | p99 | errors | CPU us/req |"
echo "|---|---|---|---|---|---|---|"
measure "marrowgate $path" "$mg_pid" "http://127.0.0.1:$port$path" 64; mg_cpu64="$last_cpu"
rss_load="$(rss_kb "$mg_pid")"
measure "marrowgate $path" "$mg_pid" "http://127.0.0.1:$port$path" 512
rss_load="$(( $(rss_kb "$mg_pid") > rss_load ? $(rss_kb "$mg_pid") : rss_load ))"
measure "nginx static file (${body_size} B)" nginx "http://127.0.0.1:$nginx_port/live" 64; ng_cpu64="$last_cpu"
measure "nginx static file (${body_size} B)" nginx "http://127.0.0.1:$nginx_port/live" 512

"$build/bin/bench_idle_holder" "$port" 2000 $((duration + 5)) "$path" > "$work/idle.out" &
pids+=("$!")
sleep 3
measure "marrowgate, 2000 idle conns held" "$mg_pid" "http://127.0.0.1:$port$path" 64
rss_idle_conns="$(rss_kb "$mg_pid")"

echo
echo "| figure | value | goal |"
echo "|---|---|---|"
echo "| CPU per request, marrowgate / nginx (64 conns) | $(awk -v a="$mg_cpu64" -v b="$ng_cpu64" 'BEGIN{printf "%.2f", a/b}') | <= 1.0 |"
echo "| RSS idle | $((rss_idle / 1024)) MB | |"
echo "| RSS under load (max seen) | $((rss_load / 1024)) MB | < 30 MB |"
echo "| RSS with 2000 idle conns | $((rss_idle_conns / 1024)) MB | |"
echo "| exec to open listener | ${startup_ms} ms | < 100 ms |"
echo "| idle holder | $(cat "$work/idle.out" | head -1) | |"
machine_row "$load_start"
echo
echo "| outbound client, 8 threads -> nginx file | $("$build/bin/bench_outbound_client" "http://127.0.0.1:$nginx_port/live" 8 "$duration" 2>&1 | tail -1) |"
echo "| nginx CPU per request (reference) | ${ng_cpu64} us |"
BUILD_DIR="$build" BENCH_SKIP_BUILD=1 "$here/bench/front.sh"
