#!/usr/bin/env bash
# Builds the libFuzzer targets (tests/fuzz_targets/*.cc) with clang, ASan and
# UBSan in build-fuzz/ and runs each for a given time, at most FUZZ_PARALLEL
# (default 4) at once.
#   scripts/fuzz.sh [seconds-per-target] [target...]     e.g. scripts/fuzz.sh 120 settings xml_reader
# Each target starts from tests/fuzz_corpus/<target>/. New inputs go to
# build-fuzz/corpus/<target>/; afterwards the kept folder is cut back to the
# seeds (seed-*), the crashing inputs (crash-*, leak-*, timeout-*, oom-*,
# written straight into it) and a small set reaching every edge found so far.
# The replay test (tests/fuzz_replay) runs all of them in the normal suite.
# Logs: build-fuzz/fuzz-<target>.log. Exit status 1 when any target failed.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${FUZZ_BUILD_DIR:-$here/build-fuzz}"
jobs="${JOBS:-$(nproc)}"
parallel="${FUZZ_PARALLEL:-4}"
seconds="${1:-60}"
[ "$#" -gt 0 ] && shift
targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
  for f in "$here"/tests/fuzz_targets/*.cc; do
    name="$(basename "$f" .cc)"
    [[ "$name" == *fennelport* && ! -d "$here/fennelport" ]] && continue  # built only with fennelport/
    targets+=("$name")
  done
fi

CC=clang CXX=clang++ cmake -S "$here" -B "$build" -DBUILD_FUZZERS=ON -DBUILD_TESTING=OFF -DBUILD_BENCHMARKS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo ${CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j "$jobs" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

run_one() {
  local t="$1" kept="$here/tests/fuzz_corpus/$1" scratch="$build/corpus/$1" log="$build/fuzz-$1.log" rc=0
  mkdir -p "$kept" "$scratch"
  "$build/bin/fuzz_$t" -max_total_time="$seconds" -max_len=4096 -timeout=30 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix="$kept/" "$scratch" "$kept" >"$log" 2>&1 || rc=$?
  # The kept folder: the hand-written seeds, every crashing input, and a small
  # set of inputs that together reach every edge reached so far.
  local fresh="$build/corpus/$t.merged" f
  rm -rf "$fresh" && mkdir -p "$fresh"
  if "$build/bin/fuzz_$t" -merge=1 -use_counters=0 -max_len=4096 -timeout=30 -rss_limit_mb=4096 \
      -artifact_prefix="$build/corpus/$t." "$fresh" "$kept" "$scratch" >>"$log" 2>&1; then
    find "$kept" -maxdepth 1 -type f ! -name 'seed-*' ! -name 'crash-*' ! -name 'leak-*' ! -name 'timeout-*' \
      ! -name 'oom-*' -delete
    for f in "$fresh"/*; do
      [ -e "$f" ] || continue
      ls "$kept"/*-"$(basename "$f")" >/dev/null 2>&1 || cp "$f" "$kept/"
    done
  fi
  local runs
  runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | head -1 | grep -o '[0-9]*$' || echo '?')"
  echo "$rc" >"$build/fuzz-$t.status"
  if [ "$rc" -eq 0 ]; then
    echo "fuzz: $t clean after ${seconds}s ($runs runs)"
  else
    echo "fuzz: $t FAILED (status $rc), see $log; input kept in $kept/"
  fi
}

for t in "${targets[@]}"; do
  rm -f "$build/fuzz-$t.status"
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
  run_one "$t" &
done
wait
failed=0
for t in "${targets[@]}"; do
  [ "$(cat "$build/fuzz-$t.status" 2>/dev/null || echo 1)" = 0 ] || failed=1
done
exit "$failed"
