#!/usr/bin/env bash
# Installs what is missing, builds, and runs `zk demo OUT_DIR` (default
# demo-out/), which makes its own sample media and shows every family on it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-demo-out}
"$root/scripts/setup-deps.sh"
build=${BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target zk_tool >/dev/null
"$build/zk" demo "$out"
