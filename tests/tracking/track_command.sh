#!/usr/bin/env bash
# track_command.sh ZK FFMPEG WORKDIR: runs `zk track` on a generated clip whose
# texture moves 2 px left and 1 px up per frame (a window sliding over a
# larger picture; 4:2:0 cropping snaps the vertical offset to even rows) and
# checks the CSV rows, the composed motion and the overlay pictures.
set -euo pipefail
zk=$1 ffmpeg=$2 work=$3
rm -rf "$work" && mkdir -p "$work" && cd "$work"
"$ffmpeg" -hide_banner -loglevel error -y -f lavfi \
  -i "nullsrc=s=480x360:r=25:d=1,geq=lum='128+50*sin(X/9)*cos(Y/13)+40*sin((X+Y)/21)':cb=128:cr=128,crop=240:180:'n*2':'n'" \
  -c:v libx264 -crf 12 -pix_fmt yuv420p clip.mp4
"$ffmpeg" -hide_banner -loglevel error -y -f lavfi \
  -i "color=black:s=240x180,drawbox=x=80:y=50:w=80:h=80:color=white:t=fill" -frames:v 1 mask.png
"$ffmpeg" -hide_banner -loglevel error -y -f lavfi -i "color=black:s=100x80" -frames:v 1 small.png

fail() { echo "FAIL: $*" >&2; exit 1; }

"$zk" track clip.mp4 --mask mask.png --from 0 --to 0.96 --rereference -o track.csv \
  --overlay overlay >out.txt 2>err.txt || fail "zk track exited $?: $(cat err.txt)"
[ "$(head -1 track.csv)" = "time,result,dx,dy,aux_a,aux_b" ] || fail "CSV header: $(head -1 track.csv)"
rows=$(($(wc -l <track.csv) - 1))
[ "$rows" = 24 ] || fail "expected 24 rows, got $rows"
awk -F, 'NR > 1 && $2 != 1 { bad = 1 } END { exit bad }' track.csv || fail "a frame was not tracked"
# Frame 24: the window moved 48 px right and 24 px down, so the texture
# moved by (-48, -24).
tail -1 track.csv | awk -F, '{ ex = $3 + 48; ey = $4 + 24;
  exit !(ex * ex < 0.04 && ey * ey < 0.04 && $5 == 0 && $6 == 1) }' ||
  fail "last row $(tail -1 track.csv)"
[ "$(ls overlay | wc -l)" = 24 ] || fail "expected 24 overlay pictures"
grep -q "tracked 24 of 24 frames" out.txt || fail "summary: $(cat out.txt)"
# The same track on one thread and on three: the same CSV.
for threads in 1 3; do
  "$zk" track clip.mp4 --mask mask.png --from 0 --to 0.96 --rereference --threads "$threads" \
    -o "threads$threads.csv" >/dev/null 2>err.txt || fail "--threads $threads: $(cat err.txt)"
  cmp -s track.csv "threads$threads.csv" || fail "--threads $threads changed the track"
done

# Usage errors and a mask of the wrong size.
set +e
"$zk" track clip.mp4 --from 0 --to 1 >/dev/null 2>&1; [ $? = 2 ] || fail "missing --mask accepted"
"$zk" track clip.mp4 --mask mask.png --from 0 --to 1 --mode 5 >/dev/null 2>&1
[ $? = 2 ] || fail "mode 5 accepted"
for bad in -1 x 2.5; do
  "$zk" track clip.mp4 --mask mask.png --from 0 --to 1 --threads "$bad" >/dev/null 2>&1
  [ $? = 2 ] || fail "--threads $bad accepted"
done
"$zk" track clip.mp4 --mask small.png --from 0 --to 1 -o small.csv >/dev/null 2>err.txt
[ $? = 1 ] || fail "mask of the wrong size accepted"
grep -q "mask is 100x80 but the video is 240x180" err.txt || fail "size message: $(cat err.txt)"
echo "zk track: 24 frames tracked, CSV and overlays as expected"
