#!/usr/bin/env bash
# `zk export` end to end: a clip re-encoded with its pictures and sound in
# H.264 and HEVC, and a refused option that writes nothing.
set -euo pipefail
zk=$1 ffmpeg=$2 work=$3
mkdir -p "$work"
clip="$work/export-source.mp4"
"$ffmpeg" -hide_banner -loglevel error -nostdin -y \
  -f lavfi -i testsrc2=size=160x96:rate=25:duration=2 \
  -f lavfi -i sine=frequency=1000:sample_rate=44100:duration=2 \
  -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest "$clip"

for codec in h264 hevc; do
  out="$work/export-$codec.mp4"
  rm -f "$out"
  "$zk" export "$clip" "$out" --codec "$codec" --preset ultrafast --crf 30 >/dev/null
  streams=$(ffprobe -v error -show_entries stream=codec_name,nb_frames -of csv=p=0 "$out")
  video=$(echo "$streams" | sed -n 1p)
  audio=$(echo "$streams" | sed -n 2p)
  [ "$video" = "$codec,50" ] || { echo "export $codec: video stream '$video', want $codec,50"; exit 1; }
  [ "${audio%%,*}" = aac ] || { echo "export $codec: audio stream '$audio', want aac"; exit 1; }
done
# A bad option is refused before anything is written.
if "$zk" export "$clip" "$work/never.mp4" --codec vp9 2>/dev/null; then
  echo "export accepted --codec vp9"; exit 1
fi
[ ! -e "$work/never.mp4" ] || { echo "export wrote a file for a refused option"; exit 1; }
echo "export command ok"
