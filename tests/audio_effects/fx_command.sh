#!/usr/bin/env bash
# zk fx end to end: the listing and descriptions the library gives, argument
# errors (nothing written), and effects run over a generated stereo tone whose
# result is known (an identity shelf, a low-pass that removes a high tone, an
# equaliser that changes the level), alone, in the older form and in chains.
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
[ "$(grep -cE '^[ 0-9][0-9]  [a-z]' <<<"$list")" -eq 26 ] || fail "--list does not list 26 effects"
described=$("$zk" fx --describe distortion)
for word in "effect 22" cutoff "at most half the sample rate" "1 arctangent" "4 rational"; do
  grep -q -- "$word" <<<"$described" || fail "--describe lacks $word"
done
"$zk" fx --describe 15 | grep -q "16000Hz" || fail "--describe by number"

set +e
"$zk" fx no-such-effect "$tone" "$work/x.wav" >/dev/null 2>&1; [ $? -eq 2 ] || fail "unknown effect accepted"
"$zk" fx lowpass "$tone" "$work/x.wav" --param nothing=1 >/dev/null 2>&1; [ $? -eq 2 ] || fail "unknown parameter accepted"
"$zk" fx lowpass "$tone" "$work/x.wav" --param q=abc >/dev/null 2>&1; [ $? -eq 2 ] || fail "bad number accepted"
"$zk" fx lowpass "$work/missing.wav" "$work/x.wav" >/dev/null 2>&1; [ $? -eq 1 ] || fail "missing input accepted"
"$zk" fx --describe nope >/dev/null 2>&1; [ $? -eq 2 ] || fail "unknown effect described"
# bad ARGS... MESSAGE: zk fx exits 2 with MESSAGE on standard error and writes nothing.
bad() {
  local message=${*: -1} err status
  rm -f "$work/x.wav"
  err=$("$zk" fx "$tone" "$work/x.wav" "${@:1:$#-1}" 2>&1 >/dev/null); status=$?
  [ $status -eq 2 ] || fail "exit $status for ${*:1:$#-1}"
  grep -qF -- "$message" <<<"$err" || fail "'$err' lacks '$message'"
  [ ! -e "$work/x.wav" ] || fail "wrote a file for ${*:1:$#-1}"
}
bad --effect nope "unknown effect 'nope'"
bad --effect highpass --set foo=1 "highpass has no parameter 'foo'"
bad --effect highpass --set cutoff=5 "cutoff=5 is outside its range 10..96000 Hz"
bad --effect highpass --set cutoff=nan "cutoff=nan is not a number"
bad --effect highpass --set cutoff=30000 "cutoff=30000 is above half the sample rate (24000 Hz)"
bad --effect highpass --set rate=44100 "rate is the input's sample rate"
bad --effect distortion --set curve=1.5 "curve=1.5 is not a whole number"
bad --effect bandpass-edges --set upper=400 "upper (400) must be above lower (500)"
bad --chain "" "the chain is empty"
bad --chain "highpass | | eq10" "chain element 2 is empty"
bad --chain "highpass | reverb room=2" "chain element 2 (reverb): room=2 is outside its range 0..1"
bad --chain "highpass | eq99" "chain element 2: unknown effect 'eq99'"
bad --chain "highpass" --effect eq10 "not both"
bad --effect eq10 --block 0 "--block"
"$zk" fx --help | grep -q -- "--keep-latency" || fail "--help lacks --keep-latency"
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
p=$(peak lowpass "$tone" "$work/lp.wav" --param cutoff=1000 --param order=3)
within "$p" 0.40 0.55 || fail "low-pass peak $p"
# The 10-band equaliser with every band at -120 dB is silent.
args=()
for band in 31.25 62.5 125 250 500 1000 2000 4000 8000 16000; do args+=(--param "${band}Hz=-120"); done
p=$(peak eq10 "$tone" "$work/eq.wav" "${args[@]}")
within "$p" 0 0.0001 || fail "muted equaliser peak $p"
# The newer form gives the older form's output.
"$zk" fx highshelf "$tone" "$work/old.wav" --param gain=3 >/dev/null
"$zk" fx "$tone" "$work/new.wav" --effect highshelf --set gain=3 >/dev/null
cmp -s "$work/old.wav" "$work/new.wav" || fail "--effect differs from the older form"
# A chain is its effects one after the other.
"$zk" fx "$tone" "$work/chain.wav" --chain "highpass cutoff=80 | eq10 1000Hz=6 | reverb room=0.6" \
  | grep -q "latency 0 frames" || fail "chain latency"
"$zk" fx "$tone" "$work/s1.wav" --effect highpass --set cutoff=80 >/dev/null
"$zk" fx "$work/s1.wav" "$work/s2.wav" --effect eq10 --set 1000Hz=6 >/dev/null
"$zk" fx "$work/s2.wav" "$work/s3.wav" --effect reverb --set room=0.6 >/dev/null
cmp -s "$work/chain.wav" "$work/s3.wav" || fail "chain differs from its effects in sequence"
# The pitch shifters' latency is reported and, unless kept, taken out.
out=$("$zk" fx "$tone" "$work/p.wav" --chain "pitch factor=1 | pitch-raw factor=1")
grep -q "latency 1536 frames compensated" <<<"$out" || fail "pitch latency: $out"
out=$("$zk" fx "$tone" "$work/p.wav" --effect pitch --set factor=1 --keep-latency)
grep -q "latency 1024 frames kept" <<<"$out" || fail "kept pitch latency: $out"
echo "zk fx ok"
