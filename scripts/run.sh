#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole system on local defaults:
# PostgreSQL (with the demo configuration) and Redis under .local/, the
# downstream stand-in on 8090, marrowgate on 8082 and fennelport on 8080.
# Each program's console goes to .local/logs/<program>.log; Ctrl-C stops them all.
#
# To use real downstream services instead of the stand-in, set their URLs
# (QUARKUS_REST_CLIENT_<KEY>_URL, see the README) and STANDIN=0. Those settings,
# and the arguments of this script, are marrowgate's: fennelport is always
# pointed at the marrowgate started here unless FENNELPORT_MARROWGATE_URL names
# another. MARROWGATE_PORT and FENNELPORT_PORT move the two services'
# ports, PGPORT_LOCAL and REDIS_PORT_LOCAL the stores' (scripts/local-services.sh).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$here/build}"
mg_port="${MARROWGATE_PORT:-8082}"
fp_port="${FENNELPORT_PORT:-8080}"
"$here/scripts/setup.sh"
targets=(marrowgate downstream-standin)
[ -f "$here/fennelport/CMakeLists.txt" ] && targets+=(fennelport)
"$here/scripts/build.sh" --target "${targets[@]}"
eval "$("$here/scripts/local-services.sh")"

logs="$here/.local/logs"
mkdir -p "$logs"
pids=()
stop_all() {
  trap - INT TERM EXIT
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  echo "run: stopped (PostgreSQL and Redis keep running; scripts/stop-local.sh stops them)"
}
trap stop_all INT TERM EXIT

wait_ready() {  # name, port
  for _ in $(seq 100); do
    if curl -fs "http://127.0.0.1:$2/actuator/health/live" >/dev/null 2>&1; then
      echo "run: $1 is up on port $2 (log: $logs/$1.log)"
      return 0
    fi
    sleep 0.1
  done
  echo "run: $1 did not start; see $logs/$1.log" >&2
  return 1
}

if [ "${STANDIN:-1}" != "0" ]; then
  # Port 8090 is the one marrowgate's packaged downstream URLs name.
  "$build/bin/downstream-standin" -Dquarkus.http.port=8090 > "$logs/downstream-standin.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do curl -fs -o /dev/null -X DELETE http://127.0.0.1:8090/_control/requests 2>/dev/null && break; sleep 0.1; done
  echo "run: downstream stand-in is up on port 8090 (log: $logs/downstream-standin.log)"
fi

# Each program's own settings go on its command line, where they outrank the
# environment all three share (QUARKUS_HTTP_PORT there would name one port for
# all, and fennelport's marrowgate URL has the key of marrowgate's accounts URL).
"$build/bin/marrowgate" -Dquarkus.http.port="$mg_port" "$@" > "$logs/marrowgate.log" 2>&1 &
pids+=($!)
wait_ready marrowgate "$mg_port"

if [ -x "$build/bin/fennelport" ]; then
  "$build/bin/fennelport" -Dquarkus.http.port="$fp_port" \
    -Dquarkus.rest-client.customer-accounts.url="${FENNELPORT_MARROWGATE_URL:-http://127.0.0.1:$mg_port/customer/position/evaluate}" \
    > "$logs/fennelport.log" 2>&1 &
  pids+=($!)
  wait_ready fennelport "$fp_port"
fi

echo "run: all up; Ctrl-C stops them"
wait -n "${pids[@]}" || true
