#!/usr/bin/env bash
# Installs what is missing, builds, starts the local PostgreSQL and Redis, and runs marrowgate.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/setup.sh"
"$here/scripts/build.sh" --target marrowgate
eval "$("$here/scripts/local-services.sh")"
exec "${BUILD_DIR:-$here/build}/bin/marrowgate" "$@"
