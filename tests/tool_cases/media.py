"""zk info, frame, audio, index and thumbs: pictures at a time, the frame
index and its CSV against ffprobe's frames, contact sheets, and the reasons
given for files that cannot be read."""
import os
import pwd
import re
import subprocess

import harness
from harness import Case, case, ffmpeg_input, line

COMMANDS = ("audio", "frame", "index", "info", "thumbs")

# A key frame every 25 frames, three B-frames: 75 frames in 3 s.
ffmpeg_input("gop25.mp4", "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=3",
             "-c:v", "libx264", "-preset", "veryfast", "-g", "25", "-keyint_min", "25",
             "-sc_threshold", "0", "-bf", "3", "-pix_fmt", "yuv420p")
# 1 s at 24 fps, then 1 s at 60 fps.
ffmpeg_input("rate-change.mp4", "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=24:duration=1",
             "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=60:duration=1", "-filter_complex",
             "[0:v][1:v]concat=n=2:v=1:a=0", "-fps_mode", "vfr", "-video_track_timescale", "120",
             "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p")
ffmpeg_input("sheet-source.mp4", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=4",
             "-c:v", "libx264", "-preset", "veryfast", "-g", "25", "-bf", "2", "-pix_fmt",
             "yuv420p")


def thumbs_refuses(option, value, valid):
    """zk thumbs refuses OPTION VALUE with the usage status, naming the option
    and its VALID range."""
    return Case(f"thumbs {option} {value}", ["thumbs", "sheet-source.mp4", "out-bad.png", option,
                                            value], 2,
                stderr=[re.compile(f"^zk thumbs: {option} .*{valid}", re.M)], never=["out-bad.png"])


CASES = [
    # Outputs.
    Case("frame with an unknown picture format", ["frame", "clip.mp4", "--at", "0", "-o",
                                                  "out-pic.xyz"], 2,
         ["-o out-pic.xyz", "no still-image format"], [], ["out-pic.xyz"]),
    Case("frame onto its input", ["frame", "a.png", "--at", "0", "-o", "a.png"], 2,
         ["is the input file"], [], [], ["a.png"]),
    Case("index onto its input", ["index", "clip.mp4", "--csv", "clip.mp4"], 2,
         ["is the input file"], [], [], ["clip.mp4"]),
    Case("contact sheet onto its input", ["thumbs", "clip.mp4", "clip.mp4"], 2,
         ["no still-image format"], [], [], ["clip.mp4"]),
    Case("contact sheet in an unknown format", ["thumbs", "clip.mp4", "out-sheet.xyz"], 2,
         ["no still-image format for '.xyz'"], [], ["out-sheet.xyz"]),
    Case("output in a missing folder", ["frame", "clip.mp4", "--at", "0", "-o", "nofolder/x.png"],
         1, ["cannot write nofolder/x.png", "no folder"], [], ["nofolder"]),
    # Timing.
    Case("--at past the end says which times", ["frame", "offset.mp4", "--at", "5", "-o",
                                                "out-never.png"], 1,
         ["5.000 s from the start of the file", "video ends at 1.000 s"], [], ["out-never.png"]),
    # Validation.
    Case("--at nan", ["frame", "clip.mp4", "--at", "nan", "-o", "out-at.png"], 2,
         ["--at needs a number (0 or more), not 'nan'"], [], ["out-at.png"]),
    Case("--at 0x10", ["frame", "clip.mp4", "--at", "0x10", "-o", "out-at.png"], 2,
         ["--at needs a number (0 or more), not '0x10'"], [], ["out-at.png"]),
    Case("audio --rate 1", ["audio", "clip.mp4", "-o", "out.wav", "--rate", "1"], 2,
         ["--rate must be from 1000 to 384000, not 1"], [], ["out.wav"]),
    Case("audio --channels 6", ["audio", "clip.mp4", "-o", "out.wav", "--channels", "6"], 2,
         ["--channels must be from 1 to 2, not 6"], [], ["out.wav"]),
    Case("index without a file", ["index"], 2),
    Case("index --csv without a name", ["index", "gop25.mp4", "--csv"], 2),
    Case("index of a missing file", ["index", "absent.mp4"], 1),
    thumbs_refuses("--count", "nan", "from 1 to 100"),
    thumbs_refuses("--count", "0", "from 1 to 100"),
    thumbs_refuses("--count", "101", "from 1 to 100"),
    thumbs_refuses("--width", "15", "from 16 to 4096"),
    thumbs_refuses("--width", "1e3", "from 16 to 4096"),
    thumbs_refuses("--width", "x", "from 16 to 4096"),
    thumbs_refuses("--width", "4097", "from 16 to 4096"),
    Case("thumbs without OUT", ["thumbs", "sheet-source.mp4"], 2),
    Case("thumbs of a missing file", ["thumbs", "absent.mp4", "out-bad.png"], 1),
    # Reasons.
    Case("no such file", ["info", "nonexist.mp4"], 1, ["nonexist.mp4: no such file"]),
    Case("a directory", ["info", "folder"], 1, ["folder: is a directory"]),
    Case("not media", ["info", "garbage.mp4"], 1, ["cannot open garbage.mp4", "not a media file"]),
    # Usage errors.
    Case("missing argument", ["frame"], 2, ["missing file", "usage: zk frame"]),
]


@case
def pictures_in_each_format(t):
    clip = t.input("clip.mp4")
    jpg, bmp, sheet = t.path("out.jpg"), t.path("out.bmp"), t.path("out-sheet.jpg")
    t.zk("frame", clip, "--at", "0.5", "-o", jpg, says=["out.jpg: frame at 0.520 s"])
    t.zk("frame", clip, "--at", "0", "-o", bmp, says=["out.bmp"])
    t.zk("thumbs", clip, sheet, "--count", "2", says=["out-sheet.jpg"])
    for path, codec in ((jpg, "mjpeg"), (bmp, "bmp"), (sheet, "mjpeg")):
        shown = t.probe(path, "stream=codec_name")
        t.check(shown == codec, f"{path} holds {shown!r}, not {codec}")


@case
def at_counts_from_the_start_of_the_file(t):
    """The shifted file's frame at 0.5 s is the unshifted one's."""
    t.zk("frame", t.input("offset.mp4"), "--at", "0.5", "-o", t.path("offset.png"),
         says=["frame at 0.520 s from the start of the file"])
    t.zk("frame", t.input("clip.mp4"), "--at", "0.5", "-o", t.path("plain.png"))
    t.check(harness.digest(t.path("offset.png")) == harness.digest(t.path("plain.png")),
            "the shifted file gave another picture")


@case
def permission_denied(t):
    """A file the user may not read. Permissions do not stop root: as root the
    tool runs as nobody, where nobody may run the built tool at all."""
    as_nobody = {}
    if os.geteuid() == 0:
        try:
            as_nobody = {"user": pwd.getpwnam("nobody").pw_uid}
            if subprocess.run([harness.ZK, "version"], capture_output=True,
                              stdin=subprocess.DEVNULL, **as_nobody).returncode != 0:
                return
        except (KeyError, OSError):
            return
    t.zk("info", t.input("locked.mp4"), status=1, stderr=["locked.mp4: permission denied"],
         **as_nobody)


@case
def index_of_a_clip_with_key_frames_every_25(t):
    clip, csv = t.input("gop25.mp4"), t.path("index.csv")
    t.zk("index", clip, "--csv", csv, stdout=[
        line("frames:        75"), line("key frames:    3"),
        line("GOP lengths:   25 / 25 / 25 frames (min / median / max)"),
        line("frame rate:    constant, 25.000 fps"),
        re.compile(r"^duration:      3\.000 s from the index, 3\.0[0-9]* s from the container$",
                   re.M)])
    # One row per frame: its time and key flag as ffprobe decodes them.
    frames = [f.split(",") for f in t.probe(clip, "frame=best_effort_timestamp_time,key_frame")
              .splitlines()]
    expected = [f"{n},{float(f[1]):.6f},{int(f[0])}"
                for n, f in enumerate(f for f in frames if len(f) >= 2)]
    with open(csv) as f:
        rows = f.read().splitlines()
    t.check(rows[:1] == ["frame,time,key"], f"CSV header {rows[:1]}")
    t.check(rows[1:] == expected, "CSV rows differ from ffprobe's frames")


@case
def index_of_a_clip_whose_rate_changes(t):
    t.zk("index", t.input("rate-change.mp4"), stdout=[
        line("frames:        84"),
        line("frame rate:    varies, 16.667 to 41.667 ms per frame (median 16.667 ms)")])


@case
def contact_sheets(t):
    """9 pictures 160 wide (120 high) in 3 columns: 6 + 3 x (160 + 6) wide,
    6 + 3 x (120 + 11 + 6) high (a label strip of 11 pixels at font scale 1)."""
    clip = t.input("sheet-source.mp4")
    t.zk("thumbs", clip, t.path("keys.png"), "--count", "9", "--width", "160",
         stdout=["9 key-frame pictures of 160x120 in 3 columns, 0:00.00 to 0:03.00"])
    size = t.probe(t.path("keys.png"), "stream=codec_name,width,height", stream=None)
    t.check(size == "png,504,417", f"key sheet size: {size}")
    t.zk("thumbs", clip, t.path("exact.png"), "--count", "4", "--width", "160", "--exact",
         stdout=["4 exact frames of 160x120 in 2 columns, 0:00.00 to 0:03.00"])
    # The label strip under the first picture holds light label pixels on the
    # dark background.
    light = sum(1 for v in t.pixels(t.path("exact.png"), "gray", "crop=160:11:6:126") if v > 200)
    t.check(light > 20, f"no label drawn ({light} light pixels)")
