"""zk export: outputs it refuses or keeps, the frame timing of what it writes,
its option checks, both codecs, the edges of the picture and the start of the
sound, and an interrupted export."""
import os
import re
import signal
import subprocess
import time

import harness
from harness import Case, case, ffmpeg_input

COMMANDS = ("export",)

CASES = [
    # Outputs.
    Case("export onto its input", ["export", "clip.mp4", "clip.mp4"], 2,
         ["is the input file", "choose another output"], [], [], ["clip.mp4"]),
    Case("export onto its input spelt otherwise", ["export", "clip.mp4", "folder/../clip.mp4"], 2,
         ["is the input file"], [], [], ["clip.mp4"]),
    Case("export onto a hard link of its input", ["export", "clip.mp4", "hardlink.mp4"], 2,
         ["is the input file"], [], [], ["clip.mp4"]),
    Case("failed export keeps the earlier file",
         ["export", "clip.mp4", "out-old.mp4", "--profile", "nonsense", "--preset", "ultrafast"],
         1, ["encoder could not be set up", "out-old.mp4 not written"], [], [], ["out-old.mp4"]),
    Case("unknown container refused", ["export", "clip.mp4", "out.xyz"], 2,
         ["no container for '.xyz'", "--format"], [], ["out.xyz"]),
    Case("container without video refused", ["export", "clip.mp4", "out.wav"], 2,
         ["the 'wav' container cannot hold h264 video", "--format"], [], ["out.wav"]),
    Case("container holding none of the sound codecs", ["export", "clip.mp4", "out.mpg"], 2,
         ["the 'mpeg' container holds none of the sound codecs", "--no-audio"], [], ["out.mpg"]),
    Case("--format that is no container", ["export", "clip.mp4", "out2.xyz", "--format", "nope"],
         2, ["--format nope", "FFmpeg writes no such container"], [], ["out2.xyz"]),
    Case("a codec it does not write", ["export", "clip.mp4", "never.mp4", "--codec", "mpeg2"], 2,
         ["--codec", "mpeg2"], [], ["never.mp4"]),
    Case("a codec the container cannot hold", ["export", "clip.mp4", "never.mp4", "--codec",
                                               "prores"], 2,
         ["the 'mp4' container cannot hold prores video"], [], ["never.mp4"]),
    Case("--crf for a codec without one", ["export", "clip.mp4", "never.mov", "--codec", "dnxhr",
                                           "--crf", "20"], 2,
         ["--crf is for h264, hevc, vp9 and av1, not dnxhr"], [], ["never.mov"]),
    Case("--crf with --bitrate", ["export", "clip.mp4", "never.mp4", "--crf", "20", "--bitrate",
                                  "1M"], 2, ["--crf and --bitrate"], [], ["never.mp4"]),
    Case("--bitrate that is no rate", ["export", "clip.mp4", "never.mp4", "--bitrate", "fast"], 2,
         ["bitrate 'fast' must be bits per second above 0"], [], ["never.mp4"]),
    Case("--pix-fmt the codec does not write", ["export", "clip.mp4", "never.mov", "--codec",
                                                "prores", "--pix-fmt", "yuv420p"], 2,
         ["prores_ks does not write yuv420p"], [], ["never.mov"]),
    Case("--profile the codec does not have", ["export", "clip.mp4", "never.mov", "--codec",
                                               "prores", "--profile", "ultra"], 2,
         ["the ProRes profiles are proxy, lt, standard, hq, 4444, 4444xq"], [], ["never.mov"]),
    Case("--audio-codec the container cannot hold", ["export", "clip.mp4", "never.webm", "--codec",
                                                     "vp9", "--audio-codec", "aac"], 2,
         ["the 'webm' container cannot hold aac sound"], [], ["never.webm"]),
    Case("--fps that is no rate", ["export", "clip.mp4", "never.mp4", "--fps", "30/0"], 2,
         ["--fps needs frames per second", "not '30/0'"], [], ["never.mp4"]),
    # Timing.
    Case("export of a rate the time base cannot hold",
         ["export", "ntsc.mkv", "out-ntsc.mp4", "--preset", "ultrafast"], 0,
         ["24 frames", "23.976 fps"], ["repeated", "dropped"]),
    Case("export at a chosen rate drops frames",
         ["export", "vfr.mp4", "out-vfr30.mp4", "--preset", "ultrafast", "--fps", "30"], 0,
         ["60 frames", "30.000 fps", "dropped"]),
    # Validation: one message naming the option and its range.
    Case("--scale 0", ["export", "clip.mp4", "out-s.mp4", "--scale", "0"], 2,
         ["--scale must be above 0 and at most 8, not 0"], ["cannot open"], ["out-s.mp4"]),
    Case("--scale -1", ["export", "clip.mp4", "out-s.mp4", "--scale", "-1"], 2,
         ["--scale must be above 0 and at most 8"], [], ["out-s.mp4"]),
    Case("--scale nan", ["export", "clip.mp4", "out-s.mp4", "--scale", "nan"], 2,
         ["--scale needs a number (above 0 and at most 8), not 'nan'"], [], ["out-s.mp4"]),
    Case("--scale 1e9", ["export", "clip.mp4", "out-s.mp4", "--scale", "1e9"], 2,
         ["--scale must be above 0 and at most 8, not 1e9"], [], ["out-s.mp4"]),
    Case("--crf 99", ["export", "clip.mp4", "out-c.mp4", "--crf", "99"], 2,
         ["--crf must be from 0 to 63, not 99"], [], ["out-c.mp4"]),
    Case("--crf -5", ["export", "clip.mp4", "out-c.mp4", "--crf", "-5"], 2,
         ["--crf must be from 0 to 63, not -5"], [], ["out-c.mp4"]),
]


@case
def writing_options(t):
    """Each writing option reaches the file: codec, profile, pixel format, exact rational rate,
    key-frame interval, bit rate, sound codec or none."""
    rows = [
        # (OUT, options, ffprobe entries of the video stream, expected, sound codec or "")
        ("prores.mov", ["--codec", "prores", "--profile", "4444"],
         "stream=codec_name,profile,pix_fmt", "prores,4444,yuva444p12le", "aac"),
        ("dnxhr.mov", ["--codec", "dnxhr", "--profile", "lb", "--scale", "2", "--no-audio"],
         "stream=codec_name,profile,width", "dnxhd,DNXHR LB,320", ""),
        ("ntsc.mp4", ["--fps", "30000/1001", "--preset", "ultrafast"],
         "stream=r_frame_rate,avg_frame_rate", "30000/1001,30000/1001", "aac"),
        ("decimal.mkv", ["--fps", "12.5", "--preset", "ultrafast", "--audio-codec", "flac"],
         "stream=r_frame_rate", "25/2", "flac"),
        ("h264-444.mp4", ["--pix-fmt", "yuv444p", "--preset", "ultrafast", "--no-audio"],
         "stream=profile,pix_fmt", "High 4:4:4 Predictive,yuv444p", ""),
        ("vp9.webm", ["--codec", "vp9", "--crf", "40"], "stream=codec_name", "vp9", "opus"),
        ("ffv1.mkv", ["--codec", "ffv1", "--audio-codec", "pcm_s16le"], "stream=codec_name",
         "ffv1", "pcm_s16le"),
    ]
    for out, options, entries, expected, sound in rows:
        path = t.path(out)
        result = t.zk("export", t.input("clip.mp4"), path, *options)
        if result.status != 0:
            continue
        shown = t.probe(path, entries)
        t.check(shown == expected, f"{out}: {entries} is {shown!r}, want {expected!r}")
        audio = t.probe(path, "stream=codec_name", stream="a")
        t.check(audio == sound, f"{out}: sound {audio!r}, want {sound!r}")
    # --gop 5: a key frame every 5 pictures; --bitrate: about the rate asked.
    gop = t.path("gop.mp4")
    t.zk("export", t.input("clip.mp4"), gop, "--gop", "5", "--preset", "ultrafast", "--no-audio")
    keys = t.probe(gop, "packet=flags").split().count("K_")
    t.check(keys == 5, f"--gop 5 gave {keys} key frames in 25 pictures")
    rate = t.path("rate.mp4")
    t.zk("export", t.input("clip.mp4"), rate, "--bitrate", "300k", "--preset", "ultrafast",
         "--no-audio", says=["h264 300000 b/s"])
    t.within(t.probe(rate, "stream=bit_rate"), 150000, 450000, "--bitrate 300k's rate")


@case
def colour_description_kept(t):
    """The export says of its pictures what the source said: its matrix, primaries, transfer and
    range (an HD source tagged BT.601 stays BT.601); untagged sources get the encoder's own
    description by size; BT.2020 arrives in BT.709."""
    rows = [
        ("bt709-pc", ["-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709",
                      "-color_range", "pc"], "64x48", "pc,bt709,bt709,bt709"),
        ("bt601-hd", ["-colorspace", "smpte170m", "-color_primaries", "smpte170m", "-color_trc",
                      "smpte170m"], "1280x720", "tv,smpte170m,smpte170m,smpte170m"),
        ("pal", ["-colorspace", "bt470bg", "-color_primaries", "bt470bg", "-color_trc",
                 "gamma28"], "64x48", "tv,bt470bg,bt470bg,bt470bg"),
        ("untagged-hd", [], "1280x720", "tv,bt709,bt709,bt709"),
        ("untagged-sd", [], "64x48", "tv,smpte170m,smpte170m,smpte170m"),
        ("bt2020", ["-pix_fmt", "yuv420p10le", "-colorspace", "bt2020nc", "-color_primaries",
                    "bt2020", "-color_trc", "bt2020-10"], "64x48", "tv,bt709,bt709,bt709"),
    ]
    for name, tags, size, expected in rows:
        source, out = t.path(f"{name}.mkv"), t.path(f"{name}-out.mp4")
        t.ffmpeg("-f", "lavfi", "-i", f"testsrc2=size={size}:rate=25:duration=0.2", "-c:v",
                 "libx264", "-preset", "ultrafast", *tags, source)
        t.zk("export", source, out, "--preset", "ultrafast")
        shown = t.probe(out, "stream=color_range,color_space,color_primaries,color_transfer")
        t.check(shown == expected, f"{name}: the export is tagged {shown!r}, want {expected!r}")


@case
def outputs_that_are_not_files_are_refused(t):
    """The finished file is renamed over OUT: a pipe (as /dev/null, a device)
    would be replaced by a plain file, so it is refused and left as it is."""
    import stat
    clip = t.input("clip.mp4")
    for name, command in (("pipe.mp4", ["export", clip]), ("pipe.png", ["frame", clip, "--at", "0",
                                                                       "-o"])):
        fifo = t.path(name)
        os.mkfifo(fifo)
        t.zk(*command, fifo, status=1, stderr=["is not a regular file"])
        t.check(stat.S_ISFIFO(os.stat(fifo).st_mode), f"{fifo} is no longer a pipe")


@case
def unknown_container_named_with_format(t):
    t.zk("export", t.input("clip.mp4"), t.path("out-fmt.xyz"), "--format", "mp4", "--preset",
         "ultrafast", says=["out-fmt.xyz: 25 frames", "aac sound"])
    container = t.probe(t.path("out-fmt.xyz"), "format=format_name", stream=None)
    t.check("mp4" in container, f"out-fmt.xyz holds {container!r}")


@case
def variable_rate_export_at_the_common_rate(t):
    out = t.path("out-vfr.mp4")
    t.zk("export", t.input("vfr.mp4"), out, "--preset", "ultrafast",
         says=["120 frames", "60.000 fps", "36 repeated"])
    shown = t.probe(out, "stream=r_frame_rate,nb_frames")
    t.check(shown == "60/1,120", f"{out} has {shown}")
    # The last red frame is number 59 (0.983 s), the first blue one number 60 (1 s).
    last_red, first_blue = (t.rgb_at(out, n, [(32, 24)], 64)[0] for n in (59, 60))
    t.check(last_red[0] > 200 and last_red[2] < 50 and first_blue[2] > 200 and first_blue[0] < 50,
            f"frames 59 and 60 are {last_red} and {first_blue}")


@case
def rotated_export(t):
    out = t.path("out-rotated.mp4")
    t.zk("export", t.input("rotated.mp4"), out, "--preset", "ultrafast",
         says=["64x96", "turned 270 degrees clockwise"])
    # It looks as FFmpeg shows the rotated source (it turns it upright
    # itself) and carries no rotation of its own.
    corners = [(8, 8), (56, 8), (8, 88), (56, 88)]

    expected, exported = (t.rgb_at(path, 0, corners, 64) for path in (t.input("rotated.mp4"), out))
    t.check(all(max(abs(a - b) for a, b in zip(e, x)) <= 12 for e, x in zip(expected, exported)),
            f"corners {exported}, FFmpeg shows {expected}")
    size = t.probe(out, "stream=width,height")
    t.check(size == "64,96", f"{out} is {size}")


@case
def pictures_and_sound_in_h264_and_hevc(t):
    clip = t.path("export-source.mp4")
    t.ffmpeg("-f", "lavfi", "-i", "testsrc2=size=160x96:rate=25:duration=2", "-f", "lavfi", "-i",
             "sine=frequency=1000:sample_rate=44100:duration=2", "-c:v", "libx264", "-preset",
             "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", clip)
    for codec in ("h264", "hevc"):
        out = t.path(f"export-{codec}.mp4")
        t.zk("export", clip, out, "--codec", codec, "--preset", "ultrafast", "--crf", "30")
        streams = t.probe(out, "stream=codec_name,nb_frames", stream=None).splitlines() + ["", ""]
        t.check(streams[0] == f"{codec},50",
                f"{codec}: video stream '{streams[0]}', want {codec},50")
        t.check(streams[1].split(",")[0] == "aac",
                f"{codec}: audio stream '{streams[1]}', want aac")


@case
def right_edge_and_late_sound(t):
    """Every column of a picture whose width is not a multiple of 8 (166 = 20 x 8
    + 6) is exported, and sound that starts 0.5 s after the first picture stays
    0.5 s after it."""
    late, out = t.path("late-sound.mp4"), t.path("late-sound-out.mp4")
    t.ffmpeg("-f", "lavfi", "-i", "testsrc2=size=166x96:rate=25:duration=2", "-itsoffset", "0.5",
             "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000:duration=1.5", "-c:v",
             "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", late)
    t.zk("export", late, out, "--preset", "ultrafast", "--crf", "18")
    psnr = re.search(r"PSNR.* average:([0-9.inf]+)", t.ffmpeg_log(
        "-i", out, "-i", late, "-lavfi", "[0:v]crop=6:ih:iw-6:0[a];[1:v]crop=6:ih:iw-6:0[b];"
        "[a][b]psnr", "-f", "null", "-"))
    edge = psnr.group(1) if psnr else None
    t.check(edge == "inf" or (edge is not None and float(edge) > 30),
            f"the last 6 columns are {edge} dB from the source's, want > 30 (black?)")
    end = re.search(r"silence_end: ([0-9.]+)", t.ffmpeg_log(
        "-i", out, "-vn", "-af", "silencedetect=noise=-40dB:d=0.2", "-f", "null", "-"))
    start = float(end.group(1)) if end else 0
    t.check(0.48 < start < 0.52,
            f"the sound starts at {start} s, want 0.5 s after the first picture")


@case(alone=True)
def interrupted_export(t):
    """An interrupted export leaves the earlier file and nothing else."""
    t.ffmpeg("-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=4", "-c:v", "libx264",
             "-preset", "ultrafast", t.path("long.mp4"))
    earlier = t.path("out-old.mp4")
    with open(earlier, "w") as f:
        f.write("an earlier export\n")
    before = harness.digest(earlier)
    export = subprocess.Popen([harness.ZK, "export", t.path("long.mp4"), earlier, "--preset",
                               "placebo"], cwd=t.dir, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    started = time.monotonic()
    while not harness.leftovers() and export.poll() is None and time.monotonic() - started < 20:
        time.sleep(0.005)
    interrupted = export.poll() is None
    export.send_signal(signal.SIGINT)
    export.wait()
    t.check(interrupted, "the export ended before it could be interrupted")
    t.check(export.returncode != 0 and not harness.leftovers() and
            harness.digest(earlier) == before,
            lambda: f"status {export.returncode}, left {harness.leftovers()}, earlier file "
                    f"changed: {harness.digest(earlier) != before}")


@case
def ctrl_c_stops_the_export(t):
    """Ctrl-C during an export: the pictures stop, the encoder's finish is
    cancelled and removes the file; the command ends with 130."""
    t.zk_interrupted("export", t.input("two-minutes.mp4"), t.path("out.mp4"), "--preset",
                     "ultrafast", outputs=["out.mp4"])


# Phone footage: 150 frames about 30 fps apart, each time off by up to 3 ms
# (or 10 ms) either way; no two steps alike.
for jitter in (3, 10):
    ffmpeg_input(f"jitter-{jitter}ms.mp4", "-f", "lavfi", "-i",
                 "testsrc2=size=64x48:rate=30:duration=5", "-vf",
                 f"settb=1/90000,setpts='(N/30+0.02+(random(0)-0.5)*{2 * jitter / 1000})/TB'",
                 "-fps_mode", "passthrough", "-enc_time_base", "1/90000", "-video_track_timescale",
                 "90000", "-c:v", "libx264", "-preset", "ultrafast", "-bf", "0", "-pix_fmt",
                 "yuv420p")
ffmpeg_input("one-pixel.mkv", "-f", "lavfi", "-i", "color=red:size=16x16:rate=10:duration=0.5,"
             "scale=1:1", "-c:v", "ffv1")

CASES += [
    Case("export of one pixel names the size written",
         ["export", "one-pixel.mkv", "out-one.mp4", "--preset", "ultrafast"], 0,
         ["2x2 (1x1 padded to whole pairs of pixels)"]),
    Case("export of an image sequence", ["export", "seq%03d.png", "out-seq.mp4", "--preset",
                                         "ultrafast"], 0, ["out-seq.mp4: 10 frames"]),
    Case("export of an elementary H.264 stream", ["export", "raw.h264", "out-h264.mp4",
                                                  "--preset", "ultrafast"], 0,
         ["out-h264.mp4: 50 frames", "25.000 fps"]),
    Case("export of an elementary HEVC stream", ["export", "raw.hevc", "out-hevc.mp4",
                                                 "--preset", "ultrafast"], 0,
         ["out-hevc.mp4: 50 frames"]),
    Case("export of a cover", ["export", "cover.mp3", "out-cover.mp4"], 1,
         ["cover.mp3 has no video, only a cover picture"], [], ["out-cover.mp4"]),
]


@case
def jittery_footage_keeps_every_frame(t):
    """At a jitter of up to a quarter of a frame the export runs at the
    stream's average rate, 30 fps, with every source frame shown once."""
    for jitter in (3, 10):
        out = t.path(f"out-jitter-{jitter}.mp4")
        t.zk("export", t.input(f"jitter-{jitter}ms.mp4"), out, "--preset", "ultrafast",
             stdout=["150 frames", "at 30.000 fps"], absent=["repeated", "dropped"])
        shown = t.probe(out, "stream=r_frame_rate,nb_frames")
        t.check(shown == "30/1,150", f"{jitter} ms: {out} has {shown}, want 30/1,150")


@case
def alpha_is_kept(t):
    """A source with alpha exported to ProRes 4444 (and VP9 with alpha)
    keeps it: the CLI's RGBA decode within 2 of the source's."""
    source = t.path("alpha-source.mov")
    t.ffmpeg("-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10:duration=0.3,format=rgba,"
             "geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='4*X'", "-c:v", "prores_ks", "-profile:v",
             "4444", "-pix_fmt", "yuva444p10le", source)
    expected = t.pixels(source, pix_fmt="rgba")[3::4]
    for name, settings in (("alpha.mov", ["--codec", "prores", "--profile", "4444"]),
                           ("alpha.mkv", ["--codec", "vp9", "--pix-fmt", "yuva420p"])):
        out = t.path(name)
        t.zk("export", source, out, *settings, stdout=["3 frames"])
        decoder = ["-c:v", "libvpx-vp9"] if name.endswith(".mkv") else []
        alpha = subprocess.run([harness.FFMPEG, "-v", "error", *decoder, "-i", out, "-frames:v",
                                "1", "-f", "rawvideo", "-pix_fmt", "rgba", "-"],
                               capture_output=True, check=True).stdout[3::4]
        worst = max(abs(a - b) for a, b in zip(alpha, expected)) if alpha else None
        t.check(len(alpha) == len(expected) and worst <= 2,
                f"{name}: alpha off by {worst} from the source's")
