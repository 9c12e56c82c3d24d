#!/usr/bin/env bash
# fennelport forwarding a full evaluation to marrowgate (every rule on, the
# downstream stand-in behind it, configuration cached), measured in the same
# run as nginx serving a static file of the answer's size and nginx proxying
# the same POST to the same marrowgate over a kept-alive upstream.
# Only loopback traffic; every load is bounded in time (BENCH_SECONDS, 10 s per
# load, BENCH_ROUNDS, 3 turns of the two paths through marrowgate).
# FRONT_LOG_LEVEL sets fennelport's log level (its packaged INFO by default).
# BUILD_DIR (build/), BENCH_SKIP_BUILD=1 and BENCH_CPUS as in bench/evaluation.sh; PostgreSQL
# and Redis are this run's own unless PGPORT_LOCAL / REDIS_PORT_LOCAL name others.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$here/build}"
duration="${BENCH_SECONDS:-10}"
conns=64
rounds="${BENCH_ROUNDS:-3}"
front_log_level="${FRONT_LOG_LEVEL:-INFO}"
. "$here/bench/lib.sh"
pin_cpus "$@"

build_targets marrowgate fennelport downstream-standin

run_start

standin_port="$(free_port)"
mg_port="$(free_port)"
front_port="$(free_port)"
nginx_port="$(free_port)"

mkdir -p "$work/standin" "$work/mg" "$work/front"
(cd "$work/standin" && exec "$build/bin/downstream-standin" -Dquarkus.http.host=127.0.0.1 \
  -Dquarkus.http.port="$standin_port" > "$work/standin.log" 2>&1) &
pids+=("$!")
wait_port "$standin_port"

downstream=(
  "customer-accounts=/customer/accounts"
  "encode-value=/security/encode"
  "otp=/security/otp/validate"
  "register-security=/register-security/save"
  "get-service-status=/service/status"
  "user-login=/user/login/"
  "validate-profile=/security/profile/validate"
)
mg_args=()
for entry in "${downstream[@]}"; do
  mg_args+=("-Dquarkus.rest-client.${entry%%=*}.url=http://127.0.0.1:$standin_port${entry#*=}")
done
# The maintenance window always open: the service-status call is made at any hour.
mg_args+=("-Dapp.account-client.availability.schedule.begin=00:00:00"
          "-Dapp.account-client.availability.schedule.finish=00:00:00")
(cd "$work/mg" && QUARKUS_HTTP_PORT=$mg_port QUARKUS_LOG_LEVEL=WARN \
  exec "$build/bin/marrowgate" "${mg_args[@]}" > "$work/marrowgate.log" 2>&1) &
pids+=("$!")
wait_port "$mg_port"

(cd "$work/front" && QUARKUS_HTTP_PORT=$front_port QUARKUS_LOG_LEVEL=$front_log_level \
  QUARKUS_REST_CLIENT_CUSTOMER_ACCOUNTS_URL="http://127.0.0.1:$mg_port/customer/position/evaluate" \
  exec "$build/bin/fennelport" > "$work/fennelport.log" 2>&1) &
front_pid="$!"
pids+=("$front_pid")
wait_port "$front_port"

body='{"customerPositionState":{"customerReference":{"customerIdType":"J","customerId":"123456789"}},"device":{"deviceType":"Mobile","deviceDescription":"Pixel 8","deviceIp":"127.0.0.1","deviceSessionReference":"prueba"},"tokenAssignmentInstance":{"tokenIdentificationCode":"90817263"}}'
headers=(-H 'Content-Type: application/json' -H 'requestId: bench' -H 'appId: MARROWGATE'
         -H 'customerReferenceFintechId: FIN01' -H 'customerReferenceUser: usuario1')
evaluate() { curl -s -o "$2" -w '%{http_code}' -X POST "http://127.0.0.1:$1/customer/position/evaluate" "${headers[@]}" -d "$body"; }
status="$(evaluate "$front_port" "$work/answer.json")"  # also caches the configuration
if [ "$status" != 200 ]; then
  echo "the evaluation through fennelport answered $status: $(cat "$work/answer.json")" >&2
  exit 1
fi
answer_size="$(wc -c < "$work/answer.json")"

cat > "$work/post.lua" <<LUA
wrk.method = "POST"
wrk.body = '$body'
wrk.headers["Content-Type"] = "application/json"
wrk.headers["requestId"] = "bench"
wrk.headers["appId"] = "MARROWGATE"
wrk.headers["customerReferenceFintechId"] = "FIN01"
wrk.headers["customerReferenceUser"] = "usuario1"
LUA

static_file answer.json "$answer_size"
nginx_start "$nginx_port" "upstream mg { server 127.0.0.1:$mg_port; keepalive 64; }" \
  'location = /customer/position/evaluate { proxy_pass http://mg; proxy_http_version 1.1; proxy_set_header Connection ""; }'
status="$(evaluate "$nginx_port" "$work/proxied.json")"
if [ "$status" != 200 ]; then
  echo "the evaluation through nginx answered $status: $(cat "$work/proxied.json")" >&2
  exit 1
fi

ticks_of() { if [ "$1" = nginx ]; then nginx_ticks; else cpu_ticks "$1"; fi; }

# wrk: prints "rps p50_ms p99_ms errors requests"
load() {  # url secs [lua]
  local url="$1" secs="$2" script=() threads=8
  [ -n "${3:-}" ] && script=(-s "$3")
  wrk -t"$threads" -c"$conns" -d"${secs}s" --latency "${script[@]}" "$url" > "$work/wrk.out" 2>&1 || true
  awk '
    function ms(v) { if (v ~ /us$/) return v / 1000; if (v ~ /ms$/) return v + 0; if (v ~ /s$/) return v * 1000; return v }
    /Requests\/sec/ {rps=$2}
    /^ +50%/ {p50=ms($2)} /^ +99%/ {p99=ms($2)}
    /requests in/ {req=$1}
    /Non-2xx/ {err+=$NF} /Socket errors/ {gsub(",","");for(i=1;i<=NF;i++) if($i ~ /^[0-9]+$/) err+=$i}
    END {printf "%s %.3f %.3f %d %s\n", rps, p50, p99, err+0, req}' "$work/wrk.out"
}

# name who url [lua]: one table row; sets cpu_us, p99 and errors
measure() {
  local name="$1" who="$2" url="$3" script="${4:-}" before after rps p50 req
  load "$url" 2 "$script" >/dev/null  # warm-up
  before="$(ticks_of "$who")"
  read -r rps p50 p99 errors req < <(load "$url" "$duration" "$script")
  after="$(ticks_of "$who")"
  cpu_us="$(awk -v a="$after" -v b="$before" -v hz="$tick_hz" -v r="$req" 'BEGIN{ if (r>0) printf "%.2f", (a-b)*1e6/hz/r; else print "n/a"}')"
  printf "| %-44s | %10s | %8s | %8s | %6s | %10s |\n" "$name" "$rps" "$p50" "$p99" "$errors" "$cpu_us"
}

median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END{print v[int((NR+1)/2)]}'; }

load_start="$(load_average)"
echo
echo "| load ($conns conns, ${duration} s) | requests/s | p50 ms | p99 ms | errors | CPU us/req |"
echo "|---|---|---|---|---|---|"
# The two paths through marrowgate take turns, so both see the machine alike;
# the figures below use the median of the rounds.
front_cpus=(); proxy_cpus=(); p99_added=(); front_errors=0; front_rss=0
for round in $(seq "$rounds"); do
  measure "fennelport -> marrowgate (fennelport's CPU)" "$front_pid" \
    "http://127.0.0.1:$front_port/customer/position/evaluate" "$work/post.lua"
  front_cpus+=("$cpu_us"); front_p99="$p99"; front_errors=$((front_errors + errors))
  rss="$(rss_kb "$front_pid")"; [ "$rss" -gt "$front_rss" ] && front_rss="$rss"
  measure "nginx proxy -> marrowgate (nginx's CPU)" nginx \
    "http://127.0.0.1:$nginx_port/customer/position/evaluate" "$work/post.lua"
  proxy_cpus+=("$cpu_us"); p99_added+=("$(awk -v a="$front_p99" -v b="$p99" 'BEGIN{printf "%.3f", a - b}')")
done
front_hwm="$(hwm_kb "$front_pid")"
measure "nginx static file (${answer_size} B)" nginx "http://127.0.0.1:$nginx_port/answer.json"
static_cpu="$cpu_us"
front_cpu="$(median "${front_cpus[@]}")"; proxy_cpu="$(median "${proxy_cpus[@]}")"
added="$(median "${p99_added[@]}")"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN{ if (b > 0) printf "%.2f", a / b; else print "n/a"}'; }
echo
echo "| figure | value | goal |"
echo "|---|---|---|"
echo "| fennelport CPU per request / nginx static | $(ratio "$front_cpu" "$static_cpu") | <= 2.5 |"
echo "| fennelport CPU per request / nginx proxied | $(ratio "$front_cpu" "$proxy_cpu") | <= 1.0 |"
echo "| p99 added by fennelport (vs nginx proxy, median of the rounds' differences) | $added ms | < 1 ms |"
echo "| fennelport errors (all rounds) | $front_errors | 0 |"
echo "| fennelport RSS after load (peak) | $((front_rss / 1024)) MB ($((front_hwm / 1024)) MB) | < 30 MB |"
echo "| rounds (median used) | $rounds | |"
echo "| fennelport log level | $front_log_level | |"
machine_row "$load_start"
