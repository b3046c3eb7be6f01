#!/usr/bin/env bash
# zk deform: a grid whose handles all move by one offset comes back translated;
# an OBJ with a quad face is read (fanned into triangles) and bent.
set -euo pipefail
zk=$1 work=$2
mkdir -p "$work"
"$zk" deform --grid 4x3 --handle 0:5,-2 --handle 11:35,18 --blend 0.5 \
  -o "$work/grid.obj" --svg "$work/grid.svg"
[ "$(grep -c '^v ' "$work/grid.obj")" -eq 12 ]
[ "$(grep -c '^f ' "$work/grid.obj")" -eq 12 ]
grep -q '<svg' "$work/grid.svg"
# Grid spacing 10: vertex k at (10 (k mod 4), 10 (k div 4)) moves by (5, -2).
awk '/^v / { k = n++; dx = $2 - (10 * (k % 4) + 5); dy = $3 - (10 * int(k / 4) - 2);
             if (dx * dx + dy * dy > 1e-4) { print "vertex " k " off by " dx "," dy; bad = 1 } }
     END { exit bad }' "$work/grid.obj"

cat > "$work/strip.obj" <<'OBJ'
# two quads and a triangle
v 0 0 7
v 1 0 7
v 2 0 7
v 0 1 7
v 1 1 7
v 2 1 7
v 3 0.5 7
f 1 2 5 4
f 2/1 3/1 6/1 5/1
f -5 -1 -2
OBJ
"$zk" deform "$work/strip.obj" --handle 0:0,0 --handle 3:0,1 --handle 6:3,3 -o "$work/strip-out.obj"
[ "$(grep -c '^f ' "$work/strip-out.obj")" -eq 5 ]
grep -q '^v 3 3 7$' <(awk '/^v / { printf "v %.0f %.0f %s\n", $2, $3, $4 }' "$work/strip-out.obj")
# A handle outside the mesh is refused with the usage status.
set +e
"$zk" deform "$work/strip.obj" --handle 0:0,0 --handle 7:1,1 -o "$work/bad.obj" 2>/dev/null
status=$?
set -e
[ "$status" -eq 2 ]
