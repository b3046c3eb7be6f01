# Region tracking: the library's own figures (zk_track per call on 1920x1080
# frames with a 200x200 textured region, every mode, on the default worker
# count and on one, with heap allocations per call; the time per frame over
# a 100-frame clip tracked frame to frame), then the side-by-side run: our
# zk_track (called through the public C exports) and OpenCV's
# findTransformECC (translation / Euclidean / affine with the same mask) on
# the same frames, alternately, round after round, both on their default
# threads, medians reported with the mean error over the region's four
# corners against the known motion; and the same clip through both, time
# per frame. ROUNDS (default 7) sets the rounds.
frames="$ZK_BENCH_WORK/tracking"
mkdir -p "$frames"
"$ZK_BUILD/bench/zk_bench_tracking" --write-frames "$frames"
run_gbench "$ZK_BUILD/bench/zk_bench_tracking"
echo "machine load before the side-by-side run: $(cut -d' ' -f1-3 /proc/loadavg)"
/usr/bin/python3 - "$frames" "$ZK_BUILD/libzk.so" "${ROUNDS:-7}" <<'PY'
import ctypes, math, statistics, sys, time
import cv2
import numpy as np

folder, library, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
zk = ctypes.CDLL(library)
zk.zk_init_tracker.restype = ctypes.c_void_p
zk.zk_init_tracker.argtypes = [ctypes.c_int32, ctypes.c_int32, ctypes.c_int32, ctypes.c_double]
zk.zk_begin_track.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
zk.zk_track.restype = ctypes.c_int32
zk.zk_track.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int32] + \
    [ctypes.POINTER(ctypes.c_float)] * 4
zk.zk_free_tracker.argtypes = [ctypes.c_void_p]
zk.zk_set_log_callback.argtypes = [ctypes.c_void_p, ctypes.c_int32]
zk.zk_set_log_callback(None, -8)
default_threads = cv2.getNumThreads()
print(f"# ours on {zk.zk_set_worker_threads(0)} workers, OpenCV on {default_threads} threads")

lines = open(f"{folder}/track_motions.txt").read().split("\n")
width, height, bx, by, box = (int(v) for v in lines[0].split())
motions = {}
for line in lines[1:]:
    if line.strip():
        mode, dx, dy, angle, scale = line.split()
        motions[int(mode)] = (float(dx), float(dy), float(angle), float(scale))

def rgb(path):
    return np.fromfile(path, dtype=np.uint8).reshape(height, width, 3)

def grey(frame):
    return (frame.astype(np.float32).sum(axis=2) / 765.0).astype(np.float32)

reference_rgb = rgb(f"{folder}/track_reference.rgb")
reference = grey(reference_rgb)
mask = np.fromfile(f"{folder}/track_mask.gray", dtype=np.uint8).reshape(height, width)
mask_rgba = np.zeros((height, width, 4), np.uint8)
mask_rgba[:, :, 0] = mask
corners = np.array([[bx, by], [bx + box - 1, by], [bx, by + box - 1], [bx + box - 1, by + box - 1]],
                   dtype=np.float64)
cx, cy = width // 2, height // 2

def moved_corners(a, b, tx, ty):
    u, v = corners[:, 0] - cx, corners[:, 1] - cy
    return np.stack([cx + a * u - b * v + tx, cy + b * u + a * v + ty], axis=1)

def true_positions(m):
    dx, dy, angle, scale = m
    return moved_corners(scale * math.cos(angle), scale * math.sin(angle), dx, dy)

def our_positions(mode, out):
    if mode == 1:
        return moved_corners(math.cos(out[2]), math.sin(out[2]), out[0], out[1])
    if mode in (2, 3):
        return moved_corners(1 + out[2], out[3], out[0], out[1])
    return moved_corners(1, 0, out[0], out[1])

tracker = zk.zk_init_tracker(width, height, 50, 0.9)
zk.zk_begin_track(tracker, reference_rgb.ctypes.data)
def ours(frame, mode):
    out = [ctypes.c_float(0) for _ in range(4)]
    result = zk.zk_track(tracker, frame.ctypes.data, mask_rgba.ctypes.data, mode,
                         *(ctypes.byref(value) for value in out))
    return result, [value.value for value in out]

models = {0: ("translation", cv2.MOTION_TRANSLATION), 1: ("euclidean", cv2.MOTION_EUCLIDEAN),
          2: ("affine", cv2.MOTION_AFFINE), 3: ("affine", cv2.MOTION_AFFINE)}
criteria = (cv2.TERM_CRITERIA_COUNT | cv2.TERM_CRITERIA_EPS, 50, 1e-6)

def ecc(template, image, model):
    try:
        _, w = cv2.findTransformECC(template, image, np.eye(2, 3, dtype=np.float32), model,
                                    criteria, mask, 5)
        return w
    except cv2.error:
        return None

def corner_error(moved, truth):
    return float(np.mean(np.hypot(*(moved - truth).T)))

for mode in range(4):
    frame_rgb = rgb(f"{folder}/track_mode{mode}.rgb")
    current = grey(frame_rgb)
    name, model = models[mode]
    mine, theirs = [], []
    result, estimate = ours(frame_rgb, mode)
    warp = ecc(reference, current, model)
    for _ in range(rounds):  # alternately
        start = time.perf_counter()
        ours(frame_rgb, mode)
        mine.append(time.perf_counter() - start)
        start = time.perf_counter()
        ecc(reference, current, model)
        theirs.append(time.perf_counter() - start)
    truth = true_positions(motions[mode])
    our_error = corner_error(our_positions(mode, estimate), truth)
    if warp is None:
        their_error = float("nan")
    else:
        # ECC's warp maps template (reference) coordinates to input (current) ones.
        their_error = corner_error(corners @ warp[:, :2].T.astype(np.float64) + warp[:, 2], truth)
    ours_ms, theirs_ms = statistics.median(mine) * 1e3, statistics.median(theirs) * 1e3
    print(f"zk_track_mode{mode}: {ours_ms:.4g} ms/call (median of {rounds})")
    print(f"zk_track_mode{mode}.error_px: {our_error:.6g}")
    print(f"zk_track_mode{mode}.result: {result}")
    print(f"ecc_{name}_mode{mode}: {theirs_ms:.4g} ms/call (median of {rounds})")
    print(f"ecc_{name}_mode{mode}.error_px: {their_error:.6g}")
    print(f"ratio track_mode{mode}_vs_ecc_{name}: {theirs_ms / ours_ms:.4g}")
    # Context: ECC on one thread (its parallel loops help little here and
    # suffer most when the machine is busy).
    cv2.setNumThreads(1)
    single = []
    for _ in range(rounds):
        start = time.perf_counter()
        ecc(reference, current, model)
        single.append(time.perf_counter() - start)
    cv2.setNumThreads(default_threads)
    print(f"ecc_{name}_mode{mode}_1thread: {statistics.median(single) * 1e3:.4g} ms/call")

# The clip: 101 windows of the canvas, each moved by (step_x, step_y) from
# the one before, so the picture moves by minus the step; each frame is
# tracked against the one before (ours re-references, ECC takes the pair).
canvas_width, canvas_height, count, step_x, step_y = (
    int(v) for v in open(f"{folder}/track_clip.txt").read().split())
canvas = np.fromfile(f"{folder}/track_canvas.rgb", dtype=np.uint8).reshape(canvas_height,
                                                                        canvas_width, 3)
clip = [np.ascontiguousarray(canvas[step_y * i:step_y * i + height, step_x * i:step_x * i + width])
        for i in range(count + 1)]
clip_grey = [grey(f) for f in clip]
for mode in (0, 1):
    name, model = models[mode]
    start = time.perf_counter()
    error = 0
    for i in range(1, count + 1):
        zk.zk_begin_track(tracker, clip[i - 1].ctypes.data)
        _, estimate = ours(clip[i], mode)
        error += math.hypot(estimate[0] + step_x, estimate[1] + step_y)
    ours_ms = (time.perf_counter() - start) * 1e3 / count
    start = time.perf_counter()
    their_error = 0
    for i in range(1, count + 1):
        warp = ecc(clip_grey[i - 1], clip_grey[i], model)
        their_error += float("nan") if warp is None else math.hypot(warp[0, 2] + step_x,
                                                                    warp[1, 2] + step_y)
    theirs_ms = (time.perf_counter() - start) * 1e3 / count
    print(f"zk_track_clip{count}_mode{mode}: {ours_ms:.4g} ms/frame, "
          f"mean step error {error / count:.4g} px")
    print(f"ecc_{name}_clip{count}: {theirs_ms:.4g} ms/frame, "
          f"mean step error {their_error / count:.4g} px")
    print(f"ratio track_clip{count}_mode{mode}_vs_ecc_{name}: {theirs_ms / ours_ms:.4g}")
zk.zk_free_tracker(tracker)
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
