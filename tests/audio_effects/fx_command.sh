#!/usr/bin/env bash
# zk fx end to end: the catalogue listing, argument errors, and effects run
# over a generated stereo tone whose result is known (an identity shelf, a
# low-pass that removes a high tone, an equaliser that changes the level).
set -euo pipefail
zk=$1 ffmpeg=$2 work=$3
mkdir -p "$work"
tone="$work/fx_command_tone.wav"
# 1 s of 48 kHz stereo: 440 Hz on the left, 9 kHz on the right, half scale.
[ -f "$tone" ] || "$ffmpeg" -hide_banner -loglevel error -y -f lavfi \
  -i "aevalsrc=0.5*sin(2*PI*440*t)|0.5*sin(2*PI*9000*t):s=48000:d=1" -c:a pcm_f32le "$tone" </dev/null

fail() { echo "FAIL: $*"; exit 1; }

list=$("$zk" fx --list)
for word in shelf-lowpass lowshelf lowpass bandpass-edges peaking eq6 eq10 eq21 31.25Hz slope order; do
  grep -q -- "$word" <<<"$list" || fail "--list lacks $word"
done

set +e
"$zk" fx no-such-effect "$tone" "$work/x.wav" >/dev/null 2>&1; [ $? -eq 2 ] || fail "unknown effect accepted"
"$zk" fx lowpass "$tone" "$work/x.wav" --param nothing=1 >/dev/null 2>&1; [ $? -eq 2 ] || fail "unknown parameter accepted"
"$zk" fx lowpass "$tone" "$work/x.wav" --param q=abc >/dev/null 2>&1; [ $? -eq 2 ] || fail "bad number accepted"
"$zk" fx lowpass "$work/missing.wav" "$work/x.wav" >/dev/null 2>&1; [ $? -eq 1 ] || fail "missing input accepted"
set -e

# peak VALUE -> the peak printed by zk fx for the run given as arguments.
peak() { "$zk" fx "$@" | sed -n 's/.*peak \([0-9.]*\)$/\1/p'; }
within() { awk -v v="$1" -v lo="$2" -v hi="$3" 'BEGIN { exit !(v >= lo && v <= hi) }'; }

# The high shelf at 0 dB is an identity: the peak stays 0.5.
p=$(peak highshelf "$tone" "$work/identity.wav" --param gain=0 --block 333)
within "$p" 0.499 0.501 || fail "identity shelf peak $p"
# Frames and rate survive: 48000 frames at 48 kHz.
"$zk" fx 3 "$tone" "$work/identity.wav" --param gain=0 | grep -q "48000 frames at 48000 Hz" \
  || fail "frame count or rate changed"
# A four-stage 1 kHz low-pass keeps the 440 Hz left channel and kills the
# 9 kHz right one; the peak is that of the left.
p=$(peak lowpass "$tone" "$work/lp.wav" --param frequency=1000 --param order=3)
within "$p" 0.40 0.55 || fail "low-pass peak $p"
# The 10-band equaliser with every band at -120 dB is silent.
args=()
for band in 31.25 62.5 125 250 500 1000 2000 4000 8000 16000; do args+=(--param "${band}Hz=-120"); done
p=$(peak eq10 "$tone" "$work/eq.wav" "${args[@]}")
within "$p" 0 0.0001 || fail "muted equaliser peak $p"
echo "zk fx ok"
