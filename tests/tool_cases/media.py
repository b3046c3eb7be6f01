"""zk info, frame, audio, index and thumbs: pictures at a time, the frame
index and its CSV against ffprobe's frames, contact sheets, and the reasons
given for files that cannot be read."""
import json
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
# Two video streams (96x64 and 80x48) and two audio streams (440 Hz mono at
# 44100 Hz, 660 Hz stereo at 32000 Hz), the second audio in French.
ffmpeg_input("streams.mkv", "-f", "lavfi", "-i", "testsrc2=size=96x64:rate=25:duration=1",
             "-f", "lavfi", "-i", "sine=f=440:duration=1", "-f", "lavfi", "-i",
             "smptebars=size=80x48:rate=10:duration=1", "-f", "lavfi", "-i",
             "sine=f=660:duration=1:sample_rate=32000", "-map", "0", "-map", "1", "-map", "2",
             "-map", "3", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "flac", "-ac:a:1", "2",
             "-metadata:s:a:1", "language=fra")
# 10-bit BT.709 video.
ffmpeg_input("ten-bit.mkv", "-f", "lavfi", "-i", "testsrc2=size=96x64:rate=25:duration=0.4",
             "-c:v", "libx264", "-pix_fmt", "yuv444p10le", "-colorspace", "bt709",
             "-color_primaries", "bt709", "-color_trc", "bt709")
# Twenty minutes of tiny pictures with a sound track: long to index and to
# load, cheap to make.
ffmpeg_input("twenty-minutes.mkv", "-f", "lavfi", "-i",
             "testsrc2=size=64x48:rate=30:duration=1200", "-f", "lavfi", "-i",
             "sine=frequency=440:sample_rate=8000:duration=1200", "-c:v", "libx264", "-preset",
             "ultrafast", "-g", "250", "-c:a", "aac", "-b:a", "16k")
# 0.2 s of HDR10 (PQ) video, tone-mapped on its way to the commands.
ffmpeg_input("hdr.mp4", "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=0.2",
             "-pix_fmt", "yuv420p10le", "-c:v", "libx265", "-x265-params",
             "log-level=error:colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc",
             "-color_primaries", "bt2020", "-color_trc", "smpte2084", "-colorspace", "bt2020nc")
# Three seconds of pictures alone in a transport stream whose times start an
# hour in, a key frame every 10 frames.
ffmpeg_input("hour.ts", "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=3",
             "-c:v", "libx264", "-preset", "ultrafast", "-g", "10", "-pix_fmt", "yuv420p",
             "-output_ts_offset", "3600")
# AAC in MP4, whose first packet primes the decoder.
ffmpeg_input("chirp.m4a", "-f", "lavfi", "-i",
             "aevalsrc='0.5*sin(2*PI*(200+900*t)*t)':s=44100:d=1", "-c:a", "aac")
ffmpeg_input("tone.flac", "-f", "lavfi", "-i", "sine=frequency=440:duration=0.5", "-c:a", "flac")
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
    Case("audio --duration 0", ["audio", "clip.mp4", "-o", "out.wav", "--duration", "0"], 2,
         ["--duration must be above 0, not 0"], [], ["out.wav"]),
    Case("audio of a span", ["audio", "late.ts", "-o", "out-span.wav", "--start", "1",
                             "--duration", "0.5"], 0, ["24000 frames, 0.500 s"]),
    Case("audio --start past the end", ["audio", "clip.mp4", "-o", "out-late.wav", "--start",
                                         "5"], 1,
         ["the sound of clip.mp4 ends before --start 5.000 s (the file states 1.0"], [],
         ["out-late.wav"]),
    Case("audio --channels 6", ["audio", "clip.mp4", "-o", "out.wav", "--channels", "6"], 2,
         ["--channels must be from 1 to 2, not 6"], [], ["out.wav"]),
    Case("index of one frame", ["index", "lone-frame.mp4"], 0,
         [line("duration:      0.040 s from the index, 0.040 s from the container")]),
    Case("index without a file", ["index"], 2),
    Case("index --csv without a name", ["index", "gop25.mp4", "--csv"], 2),
    Case("index of a missing file", ["index", "absent.mp4"], 1),
    thumbs_refuses("--count", "nan", "from 1 to 100"),
    # Sound files are ordinary: nothing said of the pictures they lack but
    # where pictures are asked for.
    Case("index of a sound file", ["index", "tone.flac"], 1, ["tone.flac has no video stream"],
         ["Could not find"]),
    Case("audio of a sound file", ["audio", "tone.flac", "-o", "out-flac.wav"], 0,
         ["24000 frames"], ["Could not find"]),
    # What the library opens, the tool opens.
    Case("info of an image sequence", ["info", "seq%03d.png"], 0, ["image2 sequence"]),
    Case("frame of an image sequence", ["frame", "seq%03d.png", "--at", "0.2", "-o",
                                        "out-seq.png"], 0, ["frame at 0.200 s"]),
    Case("thumbs of an image sequence", ["thumbs", "seq%03d.png", "out-seq-sheet.png", "--count",
                                         "4"], 0, ["4 key-frame pictures of 64x48"]),
    Case("thumbs of an elementary H.264 stream", ["thumbs", "raw.h264", "out-h264.png",
                                                  "--count", "4"], 0,
         ["4 key-frame pictures of 64x48", "0:00.00 to 0:01.44"], ["frame index first"]),
    Case("thumbs of an elementary HEVC stream", ["thumbs", "raw.hevc", "out-hevc.png", "--count",
                                                 "4"], 0, ["4 key-frame pictures of 64x48"],
         ["frame index first"]),
    Case("frame of an elementary stream", ["frame", "raw.hevc", "--at", "1", "-o",
                                           "out-hevc-frame.png"], 0, ["frame at 1.000 s"]),
    Case("thumbs of a cover", ["thumbs", "cover.mp3", "out-cover-sheet.png"], 1,
         ["cover.mp3 has no video, only a cover picture"], [], ["out-cover-sheet.png"]),
    Case("index of a cover", ["index", "cover.mp3"], 1,
         ["cover.mp3 has no video, only a cover picture"]),
    Case("info names a cover", ["info", "cover.mp3"], 0, ["cover picture"]),
    Case("info names HDR and its tone mapping", ["info", "hdr.mp4"], 0,
         ["transfer smpte2084 (PQ, HDR)", "pictures tone-mapped from HDR (PQ) to SDR BT.709"]),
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
    Case("not media", ["info", "garbage.mp4"], 1, ["could not open garbage.mp4", "Invalid data found when processing input"]),
    # Usage errors.
    Case("missing argument", ["frame"], 2, ["missing file", "usage: zk frame"]),
    Case("--size with --scale", ["frame", "clip.mp4", "--at", "0", "--size", "20x10", "--scale",
                                 "0.5", "-o", "out-size.png"], 2,
         ["--size and --scale do not go together"], [], ["out-size.png"]),
    Case("--size beyond the library's", ["frame", "clip.mp4", "--at", "0", "--size", "16385x10",
                                         "-o", "out-size.png"], 2,
         ["16385x10 is larger than 16384x16384"], [], ["out-size.png"]),
    Case("--format gray", ["frame", "clip.mp4", "--at", "0", "--format", "gray", "-o",
                           "out-gray.png"], 2, ["--format"], [], ["out-gray.png"]),
    # Streams.
    Case("--video-stream -1", ["frame", "streams.mkv", "--at", "0", "--video-stream", "-1", "-o",
                               "out-stream.png"], 2, ["--video-stream"], [], ["out-stream.png"]),
    Case("--video-stream of an audio stream", ["frame", "streams.mkv", "--at", "0",
                                               "--video-stream", "1", "-o", "out-stream.png"], 1,
         ["video stream 1 is of another type", "cannot read the streams chosen"], [],
         ["out-stream.png"]),
    Case("--audio-stream out of range", ["audio", "streams.mkv", "--audio-stream", "9", "-o",
                                         "out-stream.wav"], 1,
         ["audio stream 9 is out of range"], [], ["out-stream.wav"]),
    Case("info of a file with several streams", ["info", "streams.mkv"], 0,
         stdout=[re.compile(r"^stream 0: +video h264 .*96x64.*\[read\]$", re.M),
                 re.compile(r"^stream 2: +video h264 .*80x48.*[^]]$", re.M),
                 re.compile(r"^stream 3: +audio flac.*32000 Hz, stereo.*language fra$", re.M)]),
    Case("info marks the streams chosen", ["info", "streams.mkv", "--video-stream", "2",
                                           "--audio-stream", "3"], 0,
         stdout=[re.compile(r"^stream 2: .*\[read\]$", re.M),
                 re.compile(r"^stream 3: .*\[read\]$", re.M),
                 re.compile(r"^stream 0: .*h264[^[]*$", re.M)]),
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
    t.zk("info", t.input("locked.mp4"), status=1, stderr=["locked.mp4: Permission denied"],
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
def info_json_is_the_description(t):
    """zk info --json: the description whole, agreeing with ffprobe."""
    clip = t.input("streams.mkv")
    result = t.zk("info", clip, "--json")
    described = json.loads(result.out)
    probed = json.loads(subprocess.run([harness.FFPROBE, "-v", "error", "-show_format",
                                        "-show_streams", "-of", "json", clip],
                                       capture_output=True, text=True).stdout)
    t.check(described["format"]["name"] == probed["format"]["format_name"], "format name")
    ours = [(s["index"], s["type"], s["codec"]) for s in described["streams"]]
    theirs = [(s["index"], s["codec_type"], s["codec_name"]) for s in probed["streams"]]
    t.check(ours == theirs, f"streams {ours} vs ffprobe's {theirs}")
    t.check(described["streams"][3]["sample_rate"] == 32000, "second audio stream's rate")
    t.check(described["streams"][3]["language"] == "fra", "second audio stream's language")


@case
def streams_chosen_by_index(t):
    """--video-stream reads the second video (its own size), --audio-stream the
    second audio (its own channels: the mono stream loads the same on both
    sides, the stereo one at its own rate)."""
    clip = t.input("streams.mkv")
    t.zk("frame", clip, "--at", "0", "--video-stream", "2", "-o", t.path("second.png"),
         stdout=["second.png: frame at 0.000 s from the start of the file, 80x48"])
    t.check(t.probe(t.path("second.png"), "stream=width,height") == "80,48", "second video size")
    t.zk("audio", clip, "--audio-stream", "3", "--rate", "32000", "-o", t.path("second.wav"))

    def samples(*args):
        return subprocess.run([harness.FFMPEG, "-v", "error", "-nostdin", *args, "-f", "f32le",
                               "-"], capture_output=True, check=True).stdout

    ours = samples("-i", t.path("second.wav"))
    theirs = samples("-i", clip, "-map", "0:a:1", "-ar", "32000", "-ac", "2")
    t.check(len(ours) > 0 and ours == theirs,
            "the second audio stream's samples differ from ffmpeg -map 0:a:1")


@case
def frame_in_other_layouts_and_sizes(t):
    clip = t.input("ten-bit.mkv")
    t.zk("frame", clip, "--at", "0", "--format", "rgb48", "-o", t.path("deep.png"))
    t.check(t.probe(t.path("deep.png"), "stream=pix_fmt") == "rgb48be", "not a 16-bit PNG")
    t.zk("frame", clip, "--at", "0", "--format", "rgba", "--size", "50x20", "-o",
         t.path("rgba.png"), stdout=["50x20"])
    t.check(t.probe(t.path("rgba.png"), "stream=width,height,pix_fmt") == "50,20,rgba",
            "not a 50x20 RGBA PNG")
    # The 16-bit picture's top bits are the 8-bit one's (both nearest-neighbour
    # conversions of the same 10-bit frame, within rounding).
    t.zk("frame", clip, "--at", "0", "-o", t.path("plain.png"))
    deep = t.pixels(t.path("deep.png"), "rgb48le")
    plain = t.pixels(t.path("plain.png"), "rgb24")
    worst = max(abs(deep[2 * i + 1] - plain[i]) for i in range(len(plain)))
    t.check(worst <= 1, f"16-bit picture off the 8-bit one by {worst}")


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


@case
def ctrl_c_stops_the_index_and_the_load(t):
    """Ctrl-C while the frame index is built, or the sound loaded: the library
    stops the call, the command ends with 130 and writes nothing."""
    clip = t.input("twenty-minutes.mkv")
    t.zk_interrupted("index", clip, "--csv", t.path("frames.csv"), outputs=["frames.csv"])
    t.zk_interrupted("audio", clip, "-o", t.path("sound.wav"), "--rate", "8000", "--channels",
                     "1", outputs=["sound.wav"])


@case
def sound_from_the_first_sample(t):
    """zk audio gives the CLI's samples of AAC in MP4 from the first to the last
    (the priming packet is decoded, not passed over)."""
    import numpy as np
    out = t.path("chirp.wav")
    t.zk("audio", t.input("chirp.m4a"), "-o", out, "--rate", "44100", "--channels", "2")
    ours, theirs = (np.frombuffer(subprocess.run(
        [harness.FFMPEG, "-v", "error", "-i", path, "-f", "f32le", "-ar", "44100", "-ac", "2", "-"],
        capture_output=True, check=True).stdout, dtype="<f4") for path in (out, t.input("chirp.m4a")))
    t.require(len(ours) == len(theirs), f"{len(ours)} samples, the CLI {len(theirs)}")
    off = np.nonzero(ours != theirs)[0]
    t.check(len(off) == 0, lambda: f"{len(off)} samples differ, the first {off[:3]}")


@case
def audio_of_the_end_of_three_hours(t):
    """The last 5 s of three hours (a whole-track load would end at 5592 s):
    5 s written, the tone in them."""
    import numpy as np
    out = t.path("three-hours-end.wav")
    t.zk("audio", t.input("three-hours.wav"), "-o", out, "--start", "10795",
         stdout=["240000 frames, 5.000 s at 48000 Hz"])
    t.near(t.probe(out, "stream=duration", stream="a:0"), 5.0, 0.001, "the duration")
    sound = np.frombuffer(subprocess.run(
        [harness.FFMPEG, "-v", "error", "-i", out, "-f", "f32le", "-ac", "1", "-"],
        capture_output=True, check=True).stdout, dtype="<f4")
    t.require(len(sound) == 240000, f"{len(sound)} samples, not 240000")
    t.near(float(np.sqrt(np.mean(sound ** 2))), 0.125 / np.sqrt(2), 0.01, "the tone's level")


@case
def a_cover_is_written_by_frame(t):
    out = t.path("cover.png")
    t.zk("frame", t.input("cover.mp3"), "--at", "0", "-o", out,
         stdout=["the cover picture of", "64x64"])
    t.check(t.probe(out, "stream=width,height") == "64,64", "the cover is not 64x64")
    red = t.rgb_at(out, 0, [(32, 32)], 64)[0]
    t.check(red[0] > 200 and red[1] < 60 and red[2] < 60, f"the cover is {red}, not red")


@case
def contact_sheet_times_from_the_start_of_the_file(t):
    """A transport stream starts at 1.4 s, another an hour in: the sheet's times
    count from the start of the file (six different key frames, labelled as
    every other command counts), not from stream time 0 (copies of the first)."""
    for name in ("late.ts", "hour.ts"):
        sheet = t.path(name + ".png")
        t.zk("thumbs", t.input(name), sheet, "--count", "6",
             stdout=["6 key-frame pictures of 160x120", " to 0:02.4"], absent=["1:00:"])
        # The six pictures differ (testsrc2 moves from frame to frame).
        cells = [bytes(t.pixels(sheet, "gray", f"crop=160:120:{6 + 166 * (i % 3)}:"
                                           f"{6 + 143 * (i // 3)}")) for i in range(6)]
        t.check(len(set(cells)) == 6, f"{name}: {len(set(cells))} different pictures of 6")


@case
def hdr_sizes_as_asked(t):
    """Where the tone mapping snaps the size --scale asks for, zk frame makes it
    the size asked and says so in one line; zk thumbs --width gives that width."""
    out = t.path("hdr.png")
    result = t.zk("frame", t.input("hdr.mp4"), "--at", "0", "--scale", "0.3", "-o", out,
                  stdout=["192x108"], stderr=["tone mapping", "scaled to 192x108 as asked"])
    t.check(len(result.err.strip().splitlines()) == 1, f"not one line: {result.err!r}")
    t.check(t.probe(out, "stream=width,height") == "192,108", "not 192x108")
    t.zk("thumbs", t.input("hdr.mp4"), t.path("hdr-sheet.png"), "--count", "2", "--width", "240",
         stdout=["of 240x135"])


ffmpeg_input("lone-frame.mp4", "-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-frames:v", "1",
             "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p")
# Sound that starts 0.5 s after the first picture, a 1 kHz tone throughout it.
ffmpeg_input("late-sound.mp4", "-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=2",
             "-itsoffset", "0.5", "-f", "lavfi", "-i", "sine=frequency=1000:duration=1.5", "-map",
             "0:v", "-map", "1:a", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
             "yuv420p", "-c:a", "aac")


@case
def audio_of_sound_that_starts_late(t):
    """The WAV counts from the start of the file, whole or from --start with
    no --duration: silence until the sound begins, then the tone to its end."""
    import numpy as np
    for start in (None, 0.25):
        out = t.path(f"late-{start}.wav")
        t.zk("audio", t.input("late-sound.mp4"), "-o", out,
             *(["--start", str(start)] if start is not None else []), stdout=["frames"])
        sound = np.frombuffer(subprocess.run(
            [harness.FFMPEG, "-v", "error", "-i", out, "-f", "f32le", "-ac", "1", "-"],
            capture_output=True, check=True).stdout, dtype="<f4")
        loud = np.nonzero(np.abs(sound) > 0.05)[0]
        t.require(len(loud) > 0, f"--start {start}: no tone in {out}")
        t.near(loud[0] / 48000, 0.5 - (start or 0), 0.005, f"--start {start}: the tone's onset")
        t.near(len(sound) / 48000, 2.0 - (start or 0), 0.03, f"--start {start}: the duration")


@case
def contact_sheet_of_a_rotated_video_is_upright(t):
    """The pictures of a video with a display rotation are turned upright, as
    FFmpeg shows it, --width counting their upright width."""
    sheet = t.path("rotated-sheet.png")
    t.zk("thumbs", t.input("rotated.mp4"), sheet, "--count", "1", "--exact",
         stdout=["1 exact frames of 64x96", "(76x"])
    corners = [(8, 8), (56, 8), (8, 88), (56, 88)]
    expected = t.rgb_at(t.input("rotated.mp4"), 0, corners, 64)
    drawn = t.rgb_at(sheet, 0, [(x + 6, y + 6) for x, y in corners], 76)
    t.check(all(max(abs(a - b) for a, b in zip(e, d)) <= 12 for e, d in zip(expected, drawn)),
            f"corners {drawn}, FFmpeg shows {expected}")
    t.zk("thumbs", t.input("rotated.mp4"), sheet, "--count", "1", "--width", "32",
         stdout=["of 32x48"])
