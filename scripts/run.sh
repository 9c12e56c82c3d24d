#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole system on local defaults:
# PostgreSQL (with the demo configuration) and Redis under .local/, the
# downstream stand-in on 8090, marrowgate on 8082 and fennelport on 8080.
# Each program's console goes to .local/logs/<program>.log; Ctrl-C stops them all.
#
# To use real downstream services instead of the stand-in, set their URLs
# (QUARKUS_REST_CLIENT_<KEY>_URL, see the README) and STANDIN=0.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$here/build}"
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
  "$build/bin/downstream-standin" > "$logs/downstream-standin.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do curl -fs -o /dev/null -X DELETE http://127.0.0.1:8090/_control/requests 2>/dev/null && break; sleep 0.1; done
  echo "run: downstream stand-in is up on port 8090 (log: $logs/downstream-standin.log)"
fi

"$build/bin/marrowgate" "$@" > "$logs/marrowgate.log" 2>&1 &
pids+=($!)
wait_ready marrowgate 8082

if [ -x "$build/bin/fennelport" ]; then
  QUARKUS_REST_CLIENT_CUSTOMER_ACCOUNTS_URL="${QUARKUS_REST_CLIENT_CUSTOMER_ACCOUNTS_URL:-http://127.0.0.1:8082/customer/position/evaluate}" \
    "$build/bin/fennelport" > "$logs/fennelport.log" 2>&1 &
  pids+=($!)
  wait_ready fennelport 8080
fi

echo "run: all up; Ctrl-C stops them"
wait -n "${pids[@]}" || true
