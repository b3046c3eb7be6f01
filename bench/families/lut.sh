# Colour tables.
#
# Parsing: a 33^3 and a 65^3 table (274,625 table lines; goal under 100 ms).
# Peers on the same 65^3 file: numpy's loadtxt (in-process time) and FFmpeg's
# lut3d filter loading it (whole ffmpeg run, against a whole zk run).
#
# Applying: a graded 33^3 and 65^3 table applied to one 1920x1080 RGBA frame
# (testsrc2, raw), trilinear and tetrahedral, at the default thread count and
# on one thread (pinned with taskset to one CPU, $LUT_BENCH_CPU, default 2),
# in $LUT_BENCH_ROUNDS rounds (default 5) that run ours and the peers one
# after the other on the same files; the figures are the medians over the
# rounds, in milliseconds per frame.
# - ours: zk_bench_lut's BM_ApplyCube, zk_apply_cube in place (the frame is
#   restored between iterations outside the timing);
# - FFmpeg: the ffmpeg CLI's lut3d filter (interp=trilinear|tetrahedral) on
#   the raw frame looped N times (-stream_loop, -f rawvideo -pix_fmt rgba,
#   default filter threads, or -filter_threads 1), timed with -benchmark:
#   (rtime of the lut3d run - rtime of the same run with the null filter) / N,
#   so process start, reading and the null muxer cancel out;
# - OpenColorIO 2.1: zk_ocio_lut_peer (bench/ocio_lut_peer.cpp), FileTransform
#   on the same .cube with the matching interpolation, its CPU processor
#   applied in place to the 8-bit frame (median of 15 calls; OCIO's CPU
#   processor runs on the calling thread).
# Goals: ours >= 2x the faster peer at the default thread count, >= 1x on one
# thread. The outputs of the three are compared once (largest difference per
# channel, in code values).
out=$(run_gbench "$ZK_BUILD/bench/zk_bench_lut" --benchmark_filter='Parse|Load')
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

frame=$(bench_media "$ZK_BENCH_WORK/frame-1080p.rgba" -f lavfi -i testsrc2=size=1920x1080 \
  -frames:v 1 -f rawvideo -pix_fmt rgba)
"$ZK_BUILD/bench/zk_bench_lut" --write-tables
peer="$ZK_BUILD/bench/zk_ocio_lut_peer"
[ -x "$peer" ] || peer=""
echo "machine load before: $(uptime)"
/usr/bin/python3 - "$ZK_BUILD/bench/zk_bench_lut" "$ZK_BENCH_WORK" "$frame" "$peer" \
  "${LUT_BENCH_ROUNDS:-5}" "${LUT_BENCH_CPU:-2}" <<'PY'
import json, os, re, statistics, subprocess, sys, tempfile
bench, work, frame, peer, rounds, cpu = sys.argv[1:7]
rounds = int(rounds)
W, H = 1920, 1080
interps = ("trilinear", "tetrahedral")

def pinned(one):
    return ["taskset", "-c", cpu] if one else []

def ours(size, interp, one):
    name = f"BM_ApplyCube/size:{size}/tetrahedral:{interps.index(interp)}/threads:{int(one)}/real_time"
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run(pinned(one) + [bench, f"--benchmark_filter=^{re.escape(name)}$",
                                      "--benchmark_min_time=0.5", f"--benchmark_out={out.name}",
                                      "--benchmark_out_format=json"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        data = json.load(open(out.name))
    (b,) = [b for b in data["benchmarks"] if b["name"] == name]
    assert b["time_unit"] == "ms"
    return b["real_time"]

def ffmpeg_rtime(vf, frames, one):
    cmd = pinned(one) + ["ffmpeg", "-hide_banner", "-nostdin", "-benchmark",
                         "-stream_loop", str(frames - 1), "-f", "rawvideo", "-pix_fmt", "rgba",
                         "-s", f"{W}x{H}", "-i", frame]
    if one:
        cmd += ["-filter_threads", "1"]
    cmd += ["-vf", vf, "-f", "null", "-"]
    err = subprocess.run(cmd, check=True, capture_output=True, text=True).stderr
    return float(re.search(r"rtime=([0-9.]+)s", err).group(1))

def ffmpeg(size, interp, one):
    frames = 40 if one else 200
    cube = f"{work}/bench-grade-{size}.cube"
    lut = ffmpeg_rtime(f"lut3d=file={cube}:interp={interp}", frames, one)
    null = ffmpeg_rtime("null", frames, one)
    return (lut - null) / frames * 1e3

def ocio(size, interp, one):
    cube = f"{work}/bench-grade-{size}.cube"
    out = subprocess.run(pinned(one) + [peer, cube, frame, str(W), str(H), interp, "15"],
                         check=True, capture_output=True, text=True).stdout
    return float(re.search(r"median_ms: ([0-9.]+)", out).group(1))

peers = {"ffmpeg_lut3d": ffmpeg}
if peer:
    peers["ocio"] = ocio
else:
    print("OpenColorIO peer not built (no OpenColorIO found): FFmpeg only")
systems = {"zk": ours, **peers}
times = {}
for r in range(rounds):
    for size in (33, 65):
        for interp in interps:
            for one in (False, True):
                order = list(systems)
                order = order[r % len(order):] + order[:r % len(order)]  # who goes first rotates
                for system in order:
                    times.setdefault((system, size, interp, one), []).append(
                        systems[system](size, interp, one))

goals = []
for size in (33, 65):
    for interp in interps:
        for one in (False, True):
            mode = "1thread" if one else "default_threads"
            key = f"apply_{size}_{interp}_{mode}"
            med = {s: statistics.median(times[(s, size, interp, one)]) for s in systems}
            for s in systems:
                spread = times[(s, size, interp, one)]
                print(f"{key}.{s}: {med[s]:.4g} ms/frame (rounds: {', '.join(f'{t:.3g}' for t in spread)})")
            for p in peers:
                print(f"ratio {key}_vs_{p}: {med[p] / med['zk']:.4g}")
            faster = min(peers, key=lambda p: med[p])
            r = med[faster] / med["zk"]
            goal = 1.0 if one else 2.0
            print(f"ratio {key}_vs_faster_peer ({faster}): {r:.4g}")
            goals.append(f"goal {key}: {'met' if r >= goal else 'NOT met'} ({r:.3g}x the faster peer, goal {goal:g}x)")
print("\n".join(goals))

# The three on the same frame: the largest difference per channel.
with tempfile.TemporaryDirectory() as tmp:
    for size in (33, 65):
        cube = f"{work}/bench-grade-{size}.cube"
        for k, interp in enumerate(interps):
            subprocess.run([bench, "--apply", cube, frame, str(W), str(H), str(k), f"{tmp}/zk"], check=True)
            subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "rawvideo",
                            "-pix_fmt", "rgba", "-s", f"{W}x{H}", "-i", frame, "-vf",
                            f"lut3d=file={cube}:interp={interp}", "-f", "rawvideo", "-pix_fmt", "rgba",
                            f"{tmp}/ff"], check=True)
            files = {"ffmpeg_lut3d": f"{tmp}/ff"}
            if peer:
                subprocess.run([peer, cube, frame, str(W), str(H), interp, "1", f"{tmp}/ocio"],
                               check=True, stdout=subprocess.DEVNULL)
                files["ocio"] = f"{tmp}/ocio"
            ours_bytes = open(f"{tmp}/zk", "rb").read()
            for name, path in files.items():
                theirs = open(path, "rb").read()
                largest = max(abs(a - b) for i, (a, b) in enumerate(zip(ours_bytes, theirs)) if i % 4 != 3)
                print(f"apply_{size}_{interp}.largest_difference_vs_{name}: {largest} code values")
PY
echo "machine load after: $(uptime)"
