#!/usr/bin/env bash
# zk lut: the shape line, a 3-D table applied to a picture with both
# interpolations and to every picture of a clip, tables that are refused, and
# the usage errors. The table swaps red and blue, so a colour (r, g, b) comes
# out as (b, g, r) exactly (the table is linear, so both interpolations agree).
set -euo pipefail
zk=$1 ffmpeg=$2 work=$3
mkdir -p "$work"
cube="$work/swap.cube"
{
  echo 'TITLE "swap red and blue"'
  echo 'LUT_3D_SIZE 2'
  for b in 0 1; do for g in 0 1; do for r in 0 1; do echo "$b $g $r"; done; done; done
} >"$cube"
fail() { echo "$*"; exit 1; }
"$ffmpeg" -hide_banner -loglevel error -y -f lavfi -i color=c=0x804020:s=4x2 -frames:v 1 \
  -pix_fmt rgb24 "$work/in.png"

# The report and the shape.
out=$("$zk" lut "$cube")
echo "$out" | grep -q 'Show LUT Info' || fail "no parser report: $out"
echo "$out" | tail -n 1 | grep -qx '3-D table, size 2, 8 entries, complete' || fail "$out"

first_pixel() {
  "$ffmpeg" -hide_banner -loglevel error -i "$1" -frames:v 1 -f rawvideo -pix_fmt rgb24 - |
    od -An -tu1 -N3 | tr -s ' ' | sed 's/^ //'
}
read -r r g b <<<"$(first_pixel "$work/in.png")"
[ "$r" != "$b" ] || fail "input pixel $r $g $b cannot show the swap"
for form in "OUT" "-o OUT"; do
  for interpolation in "" --tetrahedral; do
    rm -f "$work/out.png"
    if [ "$form" = OUT ]; then
      out=$("$zk" lut "$cube" --apply "$work/in.png" "$work/out.png" $interpolation)
    else
      out=$("$zk" lut "$cube" --apply "$work/in.png" -o "$work/out.png" $interpolation)
    fi
    echo "$out" | grep -q 'Show LUT Info' && fail "report printed while applying: $out"
    echo "$out" | grep -qx '3-D table, size 2, 8 entries, complete' || fail "$out"
    name=trilinear; [ -n "$interpolation" ] && name=tetrahedral
    echo "$out" | grep -qx "applied ($name) to 4x2, wrote $work/out.png" || fail "$out"
    pixel=$(first_pixel "$work/out.png")
    [ "$pixel" = "$b $g $r" ] || fail "$form $name: first pixel $pixel, expected $b $g $r"
  done
done

# A shaper before the 3-D table.
{
  echo 'LUT_1D_SIZE 2'
  echo 'LUT_1D_INPUT_RANGE 0 1'
  echo 'LUT_3D_SIZE 2'
  echo '0 0 0'; echo '1 1 1'
  for z in 0 1; do for y in 0 1; do for x in 0 1; do echo "$z $y $x"; done; done; done
} >"$work/shaper.cube"
out=$("$zk" lut "$work/shaper.cube" --apply "$work/in.png" "$work/shaper.png")
echo "$out" | grep -qx '1-D shaper of 2 entries, then 3-D table, size 2, 8 entries, complete' ||
  fail "$out"
[ "$(first_pixel "$work/shaper.png")" = "$b $g $r" ] || fail "shaper table: wrong pixel"

# Tables cut short or malformed are refused: exit 1, the loader's line naming
# the file and the line, nothing written.
head -n 5 "$cube" >"$work/short.cube"
sed 's/^1 1 0$/1 nan 0/' "$cube" >"$work/nan.cube"
for bad in short nan; do
  rm -f "$work/bad.png"
  status=0
  out=$("$zk" lut "$work/$bad.cube" 2>&1) || status=$?
  [ "$status" = 1 ] || fail "zk lut $bad.cube: exit $status"
  echo "$out" | grep -q "zk_load_cube: $work/$bad.cube line [0-9]*: " || fail "$out"
  echo "$out" | grep -q "is not a complete, well-formed table" || fail "$out"
  status=0
  out=$("$zk" lut "$work/$bad.cube" --apply "$work/in.png" "$work/bad.png" 2>&1) || status=$?
  [ "$status" = 1 ] || fail "zk lut $bad.cube --apply: exit $status"
  [ ! -e "$work/bad.png" ] || fail "$bad.cube: a picture was written"
done
out=$("$zk" lut "$work/short.cube" 2>&1) || true
echo "$out" | grep -q "line 5: the table ends after 3 of its 8 entries" || fail "$out"

# Every picture of a clip, with its sound.
"$ffmpeg" -hide_banner -loglevel error -y -f lavfi -i color=c=0x804020:s=64x48:r=10:d=1 \
  -f lavfi -i sine=frequency=440:duration=1 -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest \
  "$work/clip.mp4"
out=$("$zk" lut "$cube" --apply-video "$work/clip.mp4" "$work/graded.mp4" --crf 10 --preset fast)
echo "$out" | grep -q "^$work/graded.mp4: 10 frames, 64x48" || fail "$out"
echo "$out" | grep -q "AAC sound" || fail "no sound: $out"
read -r gr gg gb <<<"$(first_pixel "$work/graded.mp4")"
# 0x804020 swapped is 0x204080 (32, 64, 128); the encoder may move each by a few.
for pair in "$gr 32" "$gg 64" "$gb 128"; do
  read -r got want <<<"$pair"
  [ $((got > want ? got - want : want - got)) -le 6 ] || fail "graded clip pixel $gr $gg $gb"
done

# Usage errors: exit 2 with the option named; --help.
usage_error() {
  local expected=$1; shift
  local status=0 out
  out=$("$zk" lut "$@" 2>&1) || status=$?
  [ "$status" = 2 ] || fail "zk lut $*: exit $status, expected 2: $out"
  echo "$out" | grep -qF -- "$expected" || fail "zk lut $*: no '$expected' in: $out"
}
usage_error "--crf must be from 0 to 51, not 99" \
  "$cube" --apply-video "$work/clip.mp4" "$work/x.mp4" --crf 99
usage_error "--crf needs a whole number (from 0 to 51), not '0x10'" \
  "$cube" --apply-video "$work/clip.mp4" "$work/x.mp4" --crf 0x10
usage_error "--codec must be h264 or hevc, not 'vp9'" \
  "$cube" --apply-video "$work/clip.mp4" "$work/x.mp4" --codec vp9
usage_error "--preset must be ultrafast, superfast," "$cube" --apply-video "$work/clip.mp4" "$work/x.mp4" --preset quick
usage_error "--crf needs --apply-video" "$cube" --apply "$work/in.png" "$work/x.png" --crf 20
usage_error "--apply and --apply-video cannot be used together" \
  "$cube" --apply "$work/in.png" --apply-video "$work/clip.mp4" "$work/x.mp4"
usage_error "--tetrahedral needs --apply or --apply-video" "$cube" --tetrahedral
usage_error "expected OUT after --apply PICTURE" "$cube" --apply "$work/in.png"
usage_error "unknown option --trilinear" "$cube" --trilinear
usage_error "missing FILE.cube"
usage_error "OUT given twice" "$cube" --apply "$work/in.png" "$work/x.png" -o "$work/y.png"
usage_error "unexpected argument" "$cube" "$work/x.png"
[ ! -e "$work/x.mp4" ] && [ ! -e "$work/x.png" ] || fail "a usage error wrote a file"
out=$("$zk" lut --help) || fail "--help: exit $?"
echo "$out" | grep -q '^usage: zk lut' || fail "$out"
echo "$out" | grep -q -- '--crf N .*from 0 to' || fail "$out"
echo ok
