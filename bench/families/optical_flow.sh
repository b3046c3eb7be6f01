# Optical flow: the library's own figures (time per pair, endpoint error and
# heap allocations per call on the default worker count and on one, the
# per-pass profile, the relaxation sweeps alone), then the side-by-side run:
# zk_compute_flow's presets (called through the public C exports on the
# packed RGB frames) and Debian's OpenCV on the grey frames of the same pair
# files, alternately, round after round, medians reported, each preset
# against its peer: ZK_FLOW_QUALITY against VariationalRefinement driven
# coarse to fine (pyramid ratio 0.75 down to 20 pixels wide, 5 fixed-point
# and 30 SOR iterations per level), ZK_FLOW_FAST against DIS medium and
# ZK_FLOW_ULTRAFAST against DIS ultrafast; ZK_FLOW_EXACT and DIS fast are
# context (640x480, default threads). Pairs: the smooth motion at 640x480,
# 1280x720 and 1920x1080, the moving square and the 20 px motion at 640x480;
# default threads on both sides first, then one thread on both sides with
# the process pinned to one core; then each preset alone on the smooth
# pairs, its time per pyramid level. ROUNDS (default 5) sets the rounds.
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
pairs = [p.split(":") for p in sys.argv[4].split(",")]  # SCENE:WxH
rounds = int(sys.argv[5])
zk = ctypes.CDLL(library)
zk.zk_compute_flow.restype = ctypes.c_void_p
zk.zk_compute_flow.argtypes = [ctypes.c_int32, ctypes.c_int32, ctypes.c_int32, ctypes.c_int32,
                               ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int32, ctypes.c_void_p]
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
margins = {}
with open(f"{work}/pairs.txt") as listing:
    for line in listing:
        scene, size, margin = line.split()
        margins[(scene, size)] = int(margin)

def read_flo(path):
    data = np.fromfile(path, dtype=np.float32)
    assert data[0] == 202021.25
    w, h = data[1:3].view(np.int32)
    return data[3:].reshape(h, w, 2)

def epe(flow, truth, margin):
    d = (flow - truth)[margin:-margin, margin:-margin]
    return float(np.mean(np.sqrt(d[..., 0] ** 2 + d[..., 1] ** 2)))

def variational_c2f(a, b, outer, sor, ratio=0.75, min_width=20):
    # Levels down to min_width, each flow scaled up from the level above;
    # every level runs outer fixed-point and sor SOR iterations.
    h, w = a.shape[:2]
    levels = int(math.log(min_width / w) / math.log(ratio))
    flow = None
    vr = cv2.VariationalRefinement_create()
    vr.setFixedPointIterations(outer)
    vr.setSorIterations(sor)
    for k in range(levels - 1, -1, -1):
        lw, lh = int(w * ratio ** k), int(h * ratio ** k)
        la = cv2.resize(a, (lw, lh), interpolation=cv2.INTER_AREA)
        lb = cv2.resize(b, (lw, lh), interpolation=cv2.INTER_AREA)
        if flow is None:
            flow = np.zeros((lh, lw, 2), np.float32)
        else:
            flow = cv2.resize(flow, (lw, lh), interpolation=cv2.INTER_LINEAR) / ratio
        flow = vr.calc(la, lb, flow)
    return flow

# Each preset and the peer it is measured against.
matches = [("quality", 1, "opencv_variational_c2f"), ("fast", 2, "opencv_dis_medium"),
           ("ultrafast", 3, "opencv_dis_ultrafast")]
for scene, size in pairs:
    w, h = map(int, size.split("x"))
    name = f"{work}/pair_{scene}_{size}"
    a, b = cv2.imread(f"{name}_a.ppm"), cv2.imread(f"{name}_b.ppm")
    ga, gb = cv2.cvtColor(a, cv2.COLOR_BGR2GRAY), cv2.cvtColor(b, cv2.COLOR_BGR2GRAY)
    rgb_a, rgb_b = np.ascontiguousarray(a[:, :, ::-1]), np.ascontiguousarray(b[:, :, ::-1])
    truth = read_flo(f"{name}_truth.flo")

    def preset(code):
        def run():
            buffer = zk.zk_compute_flow(w, h, w, h, rgb_a.ctypes.data, rgb_b.ctypes.data, code,
                                        None)
            # Column-major (u, v) pairs: x-major, then y.
            flow = np.ctypeslib.as_array(ctypes.cast(buffer, ctypes.POINTER(ctypes.c_float)),
                                         shape=(w, h, 2)).transpose(1, 0, 2).copy()
            zk.zk_free_of(buffer)
            return flow
        return run

    def dis(kind):
        solver = cv2.DISOpticalFlow_create(kind)
        return lambda: solver.calc(ga, gb, None)

    runners = {
        "zk_quality": preset(1),
        "opencv_variational_c2f": lambda: variational_c2f(ga, gb, 5, 30),
        "zk_fast": preset(2),
        "opencv_dis_medium": dis(cv2.DISOPTICAL_FLOW_PRESET_MEDIUM),
        "zk_ultrafast": preset(3),
        "opencv_dis_ultrafast": dis(cv2.DISOPTICAL_FLOW_PRESET_ULTRAFAST),
    }
    if mode != "one" and scene == "smooth" and size == "640x480":
        runners["zk_exact"] = preset(0)
        runners["opencv_dis_fast"] = dis(cv2.DISOPTICAL_FLOW_PRESET_FAST)
    times = {name: [] for name in runners}
    errors = {}
    for name, run in runners.items():  # one warm-up call each
        errors[name] = epe(run(), truth, margins[(scene, size)])
    for _ in range(rounds):  # alternately, round after round
        for name, run in runners.items():
            start = time.perf_counter()
            run()
            times[name].append(time.perf_counter() - start)
    medians = {name: statistics.median(t) * 1e3 for name, t in times.items()}
    for name in runners:
        print(f"{name}_{scene}_{size}_{label}: {medians[name]:.2f} ms/pair (median of {rounds}), "
              f"epe {errors[name]:.4f} px")
    for ours, _, peer in matches:
        print(f"ratio zk_{ours}_vs_{peer}_{scene}_{size}_{label}: "
              f"{medians[peer] / medians['zk_' + ours]:.3f} speed, epe {errors['zk_' + ours]:.4f}"
              f" vs {errors[peer]:.4f} px ({'at or below' if errors['zk_' + ours] <= errors[peer] else 'above'})")

# The profile: each preset on the smooth pairs called alone, back to back
# (not alternating with OpenCV), with the time of each pyramid level from
# zk_compute_flow_progress's callback (setup: the grey pictures and the
# pyramid, before the first level).
level_callback = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p, ctypes.c_int32, ctypes.c_int32,
                                  ctypes.c_int32, ctypes.c_int32)
zk.zk_compute_flow_progress.restype = ctypes.c_void_p
zk.zk_compute_flow_progress.argtypes = zk.zk_compute_flow.argtypes + [level_callback,
                                                                      ctypes.c_void_p]
stamps = []

@level_callback
def on_level(user, level, count, width, height):
    stamps.append((time.perf_counter(), f"level {level} ({width}x{height})"))
    return 0

for scene, size in pairs:
    if scene != "smooth":
        continue
    w, h = map(int, size.split("x"))
    name = f"{work}/pair_{scene}_{size}"
    rgb_a = np.ascontiguousarray(cv2.imread(f"{name}_a.ppm")[:, :, ::-1])
    rgb_b = np.ascontiguousarray(cv2.imread(f"{name}_b.ppm")[:, :, ::-1])
    for preset_name, code, _ in matches:
        totals, parts = [], {}
        for r in range(rounds + 1):
            stamps.clear()
            start = time.perf_counter()
            zk.zk_free_of(zk.zk_compute_flow_progress(w, h, w, h, rgb_a.ctypes.data,
                                                      rgb_b.ctypes.data, code, None, on_level,
                                                      None))
            end = time.perf_counter()
            if r == 0:
                continue  # the warm-up call
            totals.append(end - start)
            marks = [(start, "setup")] + stamps + [(end, "")]
            for (at, part), (after, _) in zip(marks, marks[1:]):
                parts.setdefault(part, []).append(after - at)
        print(f"profile zk_{preset_name}_{size}_{label} alone: "
              f"{statistics.median(totals) * 1e3:.2f} ms; " +
              ", ".join(f"{part} {statistics.median(t) * 1e3:.2f}" for part, t in parts.items()))
PY
rounds=${ROUNDS:-5}
pairs=smooth:640x480,square:640x480,large:640x480,smooth:1280x720,smooth:1920x1080
/usr/bin/python3 "$script" "$ZK_BENCH_WORK" "$ZK_BUILD/libzk.so" default "$pairs" "$rounds"
# One core for both sides (the last one).
echo "machine load before the one-thread run: $(cut -d' ' -f1-3 /proc/loadavg)"
taskset -c "$(($(nproc) - 1))" /usr/bin/python3 "$script" "$ZK_BENCH_WORK" "$ZK_BUILD/libzk.so" \
  one "$pairs" "$rounds"
rm -f "$script"
