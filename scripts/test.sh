#!/usr/bin/env bash
# Installs what is missing, builds (Release) and runs every test suite.
# BUILD_DIR, BUILD_TYPE and CMAKE_ARGS may be set to build elsewhere or with
# other flags, CTEST_ARGS to choose tests, JOBS for the parallel jobs.
# Sanitizer builds run with the options CI uses (halt on the first report,
# the suppressions of suppressions/) unless ASAN_OPTIONS, LSAN_OPTIONS, UBSAN_OPTIONS or
# TSAN_OPTIONS are set.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup-deps.sh"
build=${BUILD_DIR:-$root/build}
jobs=${JOBS:-$(nproc)}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/suppressions/lsan.supp}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$root/suppressions/tsan.supp}
# shellcheck disable=SC2086
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-Release} ${CMAKE_ARGS:-}
cmake --build "$build" -j "$jobs"
cd "$build"
# shellcheck disable=SC2086
ctest --output-on-failure -j "$jobs" ${CTEST_ARGS:-}
