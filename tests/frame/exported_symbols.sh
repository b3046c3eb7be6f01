#!/usr/bin/env bash
# Fails when the shared library exports a symbol of its own whose name does
# not start with zk_, or lacks the frame's entry points.
set -euo pipefail
lib=$1
symbols=$(nm -D --defined-only "$lib" | awk '{print $3}' | sed 's/@.*//' | grep -v '^$' || true)
foreign=$(printf '%s\n' "$symbols" | grep -v '^zk_' || true)
if [ -n "$foreign" ]; then
  echo "symbols outside zk_*:"; printf '%s\n' "$foreign" | head -n 40; exit 1
fi
for name in zk_set_log_callback zk_file_init zk_file_write zk_file_read zk_file_free \
            zk_af_close zk_free_tracker zk_free_cube zk_bpath_free; do
  printf '%s\n' "$symbols" | grep -qx "$name" || { echo "missing export $name"; exit 1; }
done
echo "$(printf '%s\n' "$symbols" | wc -l) exports, all zk_*"
