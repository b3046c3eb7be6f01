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

# The perspective mode against findTransformECC's MOTION_HOMOGRAPHY on the
# same 1920x1080 frames (a textured plane seen at an angle), the same 300x200
# region as the mask and the same starting matrix (the identity), with the
# same iteration cap (50): the library is called through its C interface
# from the same process, alternating with OpenCV, seven rounds each; medians.
/usr/bin/python3 - "$frames" "$ZK_BUILD/libzk.so" <<'PY'
import ctypes, statistics, sys, time
import cv2
import numpy as np

folder, library = sys.argv[1], sys.argv[2]
lines = open(f"{folder}/plane_truth.txt").read().split()
width, height, bx, by, bw, bh = (int(v) for v in lines[:6])
truth = np.array([float(v) for v in lines[6:15]]).reshape(3, 3)

def rgb(path):
    return np.fromfile(path, dtype=np.uint8).reshape(height, width, 3)

reference_rgb, current_rgb = rgb(f"{folder}/plane_reference.rgb"), rgb(f"{folder}/plane_current.rgb")
mask = np.fromfile(f"{folder}/plane_mask.gray", dtype=np.uint8).reshape(height, width)
# The tracker's grey image: the mean of the three bytes.
grey = lambda image: (image.astype(np.float32).sum(axis=2) / 765.0).astype(np.float32)
reference, current = grey(reference_rgb), grey(current_rgb)
mask_rgba = np.zeros((height, width, 4), dtype=np.uint8)
mask_rgba[..., 0] = mask

zk = ctypes.CDLL(library)
zk.zk_set_log_callback.argtypes = [ctypes.c_void_p, ctypes.c_int32]
zk.zk_init_tracker.restype = ctypes.c_void_p
zk.zk_init_tracker.argtypes = [ctypes.c_int32, ctypes.c_int32, ctypes.c_int32, ctypes.c_double]
zk.zk_begin_track.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
zk.zk_track_perspective.restype = ctypes.c_int32
zk.zk_track_perspective.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p,
                                    ctypes.POINTER(ctypes.c_double)]
zk.zk_track_confidence.restype = ctypes.c_float
zk.zk_track_confidence.argtypes = [ctypes.c_void_p]
zk.zk_free_tracker.argtypes = [ctypes.c_void_p]
zk.zk_set_log_callback(None, -8)
tracker = zk.zk_init_tracker(width, height, 50, 0.8)
zk.zk_begin_track(tracker, reference_rgb.ctypes.data)

corners = np.array([[bx, by], [bx + bw - 1, by], [bx + bw - 1, by + bh - 1], [bx, by + bh - 1]],
                   dtype=np.float64)

def corner_error(h):
    def apply(m):
        p = np.c_[corners, np.ones(4)] @ m.T
        return p[:, :2] / p[:, 2:]
    return float(np.mean(np.hypot(*(apply(h) - apply(truth)).T)))

def ours():
    h = (ctypes.c_double * 9)(1, 0, 0, 0, 1, 0, 0, 0, 1)
    start = time.perf_counter()
    result = zk.zk_track_perspective(tracker, current_rgb.ctypes.data, mask_rgba.ctypes.data, h)
    elapsed = (time.perf_counter() - start) * 1000
    return elapsed, result, np.array(list(h)).reshape(3, 3)

criteria = (cv2.TERM_CRITERIA_COUNT | cv2.TERM_CRITERIA_EPS, 50, 1e-6)
def ecc():
    w = np.eye(3, dtype=np.float32)
    start = time.perf_counter()
    try:
        _, w = cv2.findTransformECC(reference, current, w, cv2.MOTION_HOMOGRAPHY, criteria, mask, 5)
        result = 1
    except cv2.error:
        result = 0
    elapsed = (time.perf_counter() - start) * 1000
    return elapsed, result, w.astype(np.float64) / w[2, 2]

times = {"zk": [], "ecc": []}
for _ in range(7):
    t, zk_result, zk_h = ours()
    times["zk"].append(t)
    t, ecc_result, ecc_h = ecc()
    times["ecc"].append(t)
zk_ms, ecc_ms = statistics.median(times["zk"]), statistics.median(times["ecc"])
print(f"zk_track_perspective: {zk_ms:.4g} ms/call (median of 7)")
print(f"zk_track_perspective.error_px: {corner_error(zk_h):.6g}")
print(f"zk_track_perspective.result: {zk_result}")
print(f"zk_track_perspective.confidence: {zk.zk_track_confidence(tracker):.6f}")
print(f"ecc_homography: {ecc_ms:.4g} ms/call (median of 7, {cv2.getNumThreads()} threads)")
print(f"ecc_homography.error_px: {corner_error(ecc_h):.6g}")
print(f"ecc_homography.result: {ecc_result}")
print(f"ratio track_perspective_vs_ecc_homography: {ecc_ms / zk_ms:.4g}")
zk.zk_free_tracker(tracker)
PY
