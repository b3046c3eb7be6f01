# Audio effects: the realtime factor of every effect (shelves, filters and
# equalisers; chorus, delay, phaser, both reverbs, both pitch shifters,
# amplify, distortion, panner and stereo enhance) over 60 s of 48 kHz stereo
# in 512-frame blocks (one core), then whole-process comparisons of `zk fx`
# with SoX's nearest equivalents on the same file. Beyond the filters the
# effects are not the same algorithms, so those ratios compare the cost of
# comparable jobs, not identical outputs.
run_gbench "$ZK_BUILD/bench/zk_bench_audio_effects" --benchmark_min_time=0.5

input=$(bench_media "$ZK_BENCH_WORK/afx-noise-60s.wav" -f lavfi \
  -i "anoisesrc=d=60:r=48000:a=0.3:c=pink" -ac 2 -c:a pcm_f32le)

# compare NAME "ZK FX ARGS" "SOX EFFECT ARGS" (a side that fails is skipped
# with a note on standard error)
compare() {
  local failed=0
  fx_vs_sox "$ZK_BUILD/zk" "$input" "$ZK_BENCH_WORK/afx-out.wav" "$@" || failed=$?
  case $failed in
    1) echo "skipped fx_$1: zk fx failed" >&2 ;;
    2) echo "skipped fx_$1: sox failed" >&2 ;;
  esac
}

compare bass "lowshelf --param frequency=200 --param slope=1 --param gain=6" "bass 6 200 1s"
compare treble "highshelf --param frequency=4000 --param slope=1 --param gain=6" "treble 6 4000 1s"
compare lowpass "lowpass --param cutoff=1000 --param q=0.7071" "lowpass 1000 0.7071q"
compare highpass "highpass --param cutoff=1000 --param q=0.7071" "highpass 1000 0.7071q"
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

compare chorus "chorus --param voices=1 --param delay1=40 --param rate1=0.25 --param depth1=2 \
  --param delay2=60 --param rate2=0.4 --param depth2=2.3" "chorus 0.7 0.9 40 0.4 0.25 2 -t 60 0.32 0.4 2.3 -t"
compare echo "delay --param delay1=250 --param level1=-2 --param delay2=500 --param level2=-10 \
  --param feedback=0" "echo 0.8 0.9 250 0.8 500 0.3"
compare phaser "phaser --param min=100 --param max=2000 --param lfo=0.5 --param feedback=0.5" \
  "phaser 0.89 0.85 3 0.5 0.5 -t"
compare reverb "reverb --param room=0.5 --param damping=0.5 --param wet=0.5" "reverb 50 50 100"
compare reverb_classic "reverb-classic --param room=0.5 --param damping=0.5" "reverb 50 50 100"
compare pitch "pitch --param factor=1.4983 --param oversampling=4 --param size=2" "pitch 700"
compare gain "amplify --param gain=6" "gain 6"
compare overdrive "distortion --param curve=1 --param drive=20 --param cutoff=20000" "overdrive 20"
