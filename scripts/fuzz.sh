#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan+UBSan) and runs each for a
# fixed budget. Fails on any crash, sanitizer report, leak or timeout; the
# offending inputs are left in BUILD/fuzz-artifacts/ (save them under
# fuzz/regressions/<target>/ once fixed, so the ctest replay keeps them).
# Environment: FUZZ_SECONDS (default 30 per target), FUZZ_JOBS (parallel
# targets, default 2), BUILD_DIR (default build-fuzz), CMAKE_ARGS (more
# configuration options, e.g. -DZK_WERROR=ON), JOBS (build jobs, default all
# cores).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-fuzz}
seconds=${FUZZ_SECONDS:-30}
jobs=${FUZZ_JOBS:-2}
"$root/scripts/setup-deps.sh"
# shellcheck disable=SC2086
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZK_FUZZ=ON \
  -DZK_SANITIZE=address,undefined,fuzzer-no-link -DZK_BUILD_TESTS=OFF -DZK_BUILD_BENCH=OFF \
  -DZK_BUILD_TOOL=OFF ${CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}" >/dev/null
seeds="$build/seeds"
"$root/fuzz/make_seeds.sh" "$seeds" >/dev/null 2>&1
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/suppressions/lsan.supp}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

run_target() {
  local fuzzer=$1 name corpus log
  name=$(basename "$fuzzer" _fuzzer)
  corpus="$build/corpus/$name"
  log="$build/fuzz-$name.log"
  mkdir -p "$corpus"
  if "$fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=25 -print_final_stats=1 \
      -artifact_prefix="$artifacts/$name-" "$corpus" "$seeds/$name" >"$log" 2>&1; then
    local runs cov
    runs=$(grep -oE 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -oE '[0-9]+$' || echo "?")
    cov=$(grep -oE 'cov: [0-9]+' "$log" | tail -n 1 | grep -oE '[0-9]+' || echo "?")
    echo "fuzz $name: ok, $runs executions, coverage $cov edges, corpus $(ls "$corpus" | wc -l) inputs"
  else
    echo "fuzz $name: FAILED"
    grep -E 'ERROR|SUMMARY|runtime error|#[0-9]+ 0x' "$log" | head -n 40
    return 1
  fi
}
export -f run_target
export build seconds seeds artifacts
ls "$build"/fuzz/*_fuzzer | xargs -P "$jobs" -I{} bash -c 'run_target {}'
