# zk_track per call on 1920x1080 frames with a 200x200 textured region, each
# mode, against OpenCV's findTransformECC (translation / Euclidean / affine with
# the same mask) on the same frames. Both report the time per call and the
# mean error, over the region's four corners, against the known motion.
frames="$ZK_BENCH_WORK/tracking"
mkdir -p "$frames"
"$ZK_BUILD/bench/zk_bench_tracking" --write-frames "$frames"
"$ZK_BUILD/bench/zk_bench_tracking" --benchmark_format=json --benchmark_out="$frames/ours.json" \
  --benchmark_out_format=json >/dev/null
/usr/bin/python3 - "$frames" <<'PY'
import json, math, sys, time
import cv2
import numpy as np

folder = sys.argv[1]
ours = {}
for b in json.load(open(f"{folder}/ours.json"))["benchmarks"]:
    if b["name"].startswith("BM_Track/"):
        ours[int(b["name"].split("/")[1])] = b
    else:
        print(f"{b['name'].split('/')[0]}: {b['real_time']:.4g} {b['time_unit']}/call")
lines = open(f"{folder}/track_motions.txt").read().split("\n")
width, height, bx, by, box = (int(v) for v in lines[0].split())
motions = {}
for line in lines[1:]:
    if line.strip():
        mode, dx, dy, angle, scale = line.split()
        motions[int(mode)] = (float(dx), float(dy), float(angle), float(scale))

def grey(path):
    rgb = np.fromfile(path, dtype=np.uint8).reshape(height, width, 3).astype(np.float32)
    return (rgb.sum(axis=2) / 765.0).astype(np.float32)

reference = grey(f"{folder}/track_reference.rgb")
mask = np.fromfile(f"{folder}/track_mask.gray", dtype=np.uint8).reshape(height, width)
corners = np.array([[bx, by], [bx + box - 1, by], [bx, by + box - 1], [bx + box - 1, by + box - 1]],
                   dtype=np.float64)
cx, cy = width // 2, height // 2

def true_positions(m):
    dx, dy, angle, scale = m
    a, b = scale * math.cos(angle), scale * math.sin(angle)
    u, v = corners[:, 0] - cx, corners[:, 1] - cy
    return np.stack([cx + a * u - b * v + dx, cy + b * u + a * v + dy], axis=1)

models = {0: ("translation", cv2.MOTION_TRANSLATION), 1: ("euclidean", cv2.MOTION_EUCLIDEAN),
          2: ("affine", cv2.MOTION_AFFINE), 3: ("affine", cv2.MOTION_AFFINE)}
criteria = (cv2.TERM_CRITERIA_COUNT | cv2.TERM_CRITERIA_EPS, 50, 1e-6)
for mode in range(4):
    current = grey(f"{folder}/track_mode{mode}.rgb")
    name, model = models[mode]
    best, warp = None, None
    for _ in range(3):
        w = np.eye(2, 3, dtype=np.float32)
        start = time.perf_counter()
        try:
            _, w = cv2.findTransformECC(reference, current, w, model, criteria, mask, 5)
        except cv2.error:
            w = None
        elapsed = (time.perf_counter() - start) * 1000
        best = elapsed if best is None else min(best, elapsed)
        warp = w
    if warp is None:
        error = float("nan")
    else:
        # ECC's warp maps template (reference) coordinates to input (current) ones.
        moved = corners @ warp[:, :2].T.astype(np.float64) + warp[:, 2].astype(np.float64)
        error = float(np.mean(np.hypot(*(moved - true_positions(motions[mode])).T)))
    print(f"ecc_{name}_mode{mode}: {best:.4g} ms/call")
    print(f"ecc_{name}_mode{mode}.error_px: {error:.6g}")
    mine = ours[mode]
    print(f"zk_track_mode{mode}: {mine['real_time']:.4g} ms/call")
    print(f"zk_track_mode{mode}.error_px: {mine['fig_error_px']:.6g}")
    print(f"zk_track_mode{mode}.result: {mine['fig_result']:.0f}")
    print(f"ratio track_mode{mode}_vs_ecc_{name}: {best / mine['real_time']:.4g}")
PY
