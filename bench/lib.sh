# Helpers the benchmark and fault scripts share; sourced, not run.
# nginx_pids/nginx_ticks read "$work/nginx.pid" of the sourcing script.
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }  # utime+stime of a process and all its threads
rss_kb() { awk '/VmRSS/ {print $2}' "/proc/$1/status"; }
hwm_kb() { awk '/VmHWM/ {print $2}' "/proc/$1/status"; }
tick_hz="$(getconf CLK_TCK)"
nginx_pids() { local m; m="$(cat "$work/nginx.pid")"; echo "$m"; pgrep -P "$m" || true; }
nginx_ticks() { local t=0; for p in $(nginx_pids); do t=$((t + $(cpu_ticks "$p"))); done; echo "$t"; }
