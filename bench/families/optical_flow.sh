# Optical flow: the library's own figures (time per pair, endpoint error and
# heap allocations per call on the default worker count and on one, the
# per-pass profile, the relaxation sweeps alone), then the side-by-side run:
# our zk_compute_of2 (called through the public C exports) and OpenCV on the
# same pair files, alternately, round after round, medians reported. The
# parameters are the tool's defaults: grey, alpha 0.012, ratio 0.75,
# minimum width 20, 7 outer / 1 inner / 30 SOR. The peer of the goal is
# VariationalRefinement driven coarse to fine over the same pyramid with 5
# fixed-point and 30 SOR iterations per level; the same driver with our
# iteration schedule (outer + k, SOR + 3k), Farneback and DIS (medium) are
# context. Default threads on both sides first (640x480, 1280x720,
# 1920x1080), then one thread on both sides with the process pinned to one
# core (640x480). ROUNDS (default 5) sets the rounds.
# BM_FlowWarmStart compares the warm start (zk_compute_of_warm) with the cold
# solve on consecutive frames of a camera move: median times and endpoint
# errors. BM_FlowCancelLatency: how soon the level callback of
# zk_compute_of_progress stops a 1920x1080 pair (mean and largest of 10).
bench_bin="$ZK_BUILD/bench/zk_bench_optical_flow"
"$bench_bin" --write-pair "$ZK_BENCH_WORK"
run_gbench "$bench_bin"
echo "machine load before the side-by-side run: $(cut -d' ' -f1-3 /proc/loadavg)"
script=$(mktemp --suffix=.py)
cat >"$script" <<'PY'
import ctypes, math, statistics, sys, time
import numpy as np
import cv2

work, library, mode = sys.argv[1], sys.argv[2], sys.argv[3]
sizes = sys.argv[4].split(",")
rounds = int(sys.argv[5])
zk = ctypes.CDLL(library)
zk.zk_compute_of2.restype = ctypes.c_void_p
zk.zk_compute_of2.argtypes = [ctypes.c_int32, ctypes.c_int32, ctypes.c_void_p, ctypes.c_void_p,
                              ctypes.c_uint8, ctypes.c_float, ctypes.c_float, ctypes.c_int32,
                              ctypes.c_int32, ctypes.c_int32, ctypes.c_int32, ctypes.c_uint8]
zk.zk_free_of.argtypes = [ctypes.c_void_p]
zk.zk_set_worker_threads.restype = ctypes.c_int32
zk.zk_set_worker_threads.argtypes = [ctypes.c_int32]
default_threads = cv2.getNumThreads()
if mode == "one":
    ours_threads, label = zk.zk_set_worker_threads(1), "1thread"
    cv2.setNumThreads(1)
else:
    ours_threads, label = zk.zk_set_worker_threads(0), "default_threads"
    cv2.setNumThreads(default_threads)
print(f"# {label}: ours on {ours_threads} worker(s), OpenCV on {cv2.getNumThreads()} thread(s)")

def read_flo(path):
    data = np.fromfile(path, dtype=np.float32)
    assert data[0] == 202021.25
    w, h = data[1:3].view(np.int32)
    return data[3:].reshape(h, w, 2)

def epe(flow, truth, margin=16):
    d = (flow - truth)[margin:-margin, margin:-margin]
    return float(np.mean(np.sqrt(d[..., 0] ** 2 + d[..., 1] ** 2)))

def variational_c2f(a, b, grow, outer, sor, ratio=0.75, min_width=20):
    # The library's pyramid: levels down to min_width, each flow scaled up
    # from the level above; level k runs outer (+ k) fixed-point and sor
    # (+ 3k) SOR iterations.
    h, w = a.shape[:2]
    levels = int(math.log(min_width / w) / math.log(ratio))
    flow = None
    vr = cv2.VariationalRefinement_create()
    for k in range(levels - 1, -1, -1):
        lw, lh = int(w * ratio ** k), int(h * ratio ** k)
        la = cv2.resize(a, (lw, lh), interpolation=cv2.INTER_AREA)
        lb = cv2.resize(b, (lw, lh), interpolation=cv2.INTER_AREA)
        if flow is None:
            flow = np.zeros((lh, lw, 2), np.float32)
        else:
            flow = cv2.resize(flow, (lw, lh), interpolation=cv2.INTER_LINEAR) / ratio
        vr.setFixedPointIterations(outer + (k if grow else 0))
        vr.setSorIterations(sor + (3 * k if grow else 0))
        flow = vr.calc(la, lb, flow)
    return flow

for size in sizes:
    w, h = map(int, size.split("x"))
    a = cv2.imread(f"{work}/pair_{size}_a.ppm")
    b = cv2.imread(f"{work}/pair_{size}_b.ppm")
    ga, gb = cv2.cvtColor(a, cv2.COLOR_BGR2GRAY), cv2.cvtColor(b, cv2.COLOR_BGR2GRAY)
    rgb_a, rgb_b = np.ascontiguousarray(a[:, :, ::-1]), np.ascontiguousarray(b[:, :, ::-1])
    truth = read_flo(f"{work}/pair_{size}_truth.flo")

    def ours():
        buffer = zk.zk_compute_of2(w, h, rgb_a.ctypes.data, rgb_b.ctypes.data, 0, 0.012, 0.75, 20,
                                   7, 1, 30, 0)
        # Column-major (u, v) pairs: x-major, then y.
        flow = np.ctypeslib.as_array(ctypes.cast(buffer, ctypes.POINTER(ctypes.c_float)),
                                     shape=(w, h, 2)).transpose(1, 0, 2).copy()
        zk.zk_free_of(buffer)
        return flow

    dis = cv2.DISOpticalFlow_create(cv2.DISOPTICAL_FLOW_PRESET_MEDIUM)
    runners = {
        "ours": ours,
        "opencv_variational_c2f": lambda: variational_c2f(ga, gb, False, 5, 30),
        "opencv_variational_c2f_our_schedule": lambda: variational_c2f(ga, gb, True, 7, 30),
        "opencv_farneback": lambda: cv2.calcOpticalFlowFarneback(ga, gb, None, 0.5, 5, 15, 3, 5,
                                                                 1.2, 0),
        "opencv_dis_medium": lambda: dis.calc(ga, gb, None),
    }
    if mode == "one" or size != "640x480":
        runners.pop("opencv_variational_c2f_our_schedule")
        runners.pop("opencv_farneback")
        runners.pop("opencv_dis_medium")
    times = {name: [] for name in runners}
    errors = {}
    for name, run in runners.items():  # one warm-up call each
        errors[name] = epe(run(), truth)
    for _ in range(rounds):  # alternately, round after round
        for name, run in runners.items():
            start = time.perf_counter()
            run()
            times[name].append(time.perf_counter() - start)
    medians = {name: statistics.median(t) * 1e3 for name, t in times.items()}
    for name in runners:
        print(f"{name}_{size}_grey_{label}: {medians[name]:.1f} ms/pair (median of {rounds}), "
              f"epe {errors[name]:.4f} px")
    for name in runners:
        if name != "ours":
            print(f"ratio ours_vs_{name}_{size}_{label}: {medians[name] / medians['ours']:.3f}")
PY
rounds=${ROUNDS:-5}
/usr/bin/python3 "$script" "$ZK_BENCH_WORK" "$ZK_BUILD/libzk.so" default \
  640x480,1280x720,1920x1080 "$rounds"
# One core for both sides (the last one).
echo "machine load before the one-thread run: $(cut -d' ' -f1-3 /proc/loadavg)"
taskset -c "$(($(nproc) - 1))" /usr/bin/python3 "$script" "$ZK_BENCH_WORK" "$ZK_BUILD/libzk.so" \
  one 640x480 "$rounds"
rm -f "$script"
