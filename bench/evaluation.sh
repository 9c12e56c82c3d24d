#!/usr/bin/env bash
# The full evaluation under load: marrowgate (Release, INFO log level as packaged)
# beside the downstream stand-in, with PostgreSQL and its own throwaway Redis,
# against nginx serving a static file of the answer's size, all in one run.
# Prints one table: marrowgate's own CPU per evaluation and per configuration
# answer (from /proc/<pid>/stat; the stand-in's CPU is not counted) against
# nginx's CPU per static request (one "hop"), latency, errors and RSS; the
# design's floor (see below) measured in the same run; and full evaluations at
# DELAY_CONNS connections with every downstream answering after
# DOWNSTREAM_DELAY_MS. Loopback only; every load is bounded in time.
#
# The floor: bench_floor_client makes one evaluation's exchanges (what the
# stand-in and Redis received during one real evaluation, captured at the
# start) with BENCH_CONNS blocking threads and nothing else; to its CPU per
# evaluation are added one hop for the inbound request and the log lines of an
# evaluation at the cost of one INFO line written by bench_log_throughput from
# one thread (its process CPU per line, writer thread included).
#
#   BENCH_SECONDS=10      length of each load
#   BENCH_CONNS=64        wrk connections
#   BENCH_LOG=file        marrowgate's stdout to a file (default) or "null" (/dev/null)
#   BENCH_SKIP_BUILD=1    use the binaries already in $BUILD_DIR/bin
#   BUILD_DIR=dir         the build to use (default build/)
#   BENCH_CPUS=0-9        run pinned to these cores (taskset), with all it starts
#   DOWNSTREAM_DELAY_MS=20 every downstream's answer delay for the last load (0: no such load)
#   DELAY_CONNS=1000      wrk connections of that load
#   BENCH_MARROWGATE=path another marrowgate binary (to compare two builds in one session)
#   BENCH_PROBE='perf record -g -p $MG_PID -o /tmp/mg.perf -- sleep 5'
#                         a command run beside the evaluation load (MG_PID: marrowgate's pid),
#                         its output to BENCH_PROBE_OUT (default stderr)
#   PGPORT_LOCAL          the checkout's PostgreSQL on this port (default: one of this run, on a free port)
#   REDIS_PORT_LOCAL      a Redis running on this port (default: one of this run, on a free port)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$here/build}"
duration="${BENCH_SECONDS:-10}"
conns="${BENCH_CONNS:-64}"
log_to="${BENCH_LOG:-file}"
delay_ms="${DOWNSTREAM_DELAY_MS:-20}"
delay_conns="${DELAY_CONNS:-1000}"
. "$here/bench/lib.sh"
pin_cpus "$@"

build_targets marrowgate downstream-standin bench_floor_client bench_log_throughput

run_start

# The stand-in: first recording (for the floor's capture), then restarted on
# the same port with nothing recorded, so it stays cheap under load.
standin_port="$(free_port)"
standin_start() {  # record-limit
  "$build/bin/downstream-standin" -Dquarkus.http.port="$standin_port" -Dstandin.record-limit="$1" \
    -Dquarkus.log.level=WARN >> "$work/standin.log" 2>&1 &
  standin_pid="$!"
  pids+=("$standin_pid")
  for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$standin_port/_control/requests" && return 0; sleep 0.05; done
  echo "the stand-in did not start" >&2; return 1
}
standin_start 16
standin="http://localhost:$standin_port"

# marrowgate, every downstream URL on the stand-in, INFO as packaged.
mg_port="$(free_port)"
mg_out="$work/marrowgate.log"
[ "$log_to" = null ] && mg_out=/dev/null
# The maintenance window always open: the service-status call is made at any hour.
(cd "$here" && exec "${BENCH_MARROWGATE:-$build/bin/marrowgate}" -Dquarkus.http.port="$mg_port" \
  -Dapp.account-client.availability.schedule.begin=00:00:00 \
  -Dapp.account-client.availability.schedule.finish=00:00:00 \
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
evaluate() { curl -s -o "$work/answer.json" -w '%{http_code}' "${headers[@]}" -d "$body" "$eval_url"; }
check_evaluation() {
  local status; status="$(evaluate)"
  if [ "$status" != 200 ]; then
    echo "the evaluation answered $status, not 200:" >&2; cat "$work/answer.json" >&2; echo >&2
    tail -40 "$work/marrowgate.log" >&2 || true
    exit 1
  fi
}
# The first evaluation reads the configuration from PostgreSQL and caches it in
# Redis; the second is as every later one: its exchanges are the floor's.
check_evaluation
curl -s -X DELETE "$standin/_control/requests"
rcli monitor > "$work/monitor.log" 2>/dev/null &
monitor_pid="$!"
sleep 0.3
check_evaluation
sleep 0.5  # the asynchronous trace is out
# $! is the shell running rcli: its redis-cli child ends too (a monitor left
# running makes Redis copy every later command to it).
pkill -P "$monitor_pid" 2>/dev/null || true
kill "$monitor_pid" 2>/dev/null || true
wait "$monitor_pid" 2>/dev/null || true
curl -s "$standin/_control/requests" > "$work/record.json"
captured="$(python3 "$here/bench/floor_exchanges.py" "$work/record.json" "$work/monitor.log" "$work/exchanges")"
kill "$standin_pid"; wait "$standin_pid" 2>/dev/null || true
standin_start 0
check_evaluation  # marrowgate's connections to the first stand-in are gone; it makes new ones
answer_size="$(wc -c < "$work/answer.json")"
config_size="$(curl -s "${headers[@]}" "$config_url" | wc -c)"
if ! rcli --scan | grep -q .; then echo "nothing cached in Redis" >&2; exit 1; fi
sleep 0.5
rss_idle="$(rss_kb "$mg_pid")"
lines_before=0
[ "$log_to" = file ] && lines_before="$(wc -l < "$mg_out")"

# nginx with a static file of the evaluation answer's size.
nginx_port="$(free_port)"
static_file answer "$answer_size"
nginx_start "$nginx_port"

# wrk: prints "rps p50 p99 errors requests"; errors are non-2xx answers and socket errors.
load() {
  local threads=8
  [ "$conns" -lt "$threads" ] && threads="$conns"
  wrk -t"$threads" -c"$conns" -d"${duration}s" --timeout "${wrk_timeout:-2}s" --latency "$@" > "$work/wrk.out" 2>&1 || true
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

load_start="$(load_average)"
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

# The floor: the captured exchanges with the same stand-in and Redis.
"$build/bin/bench_floor_client" "$work/exchanges" "$standin_port" "$redis_port" "$conns" "$duration" > "$work/floor.out"
floor_figure() { awk -v k="$1" '{for (i = 1; i <= NF; i++) if (index($i, k "=") == 1) print substr($i, length(k) + 2)}' "$work/floor.out"; }
floor_client_cpu="$(floor_figure cpu_us_per_evaluation)"
printf "| %-40s | %5s | %10s | %8s | %8s | %6s | %10s |\n" "floor client ($(floor_figure exchanges) exchanges)" "$conns" \
  "$(floor_figure evaluations/s)" - - "$(floor_figure errors)" "$floor_client_cpu"
# One INFO line written from one thread to a file, the writer thread included;
# the median of three runs (one run swings with what the loads left behind).
line_cost() {
  local cpu
  cpu="$(LOG_BENCH_OUT="$work/lines.out" python3 -c '
import resource, subprocess, sys
subprocess.run(sys.argv[1:], stderr=subprocess.DEVNULL, check=True)
r = resource.getrusage(resource.RUSAGE_CHILDREN)
print(r.ru_utime + r.ru_stime)' "$build/bin/bench_log_throughput" '--benchmark_filter=^info_lines/real_time/threads:1$')"
  awk -v c="$cpu" -v n="$(wc -l < "$work/lines.out")" 'BEGIN{printf "%.3f\n", c*1e6/n}'
  rm -f "$work/lines.out"
}
line_us="$(for _ in 1 2 3; do line_cost; done | sort -n | sed -n 2p)"
lines_per_eval=0
[ "$log_to" = file ] && lines_per_eval="$(awk -v l=$((lines_after - lines_before)) -v r="$ev_req" 'BEGIN{printf "%.1f", l/r}')"
floor_us="$(awk -v c="$floor_client_cpu" -v h="$ng_cpu" -v l="$lines_per_eval" -v u="$line_us" 'BEGIN{printf "%.2f", c + h + l*u}')"
rss_load="$rss_max"

# Every downstream answering after a delay, many callers: the worker pool's bound shows.
if [ "$delay_ms" -gt 0 ]; then
  if [ "$(ulimit -n)" -lt $((delay_conns * 3)) ]; then ulimit -n $((delay_conns * 3)) 2>/dev/null || true; fi
  for s in customer-accounts encode-value otp register-security get-service-status user-login validate-profile; do
    curl -fsS -o /dev/null -X PUT -H 'Content-Type: application/json' --data "{\"delayMs\":$delay_ms}" "$standin/_control/$s"
  done
  # marrowgate's threads and executor threads, sampled while the load runs
  (while kill -0 "$mg_pid" 2>/dev/null; do
     echo "$(awk '/^Threads/ {print $2}' "/proc/$mg_pid/status") $(grep -c '^executor-thread' /proc/"$mg_pid"/task/*/comm 2>/dev/null | awk -F: '{n+=$2} END{print n+0}')"
     sleep 0.5
   done) > "$work/threads.delayed" &
  sampler_pid="$!"
  conns="$delay_conns" wrk_timeout=10 measure "marrowgate POST evaluate, downstream +${delay_ms} ms" "$mg_pid" \
    -s "$here/bench/evaluation.lua" "$eval_url"
  dl_cpu="$last_cpu"; dl_rps="$rps"; dl_p99="$p99"; dl_err="$err"
  kill "$sampler_pid" 2>/dev/null || true; wait "$sampler_pid" 2>/dev/null || true
  read -r dl_threads dl_executors < <(awk '$1 > t {t = $1} $2 > e {e = $2} END {print t+0, e+0}' "$work/threads.delayed")
  curl -fsS -o /dev/null -X DELETE "$standin/_control"
fi

ratio() { awk -v a="$1" -v b="$2" 'BEGIN{ if (b > 0) printf "%.2f", a/b; else print "n/a"}'; }
echo
echo "| figure | value | goal |"
echo "|---|---|---|"
echo "| CPU per evaluation, marrowgate / nginx static (hops) | $(ratio "$ev_cpu" "$ng_cpu") | <= 14 |"
echo "| CPU per evaluation / the design's floor | $(ratio "$ev_cpu" "$floor_us") | <= 1.3 |"
echo "| the design's floor (client + inbound hop + log lines) | ${floor_us} us = $(ratio "$floor_us" "$ng_cpu") hops | |"
echo "| floor client CPU per evaluation ($captured exchanges, $conns threads) | ${floor_client_cpu} us = $(ratio "$floor_client_cpu" "$ng_cpu") hops | |"
echo "| floor log lines: ${lines_per_eval} per evaluation x ${line_us} us (one INFO line, one thread, writer included) | $(awk -v l="$lines_per_eval" -v u="$line_us" 'BEGIN{printf "%.2f", l*u}') us = $(ratio "$(awk -v l="$lines_per_eval" -v u="$line_us" 'BEGIN{print l*u}')" "$ng_cpu") hops | |"
echo "| CPU per configuration answer, marrowgate / nginx static (hops) | $(ratio "$cf_cpu" "$ng_cpu") | <= 4 |"
echo "| nginx CPU per static request (one hop) | ${ng_cpu} us | |"
echo "| RSS idle / after load (max) / peak (VmHWM) | $((rss_idle / 1024)) / $((rss_load / 1024)) / $(( $(hwm_kb "$mg_pid") / 1024)) MB | < 30 MB |"
split="$(join -a 2 -e 0 -o 0,1.2,2.2 "$work/threads.before" "$work/threads.after" |
  awk -v hz="$tick_hz" -v r="$ev_req" '$3 > $2 {printf "%s%s %.0f", sep, $1, ($3-$2)*1e6/hz/r; sep=", "}')"
echo "| CPU us per evaluation by thread | ${split} | |"
if [ "$log_to" = file ]; then
  echo "| marrowgate stdout | a file | |"
  echo "| log lines per evaluation (stdout to a file) | ${lines_per_eval} | |"
  dropped="$(grep -c 'dropped' "$mg_out" || true)"
  echo "| log notices of dropped lines | ${dropped} | 0 |"
else
  echo "| marrowgate stdout | /dev/null (the floor counts no log lines) | |"
fi
if [ "$delay_ms" -gt 0 ]; then
  echo "| downstream +${delay_ms} ms, ${delay_conns} conns: evaluations/s, p99, errors | ${dl_rps} /s, ${dl_p99}, ${dl_err} | >= 1400 /s, 0 errors |"
  echo "| downstream +${delay_ms} ms: marrowgate threads / executor threads (max seen), CPU per evaluation | ${dl_threads} / ${dl_executors}, ${dl_cpu} us = $(ratio "$dl_cpu" "$ng_cpu") hops | |"
  echo "| RSS after the delayed load | $(( $(rss_kb "$mg_pid") / 1024)) MB | |"
fi
machine_row "$load_start"
