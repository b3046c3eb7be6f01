#!/usr/bin/env bash
# track_command.sh ZK FFMPEG WORKDIR: runs `zk track` on a generated clip whose
# texture moves 2 px left and 1 px up per frame (a window sliding over a
# larger picture; 4:2:0 cropping snaps the vertical offset to even rows) and
# checks the CSV rows, the composed motion, the confidence and the overlay
# pictures; then a clip whose texture is swapped for another half-way, where
# the frames after the swap must be reported lost; then the option checks.
set -euo pipefail
zk=$1 ffmpeg=$2 work=$3
rm -rf "$work" && mkdir -p "$work" && cd "$work"
"$ffmpeg" -hide_banner -loglevel error -y -f lavfi \
  -i "nullsrc=s=480x360:r=25:d=1,geq=lum='128+50*sin(X/9)*cos(Y/13)+40*sin((X+Y)/21)':cb=128:cr=128,crop=240:180:'n*2':'n'" \
  -c:v libx264 -crf 12 -pix_fmt yuv420p clip.mp4
"$ffmpeg" -hide_banner -loglevel error -y -f lavfi \
  -i "nullsrc=s=240x180:r=25:d=1,geq=lum='if(lt(N,12),128+50*sin(X/9)*cos(Y/13)+40*sin((X+Y)/21),128+60*sin(X/5+Y/7)*cos(X/11))':cb=128:cr=128" \
  -c:v libx264 -crf 12 -pix_fmt yuv420p swapped.mp4
"$ffmpeg" -hide_banner -loglevel error -y -f lavfi \
  -i "color=black:s=240x180,drawbox=x=80:y=50:w=80:h=80:color=white:t=fill" -frames:v 1 mask.png
"$ffmpeg" -hide_banner -loglevel error -y -f lavfi -i "color=black:s=100x80" -frames:v 1 small.png

fail() { echo "FAIL: $*" >&2; exit 1; }

"$zk" track clip.mp4 --mask mask.png --from 0 --to 0.96 --rereference -o track.csv \
  --overlay overlay >out.txt 2>err.txt || fail "zk track exited $?: $(cat err.txt)"
[ "$(head -1 track.csv)" = "time,result,dx,dy,aux_a,aux_b,confidence" ] ||
  fail "CSV header: $(head -1 track.csv)"
rows=$(($(wc -l <track.csv) - 1))
[ "$rows" = 24 ] || fail "expected 24 rows, got $rows"
awk -F, 'NR > 1 && ($2 != 1 || $7 < 0.9) { bad = 1 } END { exit bad }' track.csv ||
  fail "a frame was not tracked or not trusted: $(cat track.csv)"
# Frame 24: the window moved 48 px right and 24 px down, so the texture
# moved by (-48, -24).
tail -1 track.csv | awk -F, '{ ex = $3 + 48; ey = $4 + 24;
  exit !(ex * ex < 0.04 && ey * ey < 0.04 && $5 == 0 && $6 == 1) }' ||
  fail "last row $(tail -1 track.csv)"
[ "$(ls overlay | wc -l)" = 24 ] || fail "expected 24 overlay pictures"
grep -q "tracked 24 of 24 frames (translation, frame to frame); none lost" out.txt ||
  fail "summary: $(cat out.txt)"
# The same track on one thread and on three: the same CSV.
for threads in 1 3; do
  "$zk" track clip.mp4 --mask mask.png --from 0 --to 0.96 --rereference --threads "$threads" \
    -o "threads$threads.csv" >/dev/null 2>err.txt || fail "--threads $threads: $(cat err.txt)"
  cmp -s track.csv "threads$threads.csv" || fail "--threads $threads changed the track"
done

# The same region as a box, in the perspective mode against the first frame:
# the nine matrix elements and the confidence; the last frame's matrix is the
# shift (-48, -24).
"$zk" track clip.mp4 --box 80,50,80,80 --mode perspective --to 0.96 -o persp.csv \
  >out.txt 2>err.txt || fail "perspective exited $?: $(cat err.txt)"
[ "$(head -1 persp.csv)" = "time,result,h0,h1,h2,h3,h4,h5,h6,h7,h8,confidence" ] ||
  fail "perspective CSV header: $(head -1 persp.csv)"
tail -1 persp.csv | awk -F, '{ ex = $5 + 48; ey = $8 + 24;
  exit !($2 == 1 && ex * ex < 0.09 && ey * ey < 0.09 && ($3 - 1) ^ 2 < 1e-4 && $11 == 1 && $12 > 0.9) }' ||
  fail "perspective last row $(tail -1 persp.csv)"
grep -q "tracked 24 of 24 frames (perspective); none lost" out.txt || fail "summary: $(cat out.txt)"

# A swapped texture from frame 12 on: those frames are lost, named in the
# summary with their reason, drawn red; --stop-when-lost stops at the first.
"$zk" track swapped.mp4 --box 80,50,80,80 -o swapped.csv --overlay swapped-overlay \
  >out.txt 2>err.txt || fail "swapped exited $?: $(cat err.txt)"
awk -F, 'NR > 1 { lost = ($2 != 1 || $7 < 0.8); if (lost != (NR - 1 >= 12)) bad = 1 }
  END { exit bad }' swapped.csv || fail "lost frames: $(cat swapped.csv)"
grep -q "tracked 11 of 24 frames (translation); lost 13: 0.480-0.960 s" out.txt ||
  fail "swapped summary: $(cat out.txt)"
grep -q "lost at 0.480 s: confidence" out.txt || fail "no reason for the lost frame: $(cat out.txt)"
# The library's own lines arrive one per line, with the frame's time.
if grep -q "iterations.*iterations\|bailing.*Correlation" err.txt; then
  fail "library lines run together: $(cat err.txt)"
fi
red() {  # the number of pure red pixels of a PNG
  "$ffmpeg" -hide_banner -loglevel error -i "$1" -f rawvideo -pix_fmt rgb24 - |
    od -An -v -tu1 -w3 | awk '$1 == 255 && $2 == 0 && $3 == 0 { n++ } END { print n + 0 }'
}
[ "$(red swapped-overlay/track_00005.png)" = 0 ] || fail "a tracked frame drawn red"
[ "$(red swapped-overlay/track_00020.png)" -gt 100 ] || fail "a lost frame not drawn red"
"$zk" track swapped.mp4 --box 80,50,80,80 --stop-when-lost -o stop.csv >out.txt 2>err.txt ||
  fail "stop-when-lost exited $?: $(cat err.txt)"
[ "$(($(wc -l <stop.csv) - 1))" = 12 ] || fail "--stop-when-lost kept going: $(cat stop.csv)"
grep -q "stopped at 0.480 s, the first lost frame" out.txt || fail "stop summary: $(cat out.txt)"

# Usage errors name the option and its range (exit 2); the wrong-sized mask
# and a box outside the video are refused (exit 1); --help prints the usage.
set +e
check() {  # check STATUS TEXT ARGS...: zk track ARGS exits STATUS saying TEXT
  local want=$1 text=$2; shift 2
  "$zk" track "$@" >/dev/null 2>err.txt
  local got=$?
  [ "$got" = "$want" ] || fail "zk track $* exited $got, not $want: $(cat err.txt)"
  grep -q -- "$text" err.txt || fail "zk track $*: no '$text' in: $(cat err.txt)"
}
check 2 "give the region with --box X,Y,W,H or --mask" clip.mp4 --from 0 --to 1
check 2 "not both" clip.mp4 --box 1,1,10,10 --mask mask.png
check 2 "--mode must be translation, rigid, similarity, scale, perspective" \
  clip.mp4 --mask mask.png --mode 5
check 2 "--mode must be" clip.mp4 --mask mask.png --mode affine
check 2 "--box must be X,Y,W,H in whole pixels" clip.mp4 --box 1,2,3
check 2 "--box must be" clip.mp4 --box 1,2,0,4
check 2 "--box must be" clip.mp4 --box -1,2,5,4
check 2 "--box must be" clip.mp4 --box 1.5,2,5,4
check 2 "--from needs a number (0 or more), not 'nan'" clip.mp4 --mask mask.png --from nan
check 2 "--from needs a number" clip.mp4 --mask mask.png --from 0x10
check 2 "--from must be 0 or more, not -1" clip.mp4 --mask mask.png --from -1
check 2 "--to must not be before --from (1 s), not 0.5" clip.mp4 --mask mask.png --from 1 --to 0.5
check 2 "--to needs a number" clip.mp4 --mask mask.png --to inf
check 2 "missing FILE" --mask mask.png
check 2 "--threads must be" clip.mp4 --mask mask.png --threads -1
check 2 "--threads needs a whole number" clip.mp4 --mask mask.png --threads 2.5
check 1 "mask is 100x80 but the video is 240x180" clip.mp4 --mask small.png --to 1 -o small.csv
check 1 "reaches outside the 240x180 video" clip.mp4 --box 200,100,50,50
"$zk" track --help >help.txt 2>&1; [ $? = 0 ] || fail "--help exited non-zero"
grep -q "usage: zk track FILE (--box X,Y,W,H | --mask MASK.png)" help.txt || fail "help: $(cat help.txt)"
grep -q -- "--mode translation|rigid|similarity|scale|perspective" help.txt || fail "help lacks --mode"
grep -q -- "--stop-when-lost" help.txt || fail "help lacks --stop-when-lost"
echo "zk track: frames tracked, lost frames reported, CSV, overlays and options as expected"
