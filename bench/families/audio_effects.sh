# Audio effects I: realtime factor of every shelf, filter and equaliser over
# 60 s of 48 kHz stereo in 512-frame blocks (one core), then whole-process
# comparisons of `zk fx` with SoX's nearest equivalents on the same file.
run_gbench "$ZK_BUILD/bench/zk_bench_audio_effects" --benchmark_min_time=0.5

input=$(bench_media "$ZK_BENCH_WORK/afx-noise-60s.wav" -f lavfi \
  -i "anoisesrc=d=60:r=48000:a=0.3:c=pink" -ac 2 -c:a pcm_f32le)

# compare NAME "ZK FX ARGS" "SOX EFFECT ARGS" (a side that fails is skipped)
compare() {
  fx_vs_sox "$ZK_BUILD/zk" "$input" "$ZK_BENCH_WORK/afx-out.wav" "$@" || true
}

compare bass "lowshelf --param frequency=200 --param slope=1 --param gain=6" "bass 6 200 1s"
compare treble "highshelf --param frequency=4000 --param slope=1 --param gain=6" "treble 6 4000 1s"
compare lowpass "lowpass --param frequency=1000 --param q=0.7071" "lowpass 1000 0.7071q"
compare highpass "highpass --param frequency=1000 --param q=0.7071" "highpass 1000 0.7071q"
compare bandpass "bandpass --param frequency=1000 --param q=1" "bandpass 1000 1q"
compare bandreject "notch --param frequency=1000 --param q=1" "bandreject 1000 1q"
eq_gains=(6 5 3 0 -3 -4 -2 1 4 6)
eq_bands=(31.25 62.5 125 250 500 1000 2000 4000 8000 16000)
zk_eq="eq10" sox_eq=""
for i in "${!eq_bands[@]}"; do
  zk_eq+=" --param ${eq_bands[$i]}Hz=${eq_gains[$i]}"
  sox_eq+=" equalizer ${eq_bands[$i]} 1o ${eq_gains[$i]}"
done
compare eq10 "$zk_eq" "$sox_eq"
