#!/usr/bin/env bash
# The zk tool end to end: `zk export` re-encodes a clip with its pictures and
# sound, `zk spectrum --csv` finds the clip's tone.
# Arguments: the zk tool, a work directory.
set -euo pipefail
zk=$1
work=$2
mkdir -p "$work"
clip="$work/tool-source.mp4"
ffmpeg -hide_banner -loglevel error -nostdin -y \
  -f lavfi -i testsrc2=size=160x96:rate=25:duration=2 \
  -f lavfi -i sine=frequency=1000:sample_rate=44100:duration=2 \
  -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest "$clip"

for codec in h264 hevc; do
  out="$work/tool-export-$codec.mp4"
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

# The strongest bin of a 4096-point zoomed spectrum lies on the tone.
peak=$("$zk" spectrum "$clip" --at 0.5 --bits 12 --range 900:1100 --csv |
  awk -F, 'NR > 1 && $2 > best { best = $2; hz = $1 } END { print hz }')
awk -v hz="$peak" 'BEGIN { exit !(hz > 999 && hz < 1001) }' ||
  { echo "spectrum peak at $peak Hz, want 1000"; exit 1; }
png="$work/tool-spectrum.png"
rm -f "$png"
"$zk" spectrum "$clip" --at 0.5 --window blackman -o "$png" >/dev/null
[ "$(ffprobe -v error -show_entries stream=codec_name,width -of csv=p=0 "$png")" = "png,960" ] ||
  { echo "spectrum plot missing or not a 960-wide PNG"; exit 1; }
echo "export and spectrum tools ok"
