#!/usr/bin/env bash
# Fails when the shared library exports a symbol of its own whose name does
# not start with zk_, or lacks a function that the public header declares.
set -euo pipefail
lib=$1
header=$2
symbols=$(nm -D --defined-only "$lib" | awk '{print $3}' | sed 's/@.*//' | grep -v '^$' || true)
foreign=$(printf '%s\n' "$symbols" | grep -v '^zk_' || true)
if [ -n "$foreign" ]; then
  echo "symbols outside zk_*:"; printf '%s\n' "$foreign" | head -n 40; exit 1
fi
# Every declaration starts "ZK_API <type> <name>(" on one line.
declared=$(grep -E '^ZK_API ' "$header" | grep -oE '\bzk_[a-z0-9_]+\(' | tr -d '(' | sort -u)
if [ -z "$declared" ]; then echo "no ZK_API declarations found in $header"; exit 1; fi
missing=0
for name in $declared; do
  grep -qx "$name" <<<"$symbols" || { echo "missing export $name"; missing=1; }
done
[ "$missing" -eq 0 ] || exit 1
undeclared=$(comm -13 <(printf '%s\n' $declared) <(printf '%s\n' "$symbols" | sort -u) || true)
if [ -n "$undeclared" ]; then
  echo "exported but not declared in $header:"; printf '%s\n' "$undeclared"; exit 1
fi
echo "$(printf '%s\n' $declared | wc -l) exports, all declared in the header and all zk_*"
