#!/usr/bin/env bash
# zk trace on a picture made with the ffmpeg CLI: a white frame around a black
# hole traces as one outline and one hole, and the SVG holds both.
set -euo pipefail
zk=$1 ffmpeg=$2 work=$3
mkdir -p "$work"
png="$work/trace-frame.png" svg="$work/trace-frame.svg"
"$ffmpeg" -hide_banner -loglevel error -nostdin -y -f lavfi \
  -i "color=black:s=80x60,drawbox=x=10:y=8:w=50:h=40:color=white:t=fill,drawbox=x=25:y=20:w=16:h=12:color=black:t=fill" \
  -frames:v 1 "$png"
summary=$("$zk" trace "$png" -o "$svg")
echo "$summary"
grep -q "2 paths (1 outlines, 1 holes)" <<<"$summary"
grep -q 'fill-rule="evenodd"' "$svg"
[ "$(grep -o 'M[0-9]' "$svg" | wc -l)" -eq 2 ]
# The alpha channel of an opaque picture is all 255: one path, the whole frame.
grep -q "1 paths (1 outlines, 0 holes)" <<<"$("$zk" trace "$png" --channel 3)"
# A threshold of 1 selects nothing.
grep -q " 0 paths" <<<"$("$zk" trace "$png" --threshold 1)"
# Bad options are refused with the usage status.
set +e
"$zk" trace "$png" --channel 4 2>/dev/null; status=$?
set -e
[ "$status" -eq 2 ]
