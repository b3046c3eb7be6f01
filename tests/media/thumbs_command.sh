#!/usr/bin/env bash
# `zk thumbs` end to end: the sheet's size for the count and width asked,
# key-frame and exact modes, labels drawn, and the option checks (exit 2 with
# the option and its range named).
set -euo pipefail
zk=$1 ffmpeg=$2 work=$3
mkdir -p "$work"
clip="$work/thumbs-clip.mp4"
"$ffmpeg" -hide_banner -loglevel error -nostdin -y -f lavfi \
  -i testsrc2=size=320x240:rate=25:duration=4 -c:v libx264 -preset veryfast -g 25 -bf 2 \
  -pix_fmt yuv420p "$clip"
fail() { echo "$*"; exit 1; }
size() { ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 "$1"; }

# 9 pictures 160 wide (120 high) in 3 columns: 6 + 3 x (160 + 6) wide,
# 6 + 3 x (120 + 11 + 6) high (a label strip of 11 pixels at font scale 1).
out=$("$zk" thumbs "$clip" "$work/keys.png" --count 9 --width 160 2>/dev/null)
[ "$(size "$work/keys.png")" = "png,504,417" ] || fail "key sheet size: $(size "$work/keys.png")"
grep -q '9 key-frame pictures of 160x120 in 3 columns, 0:00.00 to 0:03.00' <<<"$out" ||
  fail "key sheet summary: $out"
out=$("$zk" thumbs "$clip" "$work/exact.png" --count 4 --width 160 --exact 2>/dev/null)
grep -q '4 exact frames of 160x120 in 2 columns, 0:00.00 to 0:03.00' <<<"$out" ||
  fail "exact sheet summary: $out"
# The label strip under the first picture holds light label pixels on the
# dark background.
light=$("$ffmpeg" -hide_banner -loglevel error -nostdin -i "$work/exact.png" \
  -vf crop=160:11:6:126 -f rawvideo -pix_fmt gray - | od -An -v -tu1 | tr -s ' ' '\n' |
  awk '$1 > 200 { n++ } END { print n + 0 }')
[ "$light" -gt 20 ] || fail "no label drawn ($light light pixels)"

set +e
for bad in "--count nan" "--count 0" "--count 101" "--width 15" "--width 1e3" "--width x" \
  "--width 4097"; do
  # shellcheck disable=SC2086
  message=$("$zk" thumbs "$clip" "$work/bad.png" $bad 2>&1 >/dev/null)
  status=$?
  [ $status -eq 2 ] || fail "$bad: exit $status, want 2"
  option=${bad%% *}
  range="from 1 to 100"
  [ "$option" = --width ] && range="from 16 to 4096"
  grep -qe "^zk thumbs: $option .*$range" <<<"$message" || fail "$bad: message $message"
done
"$zk" thumbs "$clip" 2>/dev/null; [ $? -eq 2 ] || fail "missing OUT: want exit 2"
"$zk" thumbs "$work/absent.mp4" "$work/bad.png" 2>/dev/null; [ $? -eq 1 ] || fail "missing file"
set -e
echo "thumbs command ok"
