#!/usr/bin/env bash
# `zk index` end to end: the summary of a constant-rate clip with a key frame
# every 25 frames and of one whose rate changes from 24 to 60 fps, the CSV
# rows against ffprobe's frame list, and the usage errors.
set -euo pipefail
zk=$1 ffmpeg=$2 work=$3
mkdir -p "$work"
clip="$work/index-gop25.mp4"
vfr="$work/index-vfr.mp4"
make() { "$ffmpeg" -hide_banner -loglevel error -nostdin -y "$@"; }
make -f lavfi -i testsrc2=size=160x120:rate=25:duration=3 -c:v libx264 -preset veryfast -g 25 \
  -keyint_min 25 -sc_threshold 0 -bf 3 -pix_fmt yuv420p "$clip"
make -f lavfi -i testsrc2=size=160x120:rate=24:duration=1 -f lavfi \
  -i testsrc2=size=160x120:rate=60:duration=1 -filter_complex '[0:v][1:v]concat=n=2:v=1:a=0' \
  -fps_mode vfr -video_track_timescale 120 -c:v libx264 -preset veryfast -pix_fmt yuv420p "$vfr"

fail() { echo "$*"; exit 1; }
out=$("$zk" index "$clip" --csv "$work/index.csv" 2>/dev/null)
grep -qx 'frames:        75' <<<"$out" || fail "frame count wrong: $out"
grep -qx 'key frames:    3' <<<"$out" || fail "key-frame count wrong: $out"
grep -qx 'GOP lengths:   25 / 25 / 25 frames (min / median / max)' <<<"$out" || fail "GOPs: $out"
grep -qx 'frame rate:    constant, 25.000 fps' <<<"$out" || fail "rate: $out"
grep -q '^duration:      3.000 s from the index, 3.0[0-9]* s from the container$' <<<"$out" ||
  fail "duration: $out"
# One row per frame: its time and key flag as ffprobe decodes them.
ffprobe -v error -select_streams v:0 -show_entries frame=best_effort_timestamp_time,key_frame \
  -of csv=p=0 "$clip" | awk -F, 'NF >= 2 { printf "%d,%.6f,%d\n", n++, $2, $1 }' >"$work/probe.csv"
[ "$(head -n 1 "$work/index.csv")" = "frame,time,key" ] || fail "CSV header missing"
tail -n +2 "$work/index.csv" | diff - "$work/probe.csv" >/dev/null ||
  fail "CSV rows differ from ffprobe's frames"

out=$("$zk" index "$vfr" 2>/dev/null)
grep -qx 'frames:        84' <<<"$out" || fail "VFR frame count wrong: $out"
grep -qx 'frame rate:    varies, 16.667 to 41.667 ms per frame (median 16.667 ms)' <<<"$out" ||
  fail "VFR rate: $out"

# Usage errors exit with 2; a file that is no video with 1.
set +e
"$zk" index 2>/dev/null; [ $? -eq 2 ] || fail "no argument: want exit 2"
"$zk" index "$clip" --csv 2>/dev/null; [ $? -eq 2 ] || fail "--csv without a name: want exit 2"
"$zk" index "$work/absent.mp4" 2>/dev/null; [ $? -eq 1 ] || fail "missing file: want exit 1"
set -e
echo "index command ok"
