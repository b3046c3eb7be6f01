"""The inputs the rows of several families name, each made on its first use
in the family's work folder. An input only one function uses is made there,
in the function's own folder."""
import os
import struct
import zlib

from harness import ffmpeg_input, input_maker, need

# 1 s of 160x96 pictures at 25 fps with a 1 kHz tone.
ffmpeg_input("clip.mp4", "-f", "lavfi", "-i", "testsrc2=size=160x96:rate=25:duration=1", "-f",
             "lavfi", "-i", "sine=frequency=1000:sample_rate=44100:duration=1", "-c:v", "libx264",
             "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest")
# Two minutes of small pictures with a tone: long to export or retime.
ffmpeg_input("two-minutes.mp4", "-f", "lavfi", "-i", "testsrc2=size=160x96:rate=25:duration=120",
             "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=120", "-c:v",
             "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest")
# Three hours of an 8 kHz tone (about 170 MB): far beyond what a whole-track
# load holds at 48 kHz stereo (93 minutes).
ffmpeg_input("three-hours.wav", "-f", "lavfi", "-i",
             "sine=frequency=1000:sample_rate=8000:duration=10800", "-c:a", "pcm_s16le")

# Timestamps that start at 1.48 s.
ffmpeg_input("offset.mp4", "-i", "clip.mp4", "-c", "copy", "-an", "-output_ts_offset", "1.48")
ffmpeg_input("silent.mp4", "-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=1", "-c:v",
             "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p")
# 1 s of red at 24 fps, then 1 s of blue at 60 fps.
ffmpeg_input("vfr.mp4", "-f", "lavfi", "-i", "color=red:s=64x48:r=24:d=1", "-f", "lavfi", "-i",
             "color=blue:s=64x48:r=60:d=1", "-filter_complex",
             "[0][1]concat=n=2:v=1:a=0,settb=1/240", "-fps_mode", "passthrough",
             "-enc_time_base", "1/240", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
             "yuv420p")
# 24000/1001 fps in a millisecond time base: steps of 41 and 42 ms.
ffmpeg_input("ntsc.mkv", "-f", "lavfi", "-i", "testsrc2=size=64x48:rate=24000/1001:duration=1",
             "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p")
# Four coloured quarters, stored with a display rotation.
ffmpeg_input("upright.mp4", "-f", "lavfi", "-i",
             "color=black:s=96x64:r=10:d=0.5,drawbox=x=0:y=0:w=48:h=32:color=red:t=fill,"
             "drawbox=x=48:y=0:w=48:h=32:color=lime:t=fill,"
             "drawbox=x=0:y=32:w=48:h=32:color=blue:t=fill,"
             "drawbox=x=48:y=32:w=48:h=32:color=white:t=fill", "-c:v", "libx264", "-preset",
             "ultrafast", "-pix_fmt", "yuv420p")
ffmpeg_input("rotated.mp4", "-i", "upright.mp4", "-c", "copy", "-metadata:s:v:0", "rotate=90")
ffmpeg_input("tone.wav", "-f", "lavfi", "-i",
             "aevalsrc=0.5*sin(2*PI*440*t)|0.5*sin(2*PI*440*t):s=48000:d=0.5", "-c:a", "pcm_f32le")
# A smooth texture and the same moved 2 pixels right.
for name, dx in (("a.png", "X"), ("b.png", "(X-2)")):
    ffmpeg_input(name, "-f", "lavfi", "-i",
                 f"nullsrc=s=64x48,format=gbrp,geq=r='128+60*sin(0.31*{dx}+0.13*Y)':"
                 f"g='128+60*sin(0.21*{dx}-0.33*Y)':b='128+50*cos(0.5*{dx}+0.4*Y)'",
                 "-frames:v", "1")
ffmpeg_input("tiny2.png", "-f", "lavfi", "-i", "color=gray:s=2x2", "-frames:v", "1")


@input_maker("tiny1.png")
def write_png(path, width=1, height=8, grey=128):
    """A grey PNG written here: FFmpeg's sources make no picture one pixel wide."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    rows = b"".join(b"\0" + bytes([grey]) * width for _ in range(height))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" +
                chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def text_input(name, text):
    input_maker(name)(lambda path: open(path, "w").write(text))


text_input("garbage.mp4", "not a media file\n" * 64)
text_input("two-sizes.cube", "LUT_3D_SIZE 2\nLUT_1D_SIZE 2\n0 0 0\n")
text_input("out-old.mp4", "an earlier export\n")
input_maker("folder")(os.makedirs)
input_maker("hardlink.mp4")(lambda path: os.link(need("clip.mp4"), path))


@input_maker("locked.mp4")
def locked(path):
    with open(path, "w") as f:
        f.write("x")
    os.chmod(path, 0)

# What the library opens and the tool must too: an image sequence named by a
# pattern (seq001.png to seq010.png), elementary H.264 (with B-frames) and HEVC
# streams without time stamps, and an MP3 whose only picture is its cover.
ffmpeg_input("seq%03d.png", "-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=0.4")
ffmpeg_input("raw.h264", "-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=2",
             "-c:v", "libx264", "-preset", "ultrafast", "-bf", "2", "-g", "12", "-pix_fmt",
             "yuv420p", "-f", "h264")
ffmpeg_input("raw.hevc", "-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=2",
             "-c:v", "libx265", "-x265-params", "log-level=error", "-pix_fmt", "yuv420p",
             "-f", "hevc")
ffmpeg_input("cover.mp3", "-f", "lavfi", "-i", "sine=duration=2", "-f", "lavfi", "-i",
             "color=red:s=64x64:d=0.04", "-map", "0", "-map", "1", "-c:a", "libmp3lame", "-c:v",
             "mjpeg", "-frames:v", "1", "-disposition:v", "attached_pic", "-id3v2_version", "3")
# A transport stream (its times start at 1.4 s): pictures with a key frame
# every 10 frames, and sound silent but for a 1 kHz tone from 1.479 s into it.
ffmpeg_input("late.ts", "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=3", "-f",
             "lavfi", "-i", "aevalsrc='if(gte(t,1.479),0.5*sin(2*PI*1000*t),0)':s=48000:d=3",
             "-c:v", "libx264", "-preset", "ultrafast", "-g", "10", "-pix_fmt", "yuv420p",
             "-c:a", "aac")
