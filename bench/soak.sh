#!/usr/bin/env bash
# Soak: full evaluations through fennelport into marrowgate at 64 connections
# for SOAK_SECONDS (600), in one-minute wrk slices; then the same with two
# marrowgate instances behind nginx (round robin, one PostgreSQL and one Redis
# shared) and fennelport in front. Checks: zero errors, RSS and open fds flat
# (last minute within 10% of the second), p99 steady (last minute at most 1.5 x
# the second, plus 2 ms); with two instances, the same answer and the same cache
# entries whichever instance serves. Loopback only. Exit 1 on any failed check.
#
#   bench/soak.sh                         # 2 x 10 minutes
#   SOAK_SECONDS=120 SOAK_SLICE=30 bench/soak.sh
set -euo pipefail
FAULTS_LIB=1 source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/faults.sh"
soak_secs="${SOAK_SECONDS:-600}"
slice="${SOAK_SLICE:-60}"
soak_conns="${SOAK_CONNS:-64}"
export EVAL_CUSTOMERS="${EVAL_CUSTOMERS:-1000}"  # a fixed set of customers: the caches are exercised
failed=0

sys_up
write_lua

# slices NAME PIDS...: the soak's wrk slices; samples RSS and fds of PIDS each slice.
soak() {
  local name="$1"; shift
  local n=$((soak_secs / slice)) k f p line
  printf '\n%s: %s s at %s connections (%s-second slices)\n' "$name" "$soak_secs" "$soak_conns" "$slice"
  printf '%5s %8s %9s %8s %8s %8s %7s  %s\n' slice requests "req/s" "p50 ms" "p99 ms" "max ms" errors "RSS MB / fds (per process)"
  : > "$work/soak-$name.tsv"
  for k in $(seq "$n"); do
    f="$work/soak-$name-$k.out"
    drive "$slice" "$soak_conns" "$f"
    local errs=$(( $(result "$f" socket_errors) + $(unexpected "$f" 200/200) ))
    line=""
    local rssfds=""
    for p in "$@"; do rssfds+="$(rss_kb "$p") $(fds "$p") "; line+="$(( $(rss_kb "$p") / 1024 ))/$(fds "$p") "; done
    printf '%s %s %s %s %s %s %s\n' "$k" "$(result "$f" requests)" "$(result "$f" rps)" "$(result "$f" p99_ms)" \
      "$errs" "$(result "$f" max_ms)" "$rssfds" >> "$work/soak-$name.tsv"
    printf '%5s %8s %9s %8s %8s %8s %7s  %s\n' "$k" "$(result "$f" requests)" "$(result "$f" rps)" "$(result "$f" p50_ms)" \
      "$(result "$f" p99_ms)" "$(result "$f" max_ms)" "$errs" "$line"
  done
  # Judged on the second and the last slice (the first one warms up).
  awk -v name="$name" '
    {row[NR] = $0; errs += $5; req += $2}
    END {
      split(row[2], a, " "); split(row[NR], z, " ")
      ok = (errs == 0)
      if (z[4] > a[4] * 1.5 + 2) { ok = 0; print name ": p99 grew from " a[4] " to " z[4] " ms" }
      for (i = 7; i <= length(a); i++) {
        lo = a[i] * 0.9; hi = a[i] * 1.1
        if (z[i] < lo || z[i] > hi) {
          # fds are few: allow two of slack
          if (!((i - 7) % 2 == 1 && z[i] - a[i] <= 2 && a[i] - z[i] <= 2)) { ok = 0; print name ": " ((i - 7) % 2 ? "fds" : "RSS") " of process " int((i - 7) / 2) + 1 " from " a[i] " to " z[i] }
        }
      }
      printf "%s: %d requests, %d errors, %s\n", name, req, errs, ok ? "steady" : "NOT steady"
      exit !ok
    }' "$work/soak-$name.tsv" || failed=1
}

soak "one-marrowgate" "${mg_pids[0]}" "$fp_pid"

# Two marrowgate instances behind nginx, fennelport in front.
mg2_port="$(free_port)"; nginx_port="$(free_port)"
mg_start "$mg2_port" "$work/mg2.log"
cat > "$work/nginx.conf" <<NGINX
worker_processes 2;
pid $work/nginx.pid;
error_log $work/nginx.err warn;
events { worker_connections 4096; }
http {
  access_log off;
  upstream marrowgate {
    server 127.0.0.1:$mg_port;
    server 127.0.0.1:$mg2_port;
    keepalive 64;
  }
  server {
    listen 127.0.0.1:$nginx_port;
    location / {
      proxy_pass http://marrowgate;
      proxy_http_version 1.1;
      proxy_set_header Connection "";
    }
  }
}
NGINX
nginx -c "$work/nginx.conf" -p "$work"
kill -TERM "$fp_pid"; wait "$fp_pid" 2>/dev/null || true
fp_start "$nginx_port"

# The same answer and the same cache entries whichever instance serves.
eval_body() {
  echo '{"customerPositionState":{"customerReference":{"customerIdType":"J","customerId":"'"$1"'"}},"device":{"deviceType":"Mobile","deviceDescription":"Pixel 8","deviceIp":"127.0.0.1","deviceSessionReference":"prueba"},"tokenAssignmentInstance":{"tokenIdentificationCode":"90817263"}}'
}
evaluate_on() {  # port customer trace
  curl -s --max-time 10 -H 'Content-Type: application/json' -H "requestId: $3" -H 'appId: MARROWGATE' \
    -H 'customerReferenceFintechId: FINTECH01' --data "$(eval_body "$2")" "http://127.0.0.1:$1/customer/position/evaluate" |
    sed 's/"traceId":"[^"]*"/"traceId":"-"/'
}
# Redis content with generated ids and expiry left out: key pattern, type, value.
cache_dump() {
  rcli --scan | sort | while read -r key; do
    local t; t="$(rcli type "$key")"
    case "$t" in
      string) printf '%s string %s\n' "$key" "$(rcli get "$key")" ;;
      hash) printf '%s hash %s\n' "$key" "$(rcli hgetall "$key" | paste -sd' ')" ;;
      set) printf '%s set %s\n' "$key" "$(rcli smembers "$key" | sort | paste -sd' ')" ;;
      *) printf '%s %s\n' "$key" "$t" ;;
    esac
  done
}
same=yes
for customer in 123456789 100000007 100000042; do
  rcli flushdb >/dev/null
  a="$(evaluate_on "$mg_port" "$customer" same-a)"; sleep 0.3; ca="$(cache_dump)"
  rcli flushdb >/dev/null
  b="$(evaluate_on "$mg2_port" "$customer" same-b)"; sleep 0.3; cb="$(cache_dump)"
  c="$(evaluate_on "$fp_port" "$customer" same-c)"
  [ "$a" = "$b" ] && [ "$a" = "$c" ] || { same=no; echo "answers differ for $customer:"; echo "$a"; echo "$b"; echo "$c"; }
  # Generated ids (random 64-bit numbers) differ by nature: compared as <id>.
  na="$(echo "$ca" | sed -E 's/[0-9]{12,}/<id>/g')"; nb="$(echo "$cb" | sed -E 's/[0-9]{12,}/<id>/g')"
  [ "$na" = "$nb" ] || { same=no; echo "cache entries differ for $customer:"; diff <(echo "$na") <(echo "$nb") | head -20 || true; }
  [ -n "$ca" ] || { same=no; echo "no cache entries for $customer"; }
done
echo "two instances give the same answers and cache entries: $same"
[ "$same" = yes ] || failed=1
echo "cache entries of one evaluation:"; echo "$ca" | cut -c1-200


soak "two-marrowgates-nginx" "${mg_pids[0]}" "${mg_pids[1]}" "$fp_pid"
# Round robin: both instances served.
for p in "${mg_pids[@]}"; do echo "marrowgate $p: $(awk '/Threads/ {print $2}' /proc/$p/status) threads, $(( $(rss_kb "$p") / 1024 )) MB"; done

if [ "$failed" = 0 ]; then echo "soak: ok"; else echo "soak: FAILED"; fi
exit "$failed"
