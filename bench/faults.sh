#!/usr/bin/env bash
# The whole system under faults and overload: wrk drives full evaluations
# (POST /customer/position/evaluate) through fennelport into marrowgate while
# each downstream service, Redis, PostgreSQL and marrowgate fail in turn; then
# more concurrent requests than the worker pools hold. Prints one table row per
# fault and exits 1 when any row fails. Loopback only; every load is bounded.
#
#   bench/faults.sh            # full run (about 8 minutes)
#   FAULTS_QUICK=1 bench/faults.sh   # short run for CI (under 3 minutes)
#
# Settings (environment): BUILD_DIR (build), FAULT_SECONDS (per fault phase),
# FAULT_CONNS (wrk connections), FAULT_TIMEOUT_MS (downstream read time-out
# given to marrowgate), OVERLOAD_CONNS, FAULTS_KEEP=1 keeps the work folder.
#
# Sourced with FAULTS_LIB=1 (bench/soak.sh does), it only defines the helpers.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$here/build}"
bin="$build/bin"
services=(customer-accounts encode-value otp register-security get-service-status user-login validate-profile)

. "$here/bench/lib.sh"
now_ms() { date +%s%3N; }
log() { printf '[%s] %s\n' "$(date +%T)" "$*" >&2; }

sys_init() {  # the work folder and the ports
  work="$(mktemp -d /tmp/faults.XXXXXX)"
  chmod 755 "$work"
  pg_port="$(free_port)"; redis_port="$(free_port)"; standin_port="$(free_port)"
  mg_port="$(free_port)"; fp_port="$(free_port)"; dead_port="$(free_port)"
  pg_password="${PG_PASSWORD:-pg-$(head -c 9 /dev/urandom | base64 | tr -dc A-Za-z0-9)}"
  redis_password="${REDIS_PASSWORD:-}"
  mg_pids=(); fp_pid=""; standin_pid=""; extra_pids=()
  trap sys_cleanup EXIT
}

sys_cleanup() {
  set +e
  for p in ${fp_pid:-} "${mg_pids[@]}" ${standin_pid:-} "${extra_pids[@]}"; do kill -TERM "$p" 2>/dev/null; done
  [ -f "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")" 2>/dev/null
  redis_stop
  pg_stop fast
  wait 2>/dev/null
  if [ "${FAULTS_KEEP:-0}" = "1" ]; then echo "work folder kept: $work" >&2; else rm -rf "$work"; fi
}

standin_start() {
  "$bin/downstream-standin" -Dquarkus.http.port="$standin_port" -Dstandin.record-limit=0 \
    -Dquarkus.log.level=WARN > "$work/standin.log" 2>&1 &
  standin_pid=$!
  for _ in $(seq 100); do curl -fs -o /dev/null -X DELETE "http://127.0.0.1:$standin_port/_control" 2>/dev/null && return 0; sleep 0.1; done
  log "stand-in did not start"; return 1
}
# script SERVICE JSON / unscript SERVICE
script() { curl -fsS -o /dev/null -X PUT -H 'Content-Type: application/json' --data "$2" "http://127.0.0.1:$standin_port/_control/$1"; }
unscript() { curl -fsS -o /dev/null -X DELETE "http://127.0.0.1:$standin_port/_control${1:+/$1}"; }

service_path() {
  case "$1" in
    customer-accounts) echo /customer/accounts ;; encode-value) echo /security/encode ;;
    otp) echo /security/otp/validate ;; register-security) echo /register-security/save ;;
    get-service-status) echo /service/status ;; user-login) echo /user/login/ ;;
    validate-profile) echo /security/profile/validate ;;
  esac
}

# mg_env [SERVICE PORT]: marrowgate's environment, optionally one service on another port.
mg_env() {
  local s key port
  echo "QUARKUS_DATASOURCE_USERNAME=marrowgate"
  echo "QUARKUS_DATASOURCE_PASSWORD=$pg_password"
  echo "QUARKUS_DATASOURCE_JDBC_URL=jdbc:postgresql://127.0.0.1:$pg_port/apiost001"
  echo "QUARKUS_REDIS_HOSTS=redis://127.0.0.1:$redis_port"
  [ -n "$redis_password" ] && echo "QUARKUS_REDIS_PASSWORD=$redis_password"
  echo "QUARKUS_REDIS_TIMEOUT=${REDIS_TIMEOUT:-1S}"
  echo "QUARKUS_DATASOURCE_JDBC_ACQUISITION_TIMEOUT=${PG_ACQUIRE_TIMEOUT:-2s}"
  echo "QUARKUS_LOG_LEVEL=${MG_LOG_LEVEL:-WARN}"
  # The maintenance window always open: the service-status call is made at any hour.
  echo "APP_ACCOUNT_CLIENT_AVAILABILITY_SCHEDULE_BEGIN=00:00:00"
  echo "APP_ACCOUNT_CLIENT_AVAILABILITY_SCHEDULE_FINISH=00:00:00"
  for s in "${services[@]}"; do
    key="$(echo "$s" | tr 'a-z-' 'A-Z_')"
    port="$standin_port"
    [ "$s" = "${1:-}" ] && port="$2"
    echo "QUARKUS_REST_CLIENT_${key}_URL=http://127.0.0.1:$port$(service_path "$s")"
    echo "QUARKUS_REST_CLIENT_${key}_READ_TIMEOUT=${FAULT_TIMEOUT_MS:-1000}"
    echo "QUARKUS_REST_CLIENT_${key}_CONNECT_TIMEOUT=${FAULT_TIMEOUT_MS:-1000}"
  done
}

wait_live() {  # port [tries of 0.1 s]
  for _ in $(seq "${2:-150}"); do
    curl -fs -o /dev/null "http://127.0.0.1:$1/actuator/health/live" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# mg_start PORT LOGFILE [SERVICE PORT]: one marrowgate; its pid is appended to mg_pids.
mg_start() {
  local port="$1" logfile="$2"; shift 2
  mkdir -p "$work/mg-$port"
  (cd "$work/mg-$port" && exec env -i PATH=/usr/bin:/bin $(mg_env "$@") QUARKUS_HTTP_PORT="$port" \
     ${MG_EXTRA_ENV:-} "$bin/marrowgate") >> "$logfile" 2>&1 &
  mg_pids+=($!)
  wait_live "$port" || { log "marrowgate did not start; see $logfile"; tail -5 "$logfile" >&2; return 1; }
}
mg_stop() {  # pid: SIGTERM, wait; the exit status in mg_rc (not in a subshell: wait needs the parent)
  local p="$1" q keep=()
  mg_rc=0
  kill -TERM "$p" 2>/dev/null || true
  wait "$p" 2>/dev/null || mg_rc=$?
  for q in "${mg_pids[@]}"; do [ "$q" != "$p" ] && keep+=("$q"); done
  mg_pids=("${keep[@]}")
}

# fp_start TARGET_PORT: fennelport in front of marrowgate (or nginx) on TARGET_PORT.
fp_start() {
  mkdir -p "$work/fp"
  (cd "$work/fp" && exec env -i PATH=/usr/bin:/bin QUARKUS_HTTP_PORT="$fp_port" \
     QUARKUS_REST_CLIENT_CUSTOMER_ACCOUNTS_URL="http://127.0.0.1:$1/customer/position/evaluate" \
     QUARKUS_LOG_LEVEL="${FP_LOG_LEVEL:-WARN}" ${FP_EXTRA_ENV:-} "$bin/fennelport") >> "$work/fp.log" 2>&1 &
  fp_pid=$!
  wait_live "$fp_port" || { log "fennelport did not start"; tail -5 "$work/fp.log" >&2; return 1; }
}

sys_up() {  # PostgreSQL, Redis, stand-in, one marrowgate, fennelport
  sys_init
  pg_setup
  redis_start
  standin_start
  mg_start "$mg_port" "$work/mg.log"
  fp_start "$mg_port"
}

# The request wrk sends: a full evaluation with its own trace id and, with
# EVAL_CUSTOMERS=N, one of N customer ids (else a fresh one each time, so the
# account cache never answers for the downstream service).
write_lua() {
  cat > "$work/eval.lua" <<'LUA'
local customers = tonumber(os.getenv("EVAL_CUSTOMERS") or "0")
local threads = {}
local counter = 0

function setup(thread)
  thread:set("tid", #threads + 1)
  table.insert(threads, thread)
end
function init(args)
  statuses = {}
  samples = {}
  math.randomseed(os.time() + tid * 7919)
end
function request()
  counter = counter + 1
  local id
  if customers > 0 then id = 100000000 + (counter * 7 + tid) % customers else id = 100000000 + math.random(0, 899999999) end
  local body = '{"customerPositionState":{"customerReference":{"customerIdType":"J","customerId":"' .. id ..
    '"}},"device":{"deviceType":"Mobile","deviceDescription":"Pixel 8","deviceIp":"127.0.0.1",' ..
    '"deviceSessionReference":"prueba"},"tokenAssignmentInstance":{"tokenIdentificationCode":"90817263"}}'
  return wrk.format("POST", "/customer/position/evaluate",
    {["Content-Type"] = "application/json", ["requestId"] = "w" .. tid .. "-" .. counter, ["appId"] = "MARROWGATE", ["customerReferenceFintechId"] = "FINTECH01"}, body)
end
function response(status, headers, body)
  local code = string.match(body or "", '"statusCode":"([^"]*)"') or "-"
  local key = status .. "/" .. code
  statuses[key] = (statuses[key] or 0) + 1
  if not samples[key] then samples[key] = string.sub(body or "", 1, 300) end
end
function done(summary, latency, requests)
  local all, sample = {}, {}
  for _, t in ipairs(threads) do
    for k, v in pairs(t:get("statuses")) do all[k] = (all[k] or 0) + v end
    for k, v in pairs(t:get("samples")) do sample[k] = sample[k] or v end
  end
  local e = summary.errors
  io.write(string.format("RESULT requests=%d socket_errors=%d max_ms=%.0f p99_ms=%.1f p50_ms=%.1f rps=%.1f\n",
    summary.requests, e.connect + e.read + e.write + e.timeout, latency.max / 1000,
    latency:percentile(99) / 1000, latency:percentile(50) / 1000, summary.requests / (summary.duration / 1e6)))
  for k, v in pairs(all) do io.write("STATUS " .. k .. " " .. v .. "\n") end
  for k, v in pairs(sample) do io.write("SAMPLE " .. k .. " " .. v .. "\n") end
end
LUA
}

# drive SECONDS CONNS OUTFILE [PORT]: wrk against fennelport (or PORT).
drive() {
  local secs="$1" conns="$2" out="$3" port="${4:-$fp_port}" threads=4
  [ "$conns" -lt "$threads" ] && threads="$conns"
  wrk -t"$threads" -c"$conns" -d"${secs}s" --timeout "${WRK_TIMEOUT:-10}s" -s "$work/eval.lua" \
    "http://127.0.0.1:$port" > "$out" 2>&1 || true
}
# result FILE KEY: a figure of a drive's RESULT line
result() { sed -n 's/^RESULT .*\b'"$2"'=\([^ ]*\).*/\1/p' "$1"; }
# statuses FILE: "200/200:123 503/503:4" (HTTP status/statusCode:count)
statuses() { awk '/^STATUS/ {printf "%s%s:%s", sep, $2, $3; sep=" "}' "$1"; }
# unexpected FILE ALLOWED...: answers whose status/statusCode is none of ALLOWED
unexpected() {
  local f="$1"; shift
  awk -v allowed="$*" 'BEGIN {n=split(allowed, a, " "); for (i=1;i<=n;i++) ok[a[i]]=1}
    /^STATUS/ {if (!($2 in ok)) bad += $3} END {print bad+0}' "$f"
}
# unexpected_samples FILE ALLOWED...: to stderr, the first body of each answer kind not in ALLOWED
unexpected_samples() {
  local f="$1"; shift
  awk -v allowed="$*" 'BEGIN {n=split(allowed, a, " "); for (i=1;i<=n;i++) ok[a[i]]=1}
    /^SAMPLE/ && !($2 in ok) {b = substr($0, length($1 " " $2 " ") + 1)
      print "    unexpected " $2 ", e.g.: " (b == "" ? "(no body)" : b)}' "$f" >&2
}

readiness() { curl -s -o /dev/null -w '%{http_code}' --max-time 5 "http://127.0.0.1:${1:-$mg_port}/actuator/health/ready" || true; }
fds() { ls "/proc/$1/fd" 2>/dev/null | wc -l; }

[ "${FAULTS_LIB:-0}" = "1" ] && return 0

# ---------------------------------------------------------------------------
quick="${FAULTS_QUICK:-0}"
if [ "$quick" = "1" ]; then secs="${FAULT_SECONDS:-2}"; else secs="${FAULT_SECONDS:-5}"; fi
conns="${FAULT_CONNS:-16}"
timeout_ms="${FAULT_TIMEOUT_MS:-1000}"
margin_ms="${FAULT_MARGIN_MS:-1000}"
export FAULT_TIMEOUT_MS="$timeout_ms"
failed=0
rows=()

sys_up
write_lua
start_all_ms="$(now_ms)"

# row NAME FILE BOUND_MS RECOVERED ALLOWED...: judges one phase, adds its table row.
row() {
  local name="$1" file="$2" bound="$3" recovered="$4"; shift 4
  local req max serr bad verdict=ok
  req="$(result "$file" requests)"; max="$(result "$file" max_ms)"; serr="$(result "$file" socket_errors)"
  req="${req:-0}"; max="${max:-0}"; serr="${serr:-0}"
  bad="$(unexpected "$file" "$@")"
  if [ "$req" -eq 0 ] || [ "$bad" -gt 0 ] || [ "$serr" -gt 0 ] || [ "${max%.*}" -gt "$bound" ] || [ "$recovered" != "yes" ]; then
    verdict=FAIL; failed=1
  fi
  rows+=("$(printf '%-52s %8s  %-34s %7s %6s  %-9s %s' "$name" "$req" "$(statuses "$file")" "$max" "$((bad + serr))" "$recovered" "$verdict")")
  log "$(printf '%s' "${rows[-1]}")"
  if [ "$verdict" = FAIL ]; then unexpected_samples "$file" "$@"; fi
}

# recover [PORT]: all answers 200 again and throughput at least half the baseline.
# The machine is shared: a slow slice is measured once more before it counts.
recover() {
  local f="$work/recover.out" rps try
  for try in 1 2; do
    drive "$((secs > 2 ? 3 : 2))" "$conns" "$f" "${1:-$fp_port}"
    rps="$(result "$f" rps)"
    if [ "$(unexpected "$f" 200/200)" -eq 0 ] && [ "$(result "$f" socket_errors)" -eq 0 ] &&
       awk -v r="${rps:-0}" -v b="$baseline_rps" 'BEGIN {exit !(r >= b / 2)}'; then echo yes; return; fi
  done
  echo "no($(statuses "$f") ${rps:-0}rps)"
}

# Baseline
drive "$secs" "$conns" "$work/base.out"
baseline_rps="$(result "$work/base.out" rps)"
row "baseline" "$work/base.out" "$margin_ms" yes 200/200
ok=200/200
down=503/503   # the "503-URL" answer

# Downstream faults: each service in each way of failing.
modes=(refused timeout 500 html malformed truncated close)
declare -A fault_script=(
  [timeout]="{\"delayMs\":$((timeout_ms + 500))}"
  [500]='{"status":500}'
  [html]='{"mode":"html"}'
  [malformed]='{"mode":"malformed","status":200}'
  [close]='{"mode":"close"}'
  [truncated]='{"mode":"truncated"}'
)
i=0
for s in "${services[@]}"; do
  for m in "${modes[@]}"; do
    # Quick mode: each way of failing once, on a different service each time.
    if [ "$quick" = "1" ]; then
      idx=0; for k in "${!services[@]}"; do [ "${services[$k]}" = "$s" ] && idx=$k; done
      mi=0; for k in "${!modes[@]}"; do [ "${modes[$k]}" = "$m" ] && mi=$k; done
      [ "$idx" -eq "$mi" ] || continue
    fi
    i=$((i + 1))
    restart=""
    case "$m" in refused) restart="$dead_port" ;; esac
    if [ -n "$restart" ]; then
      mg_stop "${mg_pids[0]}"; [ "$mg_rc" = 0 ] || { log "marrowgate exited $mg_rc on SIGTERM"; failed=1; }
      mg_start "$mg_port" "$work/mg.log" "$s" "$restart"
    else
      script "$s" "${fault_script[$m]}"
    fi
    f="$work/fault-$s-$m.out"
    drive "$secs" "$conns" "$f"
    if [ -n "$restart" ]; then
      mg_stop "${mg_pids[0]}"; [ "$mg_rc" = 0 ] || { log "marrowgate exited $mg_rc on SIGTERM"; failed=1; }
      mg_start "$mg_port" "$work/mg.log"
    else
      unscript "$s"
    fi
    rec="$(recover)"
    # The security trace is not waited for; the one-time-password client reads
    # only the status code, so a 200 with a broken body is a valid "yes".
    expect="$down"
    [ "$s" = register-security ] && expect="$ok"
    [ "$s" = otp ] && [ "$m" = malformed ] && expect="$ok"
    row "$s $m" "$f" "$((timeout_ms + margin_ms))" "$rec" $expect
  done
done

# background_fault SECONDS_BEFORE SECONDS_DOWN STOP START: breaks something
# during a drive and records readiness while it is down.
ready_log="$work/ready.log"
# outage NAME STOP_FN START_FN BOUND_MS ALLOWED...: a drive of secs+4 s; STOP_FN
# after 1 s, START_FN 2 s (quick) or 3 s later; marrowgate's readiness sampled while down.
outage() {
  local name="$1" stop_fn="$2" start_fn="$3" bound="$4"; shift 4
  local f="$work/outage-$name.out" total=$((secs + 4)) down_for=3 ready_down="" ready_up="" rec
  [ "$quick" = "1" ] && down_for=2
  drive "$total" "$conns" "$f" &
  local wrk_pid=$!
  sleep 1
  "$stop_fn"
  sleep 1
  for _ in 1 2 3; do ready_down+="$(readiness) "; sleep 0.3; done
  sleep "$((down_for - 1))"
  "$start_fn"
  wait "$wrk_pid" || true
  # Readiness back within 10 s, without a restart of the services.
  for _ in $(seq 50); do ready_up="$(readiness)"; [ "$ready_up" = 200 ] && break; sleep 0.2; done
  rec="$(recover)"
  case "$name" in
    redis*|postgres*) [ "$(echo $ready_down | tr ' ' '\n' | sort -u)" = 503 ] || rec="no(ready:${ready_down% })" ;;
  esac
  [ "$ready_up" = 200 ] || rec="no(ready:$ready_up)"
  row "$name (ready down: ${ready_down% })" "$f" "$bound" "$rec" "$@"
}

redis_kill() { redis_stop; }
redis_back() { redis_start; }
outage "redis killed+restarted" redis_kill redis_back "$((4 * 1000 + margin_ms))" "$ok"

flusher_pid=""
pg_kill() {
  # The configuration must come from the database: keep Redis empty meanwhile.
  (while :; do rcli FLUSHDB >/dev/null 2>&1; sleep 0.05; done) &
  flusher_pid=$!
  pg_stop immediate
}
pg_back() { pg_start; kill "$flusher_pid" 2>/dev/null; wait "$flusher_pid" 2>/dev/null || true; }
# While the database is down an evaluation waits at most the pool's acquisition
# time-out (2 s here) and gets the "500" answer (HTTP 500 from marrowgate, which
# fennelport answers 503); around the kill and the restart callers queue behind
# those waits, hence two margins.
outage "postgres killed+restarted" pg_kill pg_back "$((2000 + 2 * margin_ms))" "$ok" 503/500

mg_down() { mg_stop "${mg_pids[0]}"; mg_status="$mg_rc"; }
mg_back() { mg_start "$mg_port" "$work/mg.log"; }
outage "marrowgate stopped+restarted" mg_down mg_back "$margin_ms" "$ok" "$down"
[ "$mg_status" = 0 ] || { log "marrowgate exited $mg_status on SIGTERM"; failed=1; }

# SIGTERM during load: slow answers in flight on marrowgate must all be answered,
# exit status 0, then connections refused.
sigterm_phase() {
  local f="$work/sigterm.out" body n=24 answered=0 rc refused=no
  script customer-accounts "{\"delayMs\":$((timeout_ms * 6 / 10))}"
  drive "$((secs + 2))" "$conns" "$f" &
  local wrk_pid=$!
  sleep 1
  body='{"customerPositionState":{"customerReference":{"customerIdType":"J","customerId":"123456789"}},"device":{"deviceType":"Mobile","deviceDescription":"Pixel 8","deviceIp":"127.0.0.1","deviceSessionReference":"prueba"},"tokenAssignmentInstance":{"tokenIdentificationCode":"90817263"}}'
  local curls=()
  for k in $(seq "$n"); do
    curl -s -o "$work/inflight-$k.body" -w '%{http_code}' --max-time 10 -H 'Content-Type: application/json' \
      -H "requestId: inflight-$k" -H 'appId: MARROWGATE' -H 'customerReferenceFintechId: FINTECH01' \
      --data "$body" "http://127.0.0.1:$mg_port/customer/position/evaluate" > "$work/inflight-$k.code" &
    curls+=($!)
  done
  sleep 0.2
  mg_stop "${mg_pids[0]}"; rc="$mg_rc"
  wait "${curls[@]}" 2>/dev/null || true
  for k in $(seq "$n"); do
    [ "$(cat "$work/inflight-$k.code")" = 200 ] && grep -q '"traceId":"inflight-'"$k"'"' "$work/inflight-$k.body" && answered=$((answered + 1))
  done
  curl -s -o /dev/null --max-time 2 "http://127.0.0.1:$mg_port/actuator/health/live" || refused=yes
  unscript customer-accounts
  mg_start "$mg_port" "$work/mg.log"
  wait "$wrk_pid" || true
  local rec; rec="$(recover)"
  [ "$rc" = 0 ] && [ "$answered" = "$n" ] && [ "$refused" = yes ] || rec="no(exit $rc, in flight $answered/$n, refused $refused)"
  row "SIGTERM under load (exit $rc, $answered/$n in flight)" "$f" "$((timeout_ms + margin_ms))" "$rec" "$ok" "$down"
}
sigterm_phase

fault_secs=$(( ($(now_ms) - start_all_ms) / 1000 ))

# ---------------------------------------------------------------------------
# Overload: far more concurrent requests than the worker pools (max(200, 8 x cores)
# threads, 4096 queued) hold, each held 100 ms downstream.
overload_rows=()
# sample_rss PID SECONDS FILE: peak RSS (kB) and threads while a load runs
sample_peak() {
  local p="$1" until=$(( $(date +%s) + $2 )) peak=0 thr=0 r t
  while [ "$(date +%s)" -lt "$until" ]; do
    r="$(rss_kb "$p")"; t="$(awk '/Threads/ {print $2}' "/proc/$p/status" 2>/dev/null || echo 0)"
    [ "${r:-0}" -gt "$peak" ] && peak="$r"; [ "${t:-0}" -gt "$thr" ] && thr="$t"
    sleep 0.2
  done
  echo "$peak $thr"
}
overload() {  # NAME PORT CONNS PID
  local name="$1" port="$2" c="$3" p="$4" f="$work/overload-$1.out" rss0 peak rec
  rss0="$(rss_kb "$p")"
  script customer-accounts '{"delayMs":100}'
  WRK_TIMEOUT=30 drive "$((secs + 3))" "$c" "$f" "$port" &
  local wrk_pid=$!
  read -r peak threads < <(sample_peak "$p" "$((secs + 3))")
  wait "$wrk_pid" || true
  unscript customer-accounts
  sleep 1
  rec="$(recover "$port")"
  local req max p99 bad serr
  req="$(result "$f" requests)"; max="$(result "$f" max_ms)"; p99="$(result "$f" p99_ms)"; serr="$(result "$f" socket_errors)"
  bad="$(unexpected "$f" "$ok" "$down" 503/-)"
  local verdict=ok
  [ "$bad" -eq 0 ] && [ "$rec" = yes ] && [ "${max%.*}" -lt 30000 ] && [ "$peak" -lt $((rss0 + 1024 * 1024)) ] || { verdict=FAIL; failed=1; }
  overload_rows+=("$(printf '%-30s %6s %8s  %-36s %8s %8s %6s %8s %8s %5s  %-8s %s' "$name" "$c" "$req" "$(statuses "$f")" \
    "$p99" "$max" "$serr" "$((rss0 / 1024))" "$((peak / 1024))" "$threads" "$rec" "$verdict")")
  log "${overload_rows[-1]}"
  if [ "$verdict" = FAIL ]; then unexpected_samples "$f" "$ok" "$down" 503/-; fi
}
over_conns="${OVERLOAD_CONNS:-6000}"
[ "$quick" = "1" ] && over_conns="${OVERLOAD_CONNS:-5000}"
# wrk, marrowgate and fennelport each hold a descriptor per connection.
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true
if [ "$(ulimit -n)" != unlimited ] && [ "$(ulimit -n)" -lt $((over_conns + 1000)) ]; then
  over_conns=$(( $(ulimit -n) - 1000 ))
  log "open-file limit $(ulimit -n): overload with $over_conns connections (the worker queue may not fill)"
fi
overload "marrowgate direct" "$mg_port" "$over_conns" "${mg_pids[0]}"
overload "through fennelport" "$fp_port" "$over_conns" "$fp_pid"
# Past max-connections new connections wait in the listen queue, answered in turn.
mg_stop "${mg_pids[0]}"
MG_EXTRA_ENV="QUARKUS_HTTP_LIMITS_MAX_CONNECTIONS=256" mg_start "$mg_port" "$work/mg.log"
overload "marrowgate max-connections=256" "$mg_port" 2000 "${mg_pids[0]}"

# ---------------------------------------------------------------------------
printf '\nFaults under load (%s connections, %s s per phase, downstream time-out %s ms, margin %s ms; %s s)\n' \
  "$conns" "$secs" "$timeout_ms" "$margin_ms" "$fault_secs"
printf '%-52s %8s  %-34s %7s %6s  %-9s %s\n' fault requests "answers (status/statusCode:n)" "max ms" errors recovered verdict
printf '%s\n' "${rows[@]}"
printf '\nOverload (customer-accounts held 100 ms; answers status/statusCode:n; RSS MB before/peak)\n'
printf '%-30s %6s %8s  %-36s %8s %8s %6s %8s %8s %5s  %-8s %s\n' load conns requests answers "p99 ms" "max ms" sockerr "rss0" "rss max" thr recovered verdict
printf '%s\n' "${overload_rows[@]}"
if [ "$failed" = 0 ]; then echo "faults: all rows ok"; else echo "faults: FAILED rows above"; fi
exit "$failed"
