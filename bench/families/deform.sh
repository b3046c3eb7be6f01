# Deformer: registration + compilation and one solve for grids of about 100,
# 500 and 1000 vertices, and how each grows with the vertex count.
deform_out=$(run_gbench "$ZK_BUILD/bench/zk_bench_deform")
echo "$deform_out"
echo "$deform_out" | /usr/bin/python3 -c '
import re, sys
t = {}
for line in sys.stdin:
    m = re.match(r"BM_Arap(Setup|Solve)/(\d+): ([0-9.e+-]+) ms/iter", line)
    if m:
        t[(m.group(1), int(m.group(2)))] = float(m.group(3))
for kind in ("Setup", "Solve"):
    for a, b in ((100, 500), (500, 1000)):
        if (kind, a) in t and (kind, b) in t:
            print(f"arap_{kind.lower()}_growth_{a}_to_{b}: {t[(kind, b)] / t[(kind, a)]:.3g} x")
    if (kind, 500) in t:
        print(f"arap_{kind.lower()}_500: {t[(kind, 500)] / 1000:.6g} s")
'
