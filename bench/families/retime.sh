# Retiming. Quality: held-out frames of two 50 fps clips (a pan with a box
# moving across it, a zoom with a rotation) made again from their neighbours
# by the library's interpolation and, side by side on the same frames, by
# FFmpeg's minterpolate (mi_mode=mci, mc_mode=aobmc, me_mode=bidir, vsbmc=1)
# and its framerate filter's blend; mean PSNR per clip (zk_bench_retime
# --quality). Profile: where the time of one 1920x1080 pair goes (flow each
# way at half size, cold and warm; the interpolation). Speed: `zk retime
# --factor 2` on a 1920x1080 25 fps clip of the pan (flow at half size)
# against `ffmpeg -vf minterpolate=fps=50:...` on the same clip, run
# alternately RUNS times (default 3), both writing H.264 with x264 veryfast
# crf 18 and no sound; output frames per second, medians.
bench_bin="$ZK_BUILD/bench/zk_bench_retime"
zk="$ZK_BUILD/zk"
echo "machine load: $(uptime)"
"$bench_bin" --quality
run_gbench "$bench_bin"

graph=$("$bench_bin" --graph pan 1920 1080)
clip=$(bench_media "$ZK_BENCH_WORK/retime_pan_1080p25.mp4" -f lavfi -i "$graph,fps=25" \
  -frames:v 25 -c:v libx264 -preset veryfast -crf 12 -pix_fmt yuv420p)
ours_out="$ZK_BENCH_WORK/retime_zk.mp4" peer_out="$ZK_BENCH_WORK/retime_minterpolate.mp4"
frames_of() { ffprobe -v error -select_streams v -show_entries stream=nb_frames -of csv=p=0 "$1"; }
seconds_of() {  # seconds_of COMMAND...: wall-clock seconds of one run
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || { echo "command failed: $*" >&2; return 1; }
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
ours=() peer=()
for _ in $(seq "${RUNS:-3}"); do
  ours+=("$(seconds_of "$zk" retime "$clip" "$ours_out" --factor 2 --flow-scale 0.5 --no-audio \
    --preset veryfast --crf 18)")
  peer+=("$(seconds_of ffmpeg -hide_banner -loglevel error -nostdin -y -i "$clip" -vf \
    "minterpolate=fps=50:mi_mode=mci:mc_mode=aobmc:me_mode=bidir:vsbmc=1" -an -c:v libx264 \
    -preset veryfast -crf 18 "$peer_out")")
done
ours_frames=$(frames_of "$ours_out") peer_frames=$(frames_of "$peer_out")
ours_s=$(median "${ours[@]}") peer_s=$(median "${peer[@]}")
echo "commands: $zk retime CLIP OUT --factor 2 --flow-scale 0.5 --no-audio --preset veryfast --crf 18"
echo "          ffmpeg -i CLIP -vf minterpolate=fps=50:mi_mode=mci:mc_mode=aobmc:me_mode=bidir:vsbmc=1 -an -c:v libx264 -preset veryfast -crf 18 OUT"
echo "runs: zk ${ours[*]} s; minterpolate ${peer[*]} s"
ours_fps=$(echo "$ours_frames / $ours_s" | bc -l) peer_fps=$(echo "$peer_frames / $peer_s" | bc -l)
figure retime_1080p_factor2.zk "$(printf %.3f "$ours_fps")" "output frames/s ($ours_frames frames, median $(printf %.2f "$ours_s") s)"
figure retime_1080p_factor2.minterpolate "$(printf %.3f "$peer_fps")" "output frames/s ($peer_frames frames, median $(printf %.2f "$peer_s") s)"
ratio retime_1080p_factor2 "$(printf %.3f "$(echo "$ours_fps / $peer_fps" | bc -l)")"
echo "machine load after: $(uptime)"
