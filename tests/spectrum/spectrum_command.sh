#!/usr/bin/env bash
# `zk spectrum` end to end: the strongest bin of a zoomed spectrum of a
# 1000 Hz tone lies on the tone, and the plot is a 960-pixel-wide PNG.
set -euo pipefail
zk=$1 ffmpeg=$2 work=$3
mkdir -p "$work"
tone="$work/spectrum-tone.m4a"
"$ffmpeg" -hide_banner -loglevel error -nostdin -y -f lavfi \
  -i sine=frequency=1000:sample_rate=44100:duration=2 -c:a aac "$tone"

# The strongest bin of a 4096-point zoomed spectrum lies on the tone.
peak=$("$zk" spectrum "$tone" --at 0.5 --bits 12 --range 900:1100 --csv |
  awk -F, 'NR > 1 && $2 > best { best = $2; hz = $1 } END { print hz }')
awk -v hz="$peak" 'BEGIN { exit !(hz > 999 && hz < 1001) }' ||
  { echo "spectrum peak at $peak Hz, want 1000"; exit 1; }
png="$work/spectrum.png"
rm -f "$png"
"$zk" spectrum "$tone" --at 0.5 --window blackman -o "$png" >/dev/null
[ "$(ffprobe -v error -show_entries stream=codec_name,width -of csv=p=0 "$png")" = "png,960" ] ||
  { echo "spectrum plot missing or not a 960-wide PNG"; exit 1; }
echo "spectrum command ok"
