#!/usr/bin/env bash
# zk retime end to end on small clips made here: slow motion keeps the frame
# rate and stretches the sound with its pitch kept; --fps keeps the duration;
# --no-audio writes no sound stream; a span is retimed alone; bad arguments
# and clips with fewer than two frames fail with a message, never a crash.
set -euo pipefail
tool=$1 ffmpeg=$2 ffprobe=$3 work=$4
mkdir -p "$work"
"$ffmpeg" -v error -y -f lavfi -i "testsrc2=size=160x96:rate=25:duration=1" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=1" -c:v libx264 -preset ultrafast \
  -c:a aac -shortest "$work/in.mp4"
"$ffmpeg" -v error -y -f lavfi -i "testsrc2=size=160x96:rate=25" -frames:v 1 -c:v libx264 \
  "$work/one.mp4"

probe() {  # probe FILE TYPE FIELD
  "$ffprobe" -v error -select_streams "$2" -show_entries "stream=$3" -of csv=p=0 "$1"
}
near() {  # near VALUE EXPECTED TOLERANCE
  /usr/bin/python3 -c "import sys; v, e, t = map(float, sys.argv[1:]); sys.exit(abs(v - e) > t)" \
    "$1" "$2" "$3" || { echo "$1 is not within $3 of $2"; exit 1; }
}

"$tool" retime "$work/in.mp4" "$work/slow.mp4" --factor 2 --preset ultrafast | tee "$work/slow.txt"
grep -q "50 frames at 25.000 fps from 25 source frames, flow 80x48 (1/2)" "$work/slow.txt"
[ "$(probe "$work/slow.mp4" v codec_name)" = h264 ]
[ "$(probe "$work/slow.mp4" v nb_frames)" = 50 ]
[ "$(probe "$work/slow.mp4" v r_frame_rate)" = 25/1 ]
[ "$(probe "$work/slow.mp4" a codec_name)" = aac ]
near "$(probe "$work/slow.mp4" a duration)" 2.0 0.1
# The tone, twice as long, is still 440 Hz.
"$ffmpeg" -v error -y -i "$work/slow.mp4" -vn -ac 1 -ar 48000 -f f32le "$work/slow.raw"
/usr/bin/python3 - "$work/slow.raw" <<'PY'
import sys
import numpy as np
x = np.fromfile(sys.argv[1], dtype=np.float32)
x = x[len(x) // 4: 3 * len(x) // 4]
spectrum = np.abs(np.fft.rfft(x * np.hanning(len(x))))
peak = np.argmax(spectrum) * 48000 / len(x)
print(f"stretched tone at {peak:.1f} Hz")
assert abs(peak - 440) < 3, peak
PY

"$tool" retime "$work/in.mp4" "$work/fps.mp4" --fps 50 --no-audio --flow-scale 1 --preset ultrafast \
  --threads 2
[ "$(probe "$work/fps.mp4" v nb_frames)" = 50 ]
[ "$(probe "$work/fps.mp4" v r_frame_rate)" = 50/1 ]
[ -z "$(probe "$work/fps.mp4" a codec_name)" ] || { echo "--no-audio wrote sound"; exit 1; }

"$tool" retime "$work/in.mp4" "$work/span.mp4" --factor 3 --start 0.4 --duration 0.4 \
  --flow-scale 0.25 --preset ultrafast | tee "$work/span.txt"
grep -q "30 frames at 25.000 fps from 10 source frames, flow 40x24 (1/4)" "$work/span.txt"
[ "$(probe "$work/span.mp4" v nb_frames)" = 30 ]
near "$(probe "$work/span.mp4" a duration)" 1.2 0.1

# Failures: exit 2 with the option named for usage errors, 1 for clips that
# cannot be retimed; never a signal.
expect() {  # expect STATUS TEXT ARGS...
  local want=$1 text=$2 status=0
  shift 2
  "$tool" retime "$@" >"$work/out.txt" 2>"$work/err.txt" || status=$?
  if [ "$status" != "$want" ] || ! grep -q -- "$text" "$work/err.txt"; then
    echo "zk retime $*: status $status, wanted $want and '$text':"; cat "$work/err.txt"; exit 1
  fi
}
in=$work/in.mp4 out=$work/bad.mp4
expect 2 "--factor must be above 0" "$in" "$out" --factor 0
expect 2 "--factor must be above 0" "$in" "$out" --factor -2
expect 2 "--factor must be above 0 and at most 100" "$in" "$out" --factor 1e9
expect 2 "--factor needs a number" "$in" "$out" --factor nan
expect 2 "--fps must be above 0" "$in" "$out" --fps 0
expect 2 "--flow-scale must be above 0 and at most 1" "$in" "$out" --factor 2 --flow-scale 1.5
expect 2 "--flow-scale must be above 0" "$in" "$out" --factor 2 --flow-scale 0
expect 2 "--duration must be above 0" "$in" "$out" --factor 2 --duration 0
expect 2 "give one of --factor and --fps" "$in" "$out"
expect 2 "--threads" "$in" "$out" --factor 2 --threads -1
expect 2 "give one of --factor and --fps" "$in" "$out" --factor 2 --fps 50
expect 2 "missing OUT" "$in" --factor 2
expect 1 "fewer than two frames" "$work/one.mp4" "$out" --factor 2
expect 1 "fewer than two frames" "$in" "$out" --factor 2 --start 0.96
expect 1 "no frame in the span" "$in" "$out" --factor 2 --start 5
expect 1 "missing.mp4: no such file" "$work/missing.mp4" "$out" --factor 2
"$tool" retime --help | grep -q -- "--flow-scale S"
echo "zk retime ok"
