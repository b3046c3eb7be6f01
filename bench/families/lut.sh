# Cube parsing: a 33^3 and a 65^3 table (274,625 table lines; goal under
# 100 ms). Peers on the same 65^3 file: numpy's loadtxt (in-process time) and
# FFmpeg's lut3d filter loading it (whole ffmpeg run, against a whole zk run).
out=$(run_gbench "$ZK_BUILD/bench/zk_bench_lut")
echo "$out"
cube="$ZK_BENCH_WORK/bench-65.cube"
ours_ms=$(echo "$out" | awk '/^BM_ParseCube\/65\/real_time:/ {print $2}')
peer_ms=$(/usr/bin/python3 - "$cube" <<'PY'
import sys, time
import numpy as np
best = 1e9
for _ in range(3):
    t = time.perf_counter()
    table = np.loadtxt(sys.argv[1], skiprows=2, dtype=np.float32)
    best = min(best, time.perf_counter() - t)
assert table.shape == (65 ** 3, 3)
print(f"{best * 1e3:.4g}")
PY
)
figure numpy_loadtxt_65 "$peer_ms" ms
ratio parse_65_vs_numpy_loadtxt "$(echo "scale=4; $peer_ms / $ours_ms" | bc -l)"
zk_run=$(best_seconds "$ZK_BUILD/zk" lut "$cube")
ff_run=$(best_seconds ffmpeg -hide_banner -loglevel error -f lavfi -i color=size=16x16 \
  -vf "lut3d=file=$cube" -frames:v 1 -f null -)
figure zk_lut_command_65 "$zk_run" s
figure ffmpeg_lut3d_load_65 "$ff_run" s
ratio zk_lut_command_vs_ffmpeg_lut3d "$(ratio_of "$zk_run" "$ff_run")"
