#!/usr/bin/env bash
# `zk export` end to end: a clip re-encoded with its pictures and sound in
# H.264 and HEVC, a refused option that writes nothing, the right edge of an
# odd-width picture and sound that starts after the pictures.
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

# Every column of a picture whose width is not a multiple of 8 (166 = 20 x 8
# + 6) is exported, and sound that starts 0.5 s after the first picture stays
# 0.5 s after it.
late="$work/export-late-sound.mp4"
"$ffmpeg" -hide_banner -loglevel error -nostdin -y \
  -f lavfi -i testsrc2=size=166x96:rate=25:duration=2 \
  -itsoffset 0.5 -f lavfi -i sine=frequency=1000:sample_rate=48000:duration=1.5 \
  -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac "$late"
out="$work/export-late-sound-out.mp4"
rm -f "$out"
"$zk" export "$late" "$out" --preset ultrafast --crf 18 >/dev/null
edge=$("$ffmpeg" -hide_banner -nostdin -i "$out" -i "$late" -lavfi \
  "[0:v]crop=6:ih:iw-6:0[a];[1:v]crop=6:ih:iw-6:0[b];[a][b]psnr" -f null - 2>&1 |
  sed -n 's/.*PSNR.* average:\([0-9.inf]*\).*/\1/p')
awk -v p="$edge" 'BEGIN { exit !(p == "inf" || p + 0 > 30) }' ||
  { echo "export: the last 6 columns are $edge dB from the source's, want > 30 (black?)"; exit 1; }
start=$("$ffmpeg" -hide_banner -nostdin -i "$out" -vn -af silencedetect=noise=-40dB:d=0.2 \
  -f null - 2>&1 | sed -n 's/.*silence_end: \([0-9.]*\).*/\1/p' | head -1)
awk -v t="${start:-0}" 'BEGIN { exit !(t > 0.48 && t < 0.52) }' ||
  { echo "export: the sound starts at '${start:-0}' s, want 0.5 s after the first picture"; exit 1; }
echo "export command ok"
