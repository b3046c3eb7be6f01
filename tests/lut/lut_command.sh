#!/usr/bin/env bash
# zk lut: the summary line, and a 3-D table applied with red varying fastest
# and trilinear interpolation. The table swaps red and blue, so a colour
# (r, g, b) comes out as (b, g, r) exactly (the table is linear).
set -euo pipefail
zk=$1 ffmpeg=$2 work=$3
mkdir -p "$work"
cube="$work/swap.cube"
{
  echo 'TITLE "swap red and blue"'
  echo 'LUT_3D_SIZE 2'
  for b in 0 1; do for g in 0 1; do for r in 0 1; do echo "$b $g $r"; done; done; done
} >"$cube"
"$ffmpeg" -hide_banner -loglevel error -y -f lavfi -i color=c=0x804020:s=4x2 -frames:v 1 \
  -pix_fmt rgb24 "$work/in.png"
out=$("$zk" lut "$cube" --apply "$work/in.png" -o "$work/out.png")
echo "$out" | grep -qx '3-D table, size 2, 8 entries, complete' || { echo "$out"; exit 1; }
first_pixel() {
  "$ffmpeg" -hide_banner -loglevel error -i "$1" -f rawvideo -pix_fmt rgb24 - |
    od -An -tu1 -N3 | tr -s ' ' | sed 's/^ //'
}
read -r r g b <<<"$(first_pixel "$work/in.png")"
pixel=$(first_pixel "$work/out.png")
[ "$pixel" = "$b $g $r" ] || { echo "first pixel: $pixel, expected $b $g $r"; exit 1; }
[ "$r" != "$b" ] || { echo "input pixel $r $g $b cannot show the swap"; exit 1; }
# A table cut short is reported and not applied.
head -n 5 "$cube" >"$work/short.cube"
out=$("$zk" lut "$work/short.cube" --apply "$work/in.png" -o "$work/short.png" 2>&1) && exit 1
echo "$out" | grep -q 'entries, cut short' || { echo "$out"; exit 1; }
echo ok
