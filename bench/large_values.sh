#!/usr/bin/env bash
# Memory after large request values: full evaluations whose deviceDescription
# (or the member LARGE_FIELD names, e.g. deviceSessionReference) is LARGE_MIB
# MiB (valid: only "not blank" is checked) through fennelport into
# marrowgate, LARGE_CONCURRENT at once, LARGE_REQUESTS in all. Two rounds, each
# on services of its own: the value is one ASCII character repeated, then
# U+0085 repeated (two bytes, written as six in the console). Prints each
# service's RSS idle, its peak growth (VmHWM above idle) and its RSS
# LARGE_SETTLE seconds after the load, and exits 1 when a peak grows more than
# LARGE_PEAK_MB (ASCII) or LARGE_PEAK_NEL_MB (U+0085), when a service stays
# more than LARGE_LIMIT_MB above idle, or when an answer is not 200.
# Loopback only; throwaway PostgreSQL, Redis and stand-in on free ports
# (bench/faults.sh's helpers).
#
#   bench/large_values.sh
#   LARGE_VALUES=ascii bench/large_values.sh     # one round only (ascii or nel)
#   LARGE_LOG_LEVEL=WARN bench/large_values.sh   # both services at WARN (default: INFO, as packaged)
#
# Settings (environment): BUILD_DIR (build), LARGE_MIB (9), LARGE_REQUESTS (60),
# LARGE_CONCURRENT (20), LARGE_SETTLE (5), LARGE_LIMIT_MB (96), LARGE_PEAK_MB
# (1536), LARGE_PEAK_NEL_MB (2560), LARGE_VALUES ("ascii nel"), LARGE_FIELD
# (deviceDescription), LARGE_LOG_LEVEL.
set -euo pipefail
if [ -z "${LARGE_VALUE:-}" ]; then  # each round in a process of its own: its services' peaks are their own
  failed=0
  for kind in ${LARGE_VALUES:-ascii nel}; do LARGE_VALUE="$kind" "$0" "$@" || failed=1; done
  exit "$failed"
fi
FAULTS_LIB=1 source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/faults.sh"
mib="${LARGE_MIB:-9}"
requests="${LARGE_REQUESTS:-60}"
concurrent="${LARGE_CONCURRENT:-20}"
settle="${LARGE_SETTLE:-5}"
limit_mb="${LARGE_LIMIT_MB:-96}"
field="${LARGE_FIELD:-deviceDescription}"
case "$LARGE_VALUE" in
  ascii) char=ascii peak_limit_mb="${LARGE_PEAK_MB:-1536}" shown="ASCII" ;;
  nel) char=nel peak_limit_mb="${LARGE_PEAK_NEL_MB:-2560}" shown="U+0085" ;;
  *) echo "LARGE_VALUES: ascii or nel, not $LARGE_VALUE" >&2; exit 2 ;;
esac
export MG_LOG_LEVEL="${LARGE_LOG_LEVEL:-INFO}" FP_LOG_LEVEL="${LARGE_LOG_LEVEL:-INFO}"
# Answers of a few seconds each under this load: no downstream time-out on the way.
export FAULT_TIMEOUT_MS="${FAULT_TIMEOUT_MS:-30000}"

sys_up
mg_pid="${mg_pids[0]}"

# requests concurrent size_mib ascii|nel: posts the evaluations, prints "status count" lines.
post() {
  python3 - "$fp_port" "$1" "$2" "$3" "$4" "$field" <<'PY'
import collections, http.client, json, sys, threading
port, total, at_once, mib = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
char, field = {"ascii": "d", "nel": "\u0085"}[sys.argv[5]], sys.argv[6]
device = {"deviceType": "Mobile", "deviceDescription": "Pixel 8", "deviceIp": "127.0.0.1", "deviceSessionReference": "prueba"}
device[field] = char * (int(mib * 1024 * 1024) // len(char.encode()))
body = json.dumps({"customerPositionState": {"customerReference": {"customerIdType": "J", "customerId": "123456789"}},
                   "device": device, "tokenAssignmentInstance": {"tokenIdentificationCode": "90817263"}},
                  ensure_ascii=False, separators=(",", ":")).encode()
headers = {"Content-Type": "application/json", "requestId": "large", "appId": "MARROWGATE",
           "customerReferenceFintechId": "FIN01", "customerReferenceUser": "usuario1"}
statuses, lock, left = collections.Counter(), threading.Lock(), [total]
def caller():
    while True:
        with lock:
            if left[0] == 0: return
            left[0] -= 1
        try:
            c = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
            c.request("POST", "/customer/position/evaluate", body, headers)
            status = str(c.getresponse().status)
            c.close()
        except Exception as e:
            status = type(e).__name__
        with lock: statuses[status] += 1
threads = [threading.Thread(target=caller) for _ in range(at_once)]
for t in threads: t.start()
for t in threads: t.join()
for k, v in sorted(statuses.items()): print(k, v)
PY
}

# One small evaluation first: the configuration is read and cached, the pools are warm.
warm="$(post 1 1 0.0001 "$char")"
[ "$warm" = "200 1" ] || { echo "the warm-up evaluation answered: $warm" >&2; exit 1; }
sleep 1
mg_idle="$(rss_kb "$mg_pid")"; fp_idle="$(rss_kb "$fp_pid")"

start="$(date +%s%3N)"
answers="$(post "$requests" "$concurrent" "$mib" "$char")"
took=$(( $(date +%s%3N) - start ))
sleep "$settle"
mg_after="$(rss_kb "$mg_pid")"; fp_after="$(rss_kb "$fp_pid")"
mg_peak="$(hwm_kb "$mg_pid")"; fp_peak="$(hwm_kb "$fp_pid")"

failed=0
[ "$answers" = "200 $requests" ] || failed=1
echo
echo "$requests evaluations with a $mib MiB $field of $shown, $concurrent at once, log level $MG_LOG_LEVEL:" \
  "$(echo "$answers" | tr '\n' ' ')answers in ${took} ms"
echo
echo "| service | value | RSS idle MB | peak growth MB | limit MB | RSS ${settle} s after, above idle MB | limit MB |"
echo "|---|---|---|---|---|---|---|"
for row in "fennelport $fp_idle $fp_peak $fp_after" "marrowgate $mg_idle $mg_peak $mg_after"; do
  set -- $row
  peak=$(( ($3 - $2) / 1024 ))
  growth=$(( ($4 - $2) / 1024 ))
  [ "$peak" -le "$peak_limit_mb" ] || failed=1
  [ "$growth" -le "$limit_mb" ] || failed=1
  printf '| %s | %s | %d | %d | %d | %d | %d |\n' "$1" "$shown" $(( $2 / 1024 )) "$peak" "$peak_limit_mb" "$growth" "$limit_mb"
done
exit "$failed"
