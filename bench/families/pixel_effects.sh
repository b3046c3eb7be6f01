# Pixel sort of a 1920x1080 picture (brightness, threshold 0.3, probability 1):
# the pool against one thread per row (goal: pool at least 3x faster), whole
# rows sorted, and the pixel mask. Peers (numpy via /usr/bin/python3, same
# sizes, random pixels, one thread): a row-wise argsort by brightness for the
# whole-row sort (ours runs on the pool), and nonzero() on the brightness for
# the mask (both single-threaded).
out=$(run_gbench "$ZK_BUILD/bench/zk_bench_pixel_effects")
echo "$out"
rows_ms=$(echo "$out" | awk '/^BM_PixelSortWholeRows\/manual_time:/ {print $2}')
mask_ms=$(echo "$out" | awk '/^BM_PixelMask:/ {print $2}')
peers=$(/usr/bin/python3 - <<'PY'
import time
import numpy as np
h, w = 1080, 1920
rng = np.random.default_rng(7)
img = rng.integers(0, 256, size=(h, w, 4), dtype=np.uint8)
def best(f, n=5):
    b = 1e9
    for _ in range(n):
        t = time.perf_counter(); f(); b = min(b, time.perf_counter() - t)
    return b * 1e3
def row_sort():
    rgb = img[:, :, :3].astype(np.float32) / 255
    key = rgb.sum(axis=2) / 3
    order = np.argsort(key, axis=1)
    img[:, :, :3] = np.take_along_axis(img[:, :, :3], order[:, :, None], axis=1)
fimg = rng.random((h, w, 4), dtype=np.float32)
def mask():
    b = fimg[:, :, :3].sum(axis=2) / 3
    ys, xs = np.nonzero(b >= 0.5)
    return xs / np.float32(w - 1), ys / np.float32(h - 1)
print(f"{best(row_sort):.4g} {best(mask):.4g}")
PY
)
peer_rows=${peers% *}
peer_mask=${peers#* }
figure numpy_row_argsort "$peer_rows" ms
figure numpy_mask_nonzero "$peer_mask" ms
ratio whole_rows_vs_numpy_argsort "$(echo "scale=4; $peer_rows / $rows_ms" | bc -l)"
ratio pixelmask_vs_numpy_nonzero "$(echo "scale=4; $peer_mask / $mask_ms" | bc -l)"
