# Optical flow: time per 640x480 and 1280x720 pair with the tool's defaults
# (alpha 0.012, ratio 0.75, minimum width 20, 7 outer / 1 inner / 30 SOR,
# epsilon 0.001) and the mean endpoint error against the known motion; the
# per-pass profile; and OpenCV on the same pair files: VariationalRefinement
# driven coarse to fine with the same ratio, minimum width and iteration
# schedule, Farneback and DIS (medium), each on one thread and on OpenCV's
# default threads. The library's solver runs on one thread. BM_FlowWarmStart
# compares the warm start (zk_compute_of_warm) with the cold solve on
# consecutive frames of a camera move: median times and endpoint errors.
bench_bin="$ZK_BUILD/bench/zk_bench_optical_flow"
"$bench_bin" --write-pair "$ZK_BENCH_WORK"
ours=$(mktemp)
run_gbench "$bench_bin" | tee "$ours"
/usr/bin/python3 - "$ZK_BENCH_WORK" "$ours" <<'PY'
import sys, time, math
import numpy as np
import cv2

work, ours_file = sys.argv[1], sys.argv[2]
ours = {}
for line in open(ours_file):
    name, _, rest = line.partition(": ")
    ours[name] = rest.split()[0]

def read_flo(path):
    data = np.fromfile(path, dtype=np.float32)
    assert data[0] == 202021.25
    w, h = data[1:3].view(np.int32)
    return data[3:].reshape(h, w, 2)

def epe(flow, truth, margin=16):
    d = (flow - truth)[margin:-margin, margin:-margin]
    return float(np.mean(np.sqrt(d[..., 0] ** 2 + d[..., 1] ** 2)))

def best_time(fn, runs=3):
    best, result = None, None
    for _ in range(runs):
        t = time.perf_counter()
        result = fn()
        t = time.perf_counter() - t
        best = t if best is None or t < best else best
    return best, result

def variational_c2f(a, b, ratio=0.75, min_width=20, outer=7, sor=30):
    # The same pyramid schedule as the library: levels down to min_width,
    # level k refined with outer + k fixed-point and sor + 3k SOR iterations.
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
        vr.setFixedPointIterations(outer + k)
        vr.setSorIterations(sor + 3 * k)
        flow = vr.calc(la, lb, flow)
    return flow

for size in ("640x480", "1280x720"):
    a = cv2.imread(f"{work}/pair_{size}_a.ppm")
    b = cv2.imread(f"{work}/pair_{size}_b.ppm")
    ga, gb = cv2.cvtColor(a, cv2.COLOR_BGR2GRAY), cv2.cvtColor(b, cv2.COLOR_BGR2GRAY)
    truth = read_flo(f"{work}/pair_{size}_truth.flo")
    dis = cv2.DISOpticalFlow_create(cv2.DISOPTICAL_FLOW_PRESET_MEDIUM)
    peers = {
        "variational_c2f": lambda: variational_c2f(ga, gb),
        "farneback": lambda: cv2.calcOpticalFlowFarneback(ga, gb, None, 0.5, 5, 15, 3, 5, 1.2, 0),
        "dis_medium": lambda: dis.calc(ga, gb, None),
    }
    w, h = map(int, size.split("x"))
    our_ms = float(ours[f"BM_FlowPair/w:{w}/h:{h}/colour:1/iterations:2/real_time"])
    our_epe = float(ours[f"BM_FlowPair/w:{w}/h:{h}/colour:1/iterations:2/real_time.epe_px"])
    print(f"ours_{size}_colour: {our_ms:.1f} ms/pair, epe {our_epe:.3f} px (1 thread)")
    default_threads = cv2.getNumThreads()
    for name, fn in peers.items():
        for threads, label in ((1, "1thread"), (default_threads, f"{default_threads}threads")):
            cv2.setNumThreads(threads)
            seconds, flow = best_time(fn, runs=2 if name == "variational_c2f" else 3)
            print(f"opencv_{name}_{size}_{label}: {seconds * 1e3:.1f} ms/pair, epe {epe(flow, truth):.3f} px")
            if threads == 1:
                print(f"ratio ours_vs_opencv_{name}_{size}_1thread: {seconds * 1e3 / our_ms:.3f}")
        cv2.setNumThreads(default_threads)
PY
rm -f "$ours"
