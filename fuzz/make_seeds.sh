#!/usr/bin/env bash
# Writes a small seed corpus per fuzz target into OUT_DIR/<target>/. Media
# seeds are made with the ffmpeg CLI; nothing here is committed.
set -euo pipefail
out=${1:?usage: make_seeds.sh OUT_DIR}
mkdir -p "$out"/{lut,media,trace,audio_effects,spectrum,deform,tracking,optical_flow,encode}

# .cube tables: a complete 3-D one, a 1-D one, header errors, odd lines.
printf 'TITLE "seed"\nLUT_3D_SIZE 2\nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 1 1\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n' > "$out/lut/3d.cube"
printf '# comment\nLUT_1D_SIZE 3\n0 0 0\n0.5 0.5 0.5\n1 1 1' > "$out/lut/1d.cube"
printf 'LUT_3D_SIZE 0x21\r\n  # indented\r\n0 0\r\n' > "$out/lut/crlf.cube"
printf 'DOMAIN_MIN 1 1 1\nDOMAIN_MAX 0 0 0\nLUT_3D_SIZE 257\n' > "$out/lut/errors.cube"
printf 'LUT_1D_SIZE 3\nLUT_1D_INPUT_RANGE -0.1 1.5\nLUT_3D_SIZE 2\nLUT_3D_INPUT_RANGE 0 1\n0 0 0\n0.6 0.5 0.4\n1 1 1\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n' > "$out/lut/shaper.cube"
printf 'DOMAIN_MIN 0.1 0 -0.2\nDOMAIN_MAX 0.8 1 1.4\nLUT_3D_SIZE 3\n' > "$out/lut/domain.cube"
for i in $(seq 0 26); do echo "0.$((i * 37 % 100)) -0.$((i % 7)) 1.$((i % 3))" >> "$out/lut/domain.cube"; done

# Encoder settings: KEY=VALUE lines behind a byte whose lowest bit asks for a
# start (small pictures only).
seed() { printf "$2" > "$out/encode/$1"; }  # seed NAME CONTENT
seed h264.txt '\001width=32\nheight=24\nframe_rate=30000/1001\npreset=ultrafast\ncrf=30'
seed prores.txt '\001container=mov\nvideo_codec=prores\nprofile=4444\nwidth=16\nheight=16\ninput_format=rgba64\naudio_codec=pcm_s24le'
seed audio.txt '\001video_codec=none\naudio_codec=opus\nchannels=6\naudio_bitrate=256k'
seed refused.txt '\000container=webm\nvideo_codec=h264\ncrf=20\nbitrate=5M\nframe_rate=0/0\nwidth=99999\nvideo:\ncolour=bt709'
seed colour.txt '\001width=64\nheight=48\ncolor=bt2020\ntransfer=smpte2084\nrange=pc\npixel_format=yuv420p10le\ninput_format=rgb48\nvideo_codec=hevc'
seed options.txt '\000video:preset=fast\naudio:b=1k\ncontainer:movflags=+faststart\nfaststart=1\ngop=1\nbframes=16\nthreads=256'

# Media: tiny clips of the kinds the decoder handles. The target reads the
# picture scale from the first byte and the file from the rest, so each clip
# goes in behind a scale byte (0: factor 1, 1: factor 0.5).
ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }
media() {  # media SCALE_BYTE NAME FFMPEG_ARGS...
  local scale=$1 name=$2 clip
  shift 2
  clip="$out/media/.clip.${name##*.}"
  ff "$@" "$clip" || return 1
  { printf "\\x$scale"; cat "$clip"; } > "$out/media/$name"
  rm -f "$clip"
}
media 00 h264.mp4 -f lavfi -i testsrc2=size=64x48:rate=10:duration=0.5 -c:v libx264 -g 3
media 00 aac.m4a -f lavfi -i sine=frequency=440:duration=0.3 -c:a aac
media 01 mpeg4.avi -f lavfi -i testsrc2=size=64x48:rate=10:duration=0.3 -f lavfi \
   -i sine=duration=0.3 -c:v mpeg4 -c:a mp3 -shortest 2>/dev/null || true
media 00 hevc10.mp4 -f lavfi -i testsrc2=size=64x48:rate=10:duration=0.3 -c:v libx265 \
   -pix_fmt yuv420p10le -color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc \
   -x265-params log-level=none
media 00 still.png -f lavfi -i testsrc2=size=32x24:rate=1:duration=1 -frames:v 1
# Decoders that hold frames back and refuse packets until they are taken:
# VP9 superframes (with Opus sound that starts late, at a width that is not a
# multiple of 8) and AV1.
media 00 vp9.webm -f lavfi -i testsrc2=size=66x38:rate=10:duration=2 -itsoffset 0.2 -f lavfi \
   -i sine=duration=1 -c:v libvpx-vp9 -b:v 100k -deadline realtime -cpu-used 8 -c:a libopus
media 01 av1.mkv -f lavfi -i testsrc2=size=64x48:rate=10:duration=1 -c:v libaom-av1 \
   -cpu-used 8 -b:v 50k
# Streams without clean time stamps: raw H.264 with B-frames, an MP3 with a
# cover picture, presentation times that equal the decode times.
media 00 raw.h264 -f lavfi -i testsrc2=size=64x48:rate=10:duration=1 -c:v libx264 -bf 2 -g 5 \
   -f h264
media 00 cover.mp3 -f lavfi -i sine=duration=0.5 -f lavfi -i testsrc2=size=32x24:duration=0.1 \
   -map 0 -map 1 -frames:v 1 -c:a libmp3lame -c:v png -disposition:v attached_pic
ff -f lavfi -i testsrc2=size=64x48:rate=10:duration=1 -c:v libx264 -bf 2 -g 5 -f h264 \
   "$out/media/.raw.h264"
media 00 genpts.mp4 -fflags +genpts -r 10 -i "$out/media/.raw.h264" -c copy
rm -f "$out/media/.raw.h264"
# Damage the resume paths meet: Matroska sound and pictures with a block's
# header overwritten (one cluster; and clusters a GOP each), MP4 fragments
# with a fragment's header overwritten, a transport stream cut at both ends
# and two joined with overlapping times, a file cut short.
media 00 tone.mkv -f lavfi -i sine=duration=1 -c:a aac
media 00 gops.mkv -f lavfi -i testsrc2=size=64x48:rate=10:duration=2 -c:v libx264 -bf 2 -g 5
media 01 frag.mp4 -f lavfi -i testsrc2=size=64x48:rate=10:duration=2 -f lavfi -i sine=duration=2 \
   -c:v libx264 -g 5 -c:a aac -movflags +frag_keyframe+empty_moov
media 00 part1.ts -f lavfi -i testsrc2=size=64x48:rate=10:duration=1 -c:v libx264 -bf 2 -g 5
media 00 part2.ts -f lavfi -i testsrc2=size=64x48:rate=10:duration=1 -c:v libx264 -bf 2 -g 5 \
   -output_ts_offset 0.35
python3 - "$out/media" <<'PY'
import os, random, re, sys
folder = sys.argv[1]
rng = random.Random(32)
def read(name):
    with open(os.path.join(folder, name), "rb") as f:
        return bytearray(f.read())
def write(name, data):
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)
def garble(data, at, length):
    for i in range(at, min(at + length, len(data))):
        data[i] = rng.randrange(256)
    return data
for name in ("tone.mkv", "gops.mkv"):
    data = read(name)
    write("damaged-" + name, garble(data, len(data) * 55 // 100, 300))
frag = read("frag.mp4")
moofs = [m.start() - 4 for m in re.finditer(b"moof", frag)]
write("damaged-frag.mp4", garble(frag, moofs[len(moofs) // 2] - 40, 200))
write("cut-frag.mp4", frag[: len(frag) * 6 // 10])
first, second = read("part1.ts"), read("part2.ts")
write("splice.ts", first + second[1:])  # both start with the scale byte
write("cut-start.ts", first[:1] + first[1 + 188 * 12 :])
os.remove(os.path.join(folder, "part2.ts"))
PY

# Tagged colour, full range, alpha, several streams: the first byte's high
# bits also choose an output (RGBA, RGB48, other sizes and filters).
media 0a bt709.mkv -f lavfi -i testsrc2=size=66x38:rate=10:duration=0.3 -c:v libx264 \
   -colorspace bt709 -color_primaries bt709 -color_trc bt709 -color_range pc
media 1b mjpeg.avi -f lavfi -i testsrc2=size=48x32:rate=10:duration=0.3 -c:v mjpeg \
   -pix_fmt yuvj420p
media 2c prores4444.mov -f lavfi -i testsrc2=size=32x24:rate=10:duration=0.2 -vf format=yuva444p10le \
   -c:v prores_ks -profile:v 4444
media 7d bt2020sdr.mkv -f lavfi -i testsrc2=size=32x24:rate=10:duration=0.3 -c:v libx265 \
   -pix_fmt yuv420p10le -color_primaries bt2020 -color_trc bt2020-10 -colorspace bt2020nc \
   -x265-params log-level=none
media 3e streams.mkv -f lavfi -i testsrc2=size=32x24:rate=10:duration=0.3 -f lavfi \
   -i sine=duration=0.3 -f lavfi -i smptebars=size=24x16:rate=5:duration=0.3 -f lavfi \
   -i sine=f=660:duration=0.3 -map 0 -map 1 -map 2 -map 3 -c:v libx264 -c:a flac

# The structured targets read typed values off random bytes.
# Fixed pseudo-random bytes, so that a replay is the same on every run.
python3 - "$out" <<'PY'
import random, sys
rng = random.Random(20261231)
for target in ("trace", "audio_effects", "spectrum", "deform", "tracking", "optical_flow"):
    for i in range(1, 5):
        with open(f"{sys.argv[1]}/{target}/seed{i}", "wb") as f:
            f.write(bytes(rng.randrange(256) for _ in range(64 * i * i)))
PY
