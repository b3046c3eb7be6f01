# The encoder against the ffmpeg CLI on a 10 s 1920x1080 25 fps H.264 clip
# with AAC sound, side by side and alternately in one run (RUNS rounds,
# default 5, each in its own order; medians of wall-clock seconds, each
# command a whole process, started after the files written before it are
# on the disk):
# - a one-thread host (bench/encode_bench.cpp, BM_HostTranscode) that decodes
#   the clip with the library and encodes each picture as it comes, x264
#   medium crf 23 with AAC 128 kb/s, through zk_encode_at and through
#   zk_encode_picture, against `ffmpeg -i clip -c:v libx264 -preset medium
#   -crf 23 -c:a aac -b:a 128k -ac 2` (stereo, as the host and the export
#   write the mono sound of the clip);
# - `zk export` with the same settings, against the same CLI transcode;
# - ProRes 422 HQ and DNxHR HQ exports (in MOV, AAC 128 kb/s) against the CLI
#   with the same encoders, profiles and pixel formats;
# then the encoder per call. The ratios are the CLI's time over ours (above
# 1: faster).
work=$ZK_BENCH_WORK
clip=$(bench_media "$work/encode-1080p-10s.mp4" \
  -f lavfi -i testsrc2=size=1920x1080:rate=25:duration=10 \
  -f lavfi -i sine=frequency=440:sample_rate=48000:duration=10 \
  -c:v libx264 -preset veryfast -crf 18 -pix_fmt yuv420p -c:a aac -b:a 192k -shortest)
export ZK_ENCODE_CLIP=$clip
bench=$ZK_BUILD/bench/zk_bench_encode
# name|command: each timed once a round, in this order.
commands=(
  "host_encode_at|$bench --benchmark_filter=BM_HostTranscode/encode_picture:0"
  "host_encode_picture|$bench --benchmark_filter=BM_HostTranscode/encode_picture:1"
  "cli_transcode|ffmpeg -nostdin -y -i $clip -c:v libx264 -preset medium -crf 23 -c:a aac -b:a 128k -ac 2 $work/encode-cli.mp4"
  "export|$ZK_BUILD/zk export $clip $work/encode-export.mp4 --preset medium --crf 23"
  "export_prores_hq|$ZK_BUILD/zk export $clip $work/encode-prores.mov --codec prores --profile hq"
  "cli_prores_hq|ffmpeg -nostdin -y -i $clip -c:v prores_ks -profile:v hq -pix_fmt yuv422p10le -c:a aac -b:a 128k -ac 2 $work/encode-cli-prores.mov"
  "export_dnxhr_hq|$ZK_BUILD/zk export $clip $work/encode-dnxhr.mov --codec dnxhr --profile hq"
  "cli_dnxhr_hq|ffmpeg -nostdin -y -i $clip -c:v dnxhd -profile:v dnxhr_hq -pix_fmt yuv422p -c:a aac -b:a 128k -ac 2 $work/encode-cli-dnxhr.mov"
)
times=$(mktemp)
count=${#commands[@]}
for round in $(seq "${RUNS:-5}"); do
  # Each round in its own order (the same on every run of the script), so
  # that no command always follows the same one.
  for index in $(/usr/bin/python3 -c "import random; order = list(range($count));
random.Random($round).shuffle(order); print(*order)"); do
    entry=${commands[$index]}
    name=${entry%%|*}
    # The files the last command wrote reach the disk before this one starts:
    # their write-back is not charged to whichever command comes next.
    sync
    start=$(date +%s.%N)
    # shellcheck disable=SC2086
    ${entry#*|} >/dev/null 2>&1 || { echo "command failed: ${entry#*|}" >&2; exit 1; }
    end=$(date +%s.%N)
    echo "$name $(echo "$end - $start" | bc -l)" >>"$times"
  done
done
/usr/bin/python3 - "$times" <<'PY'
import statistics, sys
runs = {}
for line in open(sys.argv[1]):
    name, seconds = line.split()
    runs.setdefault(name, []).append(float(seconds))
median = {name: statistics.median(values) for name, values in runs.items()}
for name, seconds in median.items():
    print(f"{name}_seconds: {seconds:.4g} s (median of {len(runs[name])})")
    print(f"{name}_fps: {250 / seconds:.4g} frames/s")
for ours, peer in (("host_encode_at", "cli_transcode"), ("host_encode_picture", "cli_transcode"),
                   ("export", "cli_transcode"), ("export_prores_hq", "cli_prores_hq"),
                   ("export_dnxhr_hq", "cli_dnxhr_hq")):
    print(f"ratio {ours}_vs_cli: {median[peer] / median[ours]:.4g}")
PY
rm -f "$times"
run_gbench "$bench" --benchmark_filter='BM_Encode'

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
