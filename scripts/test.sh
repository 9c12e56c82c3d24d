#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the Release build and
# (unless FAULTS=0) the short fault-under-load run, then (unless SANITIZERS=0)
# the whole suite under AddressSanitizer + UndefinedBehaviorSanitizer and the
# concurrency tests under ThreadSanitizer.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${JOBS:-$(nproc)}"
"$here/scripts/setup.sh"

run_suite() {  # build dir, ctest arguments...
  local dir="$1"; shift
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 600 "$@")
}

echo "== Release"
"$here/scripts/build.sh"
run_suite "${BUILD_DIR:-$here/build}"

if [ "${FAULTS:-1}" != "0" ]; then
  # The short fault-under-load run: every downstream, store and service fault
  # answered as the error table says and recovered from. Timing rows can trip
  # on a machine busy with other work, so one failed run is tried again.
  echo "== Faults under load (short run)"
  BUILD_DIR="${BUILD_DIR:-$here/build}" FAULTS_QUICK=1 bash "$here/bench/faults.sh" ||
    BUILD_DIR="${BUILD_DIR:-$here/build}" FAULTS_QUICK=1 bash "$here/bench/faults.sh"
fi

if [ "${SANITIZERS:-1}" = "0" ]; then exit 0; fi

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
BUILD_DIR="$here/build-asan" BUILD_TYPE=Debug CMAKE_ARGS="-DENABLE_SANITIZERS=ON -DBUILD_BENCHMARKS=OFF ${CMAKE_ARGS:-}" \
  "$here/scripts/build.sh"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite "$here/build-asan"

echo "== ThreadSanitizer (server, outbound client, worker pool, pools, log sink)"
tsan_targets=(test_http test_client test_store test_repository test_log)
BUILD_DIR="$here/build-tsan" BUILD_TYPE=RelWithDebInfo CMAKE_ARGS="-DENABLE_TSAN=ON -DBUILD_BENCHMARKS=OFF ${CMAKE_ARGS:-}" \
  "$here/scripts/build.sh" --target "${tsan_targets[@]}"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  run_suite "$here/build-tsan" -L "^($(IFS='|'; echo "${tsan_targets[*]#test_}"))\$" --no-tests=error
