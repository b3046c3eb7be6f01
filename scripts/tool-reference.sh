#!/usr/bin/env bash
# tool-reference.sh ZK [--check]: the reference of every zk command in
# docs/guide.md, between the lines "<!-- zk help: begin -->" and
# "<!-- zk help: end -->", is each command's `zk COMMAND --help` as the built
# tool ZK prints it. Without --check the section is rewritten; with it, the
# script fails (showing the difference) when the guide and the tool disagree.
set -euo pipefail
zk=$1
mode=${2:-}
root=$(cd "$(dirname "$0")/.." && pwd)
guide=$root/docs/guide.md
begin='<!-- zk help: begin -->'
end='<!-- zk help: end -->'
grep -qxF "$begin" "$guide" && grep -qxF "$end" "$guide" ||
  { echo "$guide lacks the lines $begin and $end" >&2; exit 1; }

reference=$(mktemp)
updated=$(mktemp)
trap 'rm -f "$reference" "$updated"' EXIT
# The command names: the first word of each line of the list that `zk help`
# indents by two spaces.
names=$("$zk" help | awk '/^commands:/ { on = 1; next } on && /^  [a-z]/ { print $1 }')
[ -n "$names" ] || { echo "no commands listed by $zk help" >&2; exit 1; }
{
  for name in $names; do
    printf '\n### zk %s\n\n```\n' "$name"
    "$zk" "$name" --help
    printf '```\n'
  done
  printf '\n'
} >"$reference"
awk -v begin="$begin" -v end="$end" -v reference="$reference" '
  $0 == begin { print; while ((getline line < reference) > 0) print line; skip = 1; next }
  $0 == end { skip = 0 }
  !skip { print }' "$guide" >"$updated"
if [ "$mode" = "--check" ]; then
  if ! diff -u "$guide" "$updated"; then
    echo "docs/guide.md differs from what the tool prints: run scripts/tool-reference.sh $zk" >&2
    exit 1
  fi
  echo "docs/guide.md lists every command's options as zk COMMAND --help prints them"
else
  cp "$updated" "$guide"
fi
