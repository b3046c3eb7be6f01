#!/usr/bin/env bash
# zk flow on two generated pictures of a smooth texture, the second moved by
# (2.5, -1) pixels: the .flo file has the standard header and layout and holds
# that motion; the colour-wheel and consistency pictures have the flow's size;
# bad arguments fail.
set -euo pipefail
tool=$1 ffmpeg=$2 ffprobe=$3 work=$4
mkdir -p "$work"
texture() {  # texture NAME XEXPR YEXPR
  local X=$2 Y=$3
  "$ffmpeg" -v error -y -f lavfi -i "nullsrc=s=120x90,format=gbrp,geq=r='128+60*sin(0.31*$X+0.13*$Y)+40*sin(0.09*$X-0.27*$Y)':g='128+60*sin(0.21*$X-0.33*$Y)':b='128+50*cos(0.5*$X+0.4*$Y)'" \
    -frames:v 1 "$work/$1.png"
}
texture a X Y
texture b '(X-2.5)' '(Y+1)'
"$tool" flow "$work/a.png" "$work/b.png" -o "$work/flow.png" --flo "$work/flow.flo" \
  --consistency "$work/consistency.png" | tee "$work/flow.txt"
# The shift leaves the pictures only at their left and bottom edges: nearly
# every pixel is consistent.
grep -q "^consistency: median 0.0[0-9][0-9] px" "$work/flow.txt"
"$tool" flow "$work/a.png" "$work/b.png" -o "$work/half.png" --flo "$work/half.flo" --size 60x45 \
  --grey --min-width 10
# One thread and four give the same field.
for threads in 1 4; do
  "$tool" flow "$work/a.png" "$work/b.png" -o "$work/t$threads.png" --flo "$work/t$threads.flo" \
    --threads "$threads" >/dev/null
  cmp -s "$work/flow.flo" "$work/t$threads.flo" || { echo "--threads $threads changed the flow"; exit 1; }
done
# The same pair as two frames of a (lossless) video, taken with VIDEO@T1,T2.
"$ffmpeg" -v error -y -loop 1 -t 1 -i "$work/a.png" -loop 1 -t 1 -i "$work/b.png" \
  -filter_complex "[0][1]concat=n=2,fps=5,format=yuv444p" -c:v libx264 -qp 0 "$work/pair.mp4"
"$tool" flow "$work/pair.mp4@0.5,1.5" -o "$work/video.png" --flo "$work/video.flo" 2>/dev/null
/usr/bin/python3 - "$work" <<'PY'
import struct, sys
work = sys.argv[1]
def check(name, w0, h0, u0, v0):
    data = open(f"{work}/{name}", "rb").read()
    magic, w, h = struct.unpack("<fii", data[:12])
    assert magic == 202021.25, magic
    assert (w, h) == (w0, h0), (w, h)
    assert len(data) == 12 + 8 * w * h, len(data)
    f = struct.unpack(f"<{2 * w * h}f", data[12:])
    m = w // 8
    inner = [(x, y) for y in range(m, h - m) for x in range(m, w - m)]
    u = sum(f[2 * (y * w + x)] for x, y in inner) / len(inner)
    v = sum(f[2 * (y * w + x) + 1] for x, y in inner) / len(inner)
    assert abs(u - u0) < 0.1 and abs(v - v0) < 0.1, (name, u, v)
    print(f"{name}: {w}x{h}, mean flow ({u:.3f}, {v:.3f})")
check("flow.flo", 120, 90, 2.5, -1.0)
check("half.flo", 60, 45, 1.25, -0.5)
check("video.flo", 120, 90, 2.5, -1.0)
PY
size=$("$ffprobe" -v error -show_entries stream=width,height -of csv=p=0 "$work/half.png")
[ "$size" = "60,45" ] || { echo "picture size $size"; exit 1; }
size=$("$ffprobe" -v error -show_entries stream=width,height -of csv=p=0 "$work/consistency.png")
[ "$size" = "120,90" ] || { echo "consistency picture size $size"; exit 1; }
for bad in "--min-width 120" "--min-width 0" "--epsilon 0" "--size 12" "--threads -2"; do
  # shellcheck disable=SC2086
  if "$tool" flow "$work/a.png" "$work/b.png" -o "$work/bad.png" $bad 2>/dev/null; then
    echo "accepted $bad"; exit 1
  fi
done
for bad in "$work/a.png" "$work/pair.mp4@1" "$work/pair.mp4@0.5,x" "$work/missing.mp4@0,1"; do
  if "$tool" flow "$bad" 2>/dev/null; then echo "accepted $bad"; exit 1; fi
done
echo "zk flow ok"
