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
