# zk export of a 10 s 1920x1080 H.264 clip with sound (preset medium, crf 23)
# against the ffmpeg CLI doing the same encode from the same clip; then the
# encoder per call. The ratio is the CLI's time over ours (above 1: faster).
clip=$(bench_media "$ZK_BENCH_WORK/encode-1080p-10s.mp4" \
  -f lavfi -i testsrc2=size=1920x1080:rate=25:duration=10 \
  -f lavfi -i sine=frequency=440:sample_rate=48000:duration=10 \
  -c:v libx264 -preset veryfast -crf 18 -pix_fmt yuv420p -c:a aac -b:a 192k -shortest)
ours=$(RUNS=${RUNS:-2} best_seconds "$ZK_BUILD/zk" export "$clip" "$ZK_BENCH_WORK/encode-ours.mp4" \
  --codec h264 --preset medium --crf 23)
peer=$(RUNS=${RUNS:-2} best_seconds ffmpeg -nostdin -y -i "$clip" -c:v libx264 -preset medium \
  -crf 23 -c:a aac "$ZK_BENCH_WORK/encode-peer.mp4")
figure export_1080p_10s_seconds "$ours" s
figure ffmpeg_cli_1080p_10s_seconds "$peer" s
figure export_fps "$(echo "scale=2; 250 / $ours" | bc -l)" frames/s
figure ffmpeg_cli_fps "$(echo "scale=2; 250 / $peer" | bc -l)" frames/s
ratio export_vs_ffmpeg_cli "$(ratio_of "$ours" "$peer")"
run_gbench "$ZK_BUILD/bench/zk_bench_encode"

# Peak resident memory of zk export of a 20-minute 320x240 clip with sound
# against the CLI's transcode of the same clip with the same settings (x264
# medium crf 23, stereo AAC as the export writes it), alternately, three
# rounds, medians: the sound is read by range as the pictures go, not loaded
# whole first. The 20 minutes are one minute encoded and copied twenty times
# over with the concat demuxer.
minute=$(bench_media "$ZK_BENCH_WORK/encode-320x240-1min.mp4" \
  -f lavfi -i testsrc2=size=320x240:rate=25:duration=60 \
  -f lavfi -i sine=frequency=440:sample_rate=48000:duration=60 \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -shortest)
twenty=$ZK_BENCH_WORK/encode-320x240-20min.mp4
if [ ! -s "$twenty" ]; then
  for _ in $(seq 20); do echo "file '$minute'"; done >"$ZK_BENCH_WORK/encode-list.txt"
  ffmpeg -hide_banner -loglevel error -nostdin -y -f concat -safe 0 \
    -i "$ZK_BENCH_WORK/encode-list.txt" -c copy "$twenty"
fi
/usr/bin/python3 - "$ZK_BUILD/zk" "$twenty" "$ZK_BENCH_WORK" <<'PY'
import os, statistics, subprocess, sys, time
zk, clip, work = sys.argv[1:4]
def run(command):
    """Seconds and peak resident kilobytes of a whole process."""
    start = time.perf_counter()
    done = subprocess.run(["/usr/bin/time", "-f", "%M", *command], stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True, check=True)
    return time.perf_counter() - start, int(done.stderr.strip().splitlines()[-1])
ours, peer = [], []
for _ in range(3):
    ours.append(run([zk, "export", clip, os.path.join(work, "encode-20min-ours.mp4"), "--preset",
                     "medium", "--crf", "23"]))
    peer.append(run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", clip, "-c:v", "libx264",
                     "-preset", "medium", "-crf", "23", "-c:a", "aac", "-ac", "2",
                     os.path.join(work, "encode-20min-peer.mp4")]))
for name, runs in (("export_20min_320x240", ours), ("ffmpeg_cli_20min_320x240", peer)):
    print(f"{name}_peak_resident: {statistics.median(m for _, m in runs) / 1024:.4g} MB")
    print(f"{name}_seconds: {statistics.median(t for t, _ in runs):.4g} s")
print("ratio export_20min_peak_resident_cli_over_ours: "
      f"{statistics.median(m for _, m in peer) / statistics.median(m for _, m in ours):.4g}")
PY
