#!/usr/bin/env bash
# bench/run.sh FAMILY: builds what the family's benchmarks need, runs them and
# the side-by-side peer commands, and prints "name: value unit" per figure and
# "ratio name: value" per comparison. FAMILY is one of the names under
# bench/families/ (or a benchmark binary's family, e.g. "frame").
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
family=${1:-}
[ "$family" = decode ] && family=media  # the family's former name
if [ -z "$family" ]; then
  echo "usage: bench/run.sh FAMILY   (families: $(ls "$here/families" | sed 's/\.sh$//' | tr '\n' ' '))" >&2
  exit 2
fi
"$root/scripts/setup-deps.sh" --bench >&2
export ZK_BUILD=${ZK_BUILD:-$root/build-bench}
cmake -S "$root" -B "$ZK_BUILD" -DCMAKE_BUILD_TYPE=Release -DZK_BUILD_TESTS=OFF >/dev/null
cmake --build "$ZK_BUILD" -j "${JOBS:-$(nproc)}" >/dev/null
export ZK_ROOT=$root
export ZK_BENCH_WORK=${ZK_BENCH_WORK:-$ZK_BUILD/bench-work}
mkdir -p "$ZK_BENCH_WORK"
# shellcheck source=bench/lib.sh
source "$here/lib.sh"
if [ -f "$here/families/$family.sh" ]; then
  # shellcheck disable=SC1090
  source "$here/families/$family.sh"
elif [ -x "$ZK_BUILD/bench/zk_bench_$family" ]; then
  run_gbench "$ZK_BUILD/bench/zk_bench_$family"
else
  echo "unknown benchmark family '$family'" >&2
  exit 2
fi
