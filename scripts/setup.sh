#!/usr/bin/env bash
# Installs every Debian and npm package the build, the tests and the local run need.
# Safe to run again: it only installs what is missing.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

PACKAGES=(
  build-essential cmake pkg-config git ca-certificates curl openssl python3 procps util-linux
  libboost1.81-dev libboost-json1.81-dev libboost-url1.81-dev libboost-stacktrace1.81-dev
  libssl-dev libpq-dev libhiredis-dev libyaml-cpp-dev libspdlog-dev libfmt-dev libpugixml-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  postgresql postgresql-client redis-server redis-tools
  nginx-light wrk
  clang libclang-rt-14-dev
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# The machine may carry its own Node.js with npm; Debian's is the fallback.
if ! command -v npm >/dev/null 2>&1; then missing+=(nodejs npm); fi
if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  # Debian's postinst would start system-wide servers; the project runs its own.
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' | $SUDO tee /usr/sbin/policy-rc.d >/dev/null
    $SUDO chmod +x /usr/sbin/policy-rc.d
    trap '$SUDO rm -f /usr/sbin/policy-rc.d' EXIT
  fi
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The API page's assets, pinned.
SWAGGER_UI_VERSION="5.17.14"
dest="$here/third_party/swagger-ui-dist"
if [ ! -f "$dest/.version" ] || [ "$(cat "$dest/.version")" != "$SWAGGER_UI_VERSION" ]; then
  echo "setup: fetching swagger-ui-dist@$SWAGGER_UI_VERSION"
  tmp="$(mktemp -d)"
  (cd "$tmp" && npm pack --silent "swagger-ui-dist@$SWAGGER_UI_VERSION" >/dev/null && tar xzf swagger-ui-dist-*.tgz)
  rm -rf "$dest"; mkdir -p "$dest"
  cp -r "$tmp/package/." "$dest/"
  echo "$SWAGGER_UI_VERSION" > "$dest/.version"
  rm -rf "$tmp"
fi
