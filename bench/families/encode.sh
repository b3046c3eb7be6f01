# The encoder against the ffmpeg CLI on a 10 s 1920x1080 25 fps H.264 clip
# with AAC sound, side by side and alternately in one run (RUNS rounds,
# default 5, each in its own order; medians of wall-clock seconds, each
# command a whole process, started after the files written before it are
# on the disk):
# - a one-thread host (bench/encode_bench.cpp, BM_HostTranscode) that decodes
#   the clip with the library and encodes each picture as it comes, x264
#   medium crf 23 with AAC 128 kb/s, through zk_encode_at and through
#   zk_encode_picture, against `ffmpeg -i clip -c:v libx264 -preset medium
#   -crf 23 -c:a aac -b:a 128k`;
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
  "cli_transcode|ffmpeg -nostdin -y -i $clip -c:v libx264 -preset medium -crf 23 -c:a aac -b:a 128k $work/encode-cli.mp4"
  "export|$ZK_BUILD/zk export $clip $work/encode-export.mp4 --preset medium --crf 23"
  "export_prores_hq|$ZK_BUILD/zk export $clip $work/encode-prores.mov --codec prores --profile hq"
  "cli_prores_hq|ffmpeg -nostdin -y -i $clip -c:v prores_ks -profile:v hq -pix_fmt yuv422p10le -c:a aac -b:a 128k $work/encode-cli-prores.mov"
  "export_dnxhr_hq|$ZK_BUILD/zk export $clip $work/encode-dnxhr.mov --codec dnxhr --profile hq"
  "cli_dnxhr_hq|ffmpeg -nostdin -y -i $clip -c:v dnxhd -profile:v dnxhr_hq -pix_fmt yuv422p -c:a aac -b:a 128k $work/encode-cli-dnxhr.mov"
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
