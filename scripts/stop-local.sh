#!/usr/bin/env bash
# Stops the local PostgreSQL and Redis started by run.sh (their data stays under .local/).
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
state="$here/.local"
if [ -f "$state/pg/data/PG_VERSION" ]; then
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- /usr/lib/postgresql/15/bin/pg_ctl -D "$state/pg/data" stop -m fast
  else /usr/lib/postgresql/15/bin/pg_ctl -D "$state/pg/data" stop -m fast; fi
fi
[ -f "$state/redis/redis.pid" ] && kill "$(cat "$state/redis/redis.pid")" 2>/dev/null
exit 0
